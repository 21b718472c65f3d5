#include "platform/linux/window/list_file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

std::string Reason(int error) { return std::strerror(error); }

// The file a path names, through any symbolic links, so that a save replaces
// the file and not the link; the path itself when there is nothing there yet.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  return path;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int lockFd = -1;
std::string lockPath;

}  // namespace

FileRead ReadWholeFilePosix(const std::string& path, uint64_t limit) {
  FileRead read;
  // Not blocking: a FIFO by that name must not hold the program up.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    read.status = errno == ENOENT ? FileRead::Status::Missing : FileRead::Status::Failed;
    read.reason = Reason(errno);
    return read;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    read.reason = Reason(errno);
  } else if (S_ISDIR(info.st_mode)) {
    read.status = FileRead::Status::Folder;
  } else if (!S_ISREG(info.st_mode)) {
    read.reason = "not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > limit) {
    read.status = FileRead::Status::TooLarge;
  } else {
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    for (;;) {
      // One byte more than the size said: the file may have grown since.
      if (got == bytes.size()) {
        if (bytes.size() > limit) break;
        bytes.resize(bytes.size() + 4096);
      }
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read.reason = Reason(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    if (read.reason.empty()) {
      if (got > limit) {
        read.status = FileRead::Status::TooLarge;
      } else {
        read.status = FileRead::Status::Read;
        read.bytes = std::move(bytes);
        // A file without any write permission is read-only to its owner's
        // mind, even where the system would let this user (root) write it.
        read.writable = (info.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
      }
    }
  }
  close(fd);
  return read;
}

std::string ReplaceFilePosix(const std::string& path, std::string_view bytes) {
  const std::string target = ResolvedPath(path);
  const std::string folder = FolderOf(target);
  // A name of this process's own beside the target: the rename stays within
  // one file system. Hidden, and made anew if one is left from a crash.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + "/." + NameOf(target) + "." + std::to_string(getpid()) + "-" +
                std::to_string(attempt) + ".tmp";
    // 0666 less the umask, as any new file of the user's.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Reason(errno);
  }
  if (fd < 0) return Reason(EEXIST);
  std::string failure;
  struct stat old {};
  if (stat(target.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0) failure = Reason(errno);
  if (failure.empty() && !WriteAll(fd, bytes)) failure = Reason(errno);
  if (failure.empty() && fsync(fd) != 0) failure = Reason(errno);
  if (close(fd) != 0 && failure.empty()) failure = Reason(errno);
  if (failure.empty() && rename(temporary.c_str(), target.c_str()) != 0) failure = Reason(errno);
  if (!failure.empty()) {
    unlink(temporary.c_str());
    return failure;
  }
  // The rename itself reaches the disk with the folder.
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return Reason(errno);
  if (fsync(folderFd) != 0) failure = Reason(errno);
  close(folderFd);
  return failure;
}

FileLock LockFilePosix(const std::string& path) {
  const std::string name = ResolvedPath(path) + ".lock";
  // Another process may remove the lock file between our open and our lock
  // (at its clean end): the lock counts only on the file the name still has.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return {FileLock::Status::Failed, Reason(errno)};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      close(fd);
      if (error == EWOULDBLOCK) return {FileLock::Status::HeldElsewhere, {}};
      return {FileLock::Status::Failed, Reason(error)};
    }
    struct stat held {}, named {};
    if (fstat(fd, &held) != 0) {
      const int error = errno;
      close(fd);
      return {FileLock::Status::Failed, Reason(error)};
    }
    if (stat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      lockFd = fd;
      lockPath = name;
      return {FileLock::Status::Held, {}};
    }
    close(fd);
  }
  return {FileLock::Status::Failed, "the lock file keeps being replaced"};
}

void ReleaseFileLockPosix() {
  if (lockFd < 0) return;
  // Removed while still held, so no other process can lock it meanwhile and
  // lose it to the removal.
  unlink(lockPath.c_str());
  close(lockFd);
  lockFd = -1;
}
