#include "platform/linux/input/portal/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Makes each missing folder of path's parent, private to the user.
bool MakeParents(const std::string& path, std::string& failure) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      failure = "cannot make " + folder + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Why a file or folder is not the user's alone, or empty when it is.
std::string NotTheUsers(const std::string& path, const struct stat& info) {
  if (info.st_uid != geteuid()) return path + " belongs to another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return path + " can be written by other users";
  return {};
}

// The token's folder, opened, when it is the user's alone; -1 otherwise,
// with why (empty when there is no such folder).
int OpenOwnFolder(const std::string& folder, std::string& why) {
  why.clear();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) why = "cannot open " + folder + ": " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    why = "cannot examine " + folder + ": " + std::strerror(errno);
  } else {
    why = NotTheUsers(folder, info);
  }
  if (!why.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadToken(int fd) {
  std::string token;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) token.clear();
    if (n <= 0) break;
    token.append(buffer, static_cast<std::size_t>(n));
    // A token is a short identifier; anything longer is not one.
    if (token.size() > 4096) {
      token.clear();
      break;
    }
  }
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}

// The token file in the open folder, when it is a plain file of the user's
// that no one else may write; -1 otherwise, with why (empty when there is
// simply no file).
int OpenOwnToken(int folder, const std::string& path, std::string& why) {
  // Not blocking: a pipe put where the file belongs must not hang the start.
  const int fd = openat(folder, NameOf(path).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) {
      why = path + " is a symbolic link";
    } else if (errno != ENOENT) {
      why = "cannot read " + path + ": " + std::strerror(errno);
    }
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    why = "cannot examine " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = path + " is not a plain file";
  } else {
    why = NotTheUsers(path, info);
  }
  if (!why.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string RestoreTokenPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    folder = std::string(home) + "/.local/state";
  }
  return folder + "/clickreplay/portal-restore-token";
}

std::string LoadRestoreToken(const std::string& path, std::string& refused) {
  refused.clear();
  if (path.empty()) return {};
  // No folder yet is no token yet, and nothing to say.
  const int folder = OpenOwnFolder(FolderOf(path), refused);
  if (folder < 0) return {};
  const int fd = OpenOwnToken(folder, path, refused);
  close(folder);
  if (fd < 0) return {};
  const std::string token = ReadToken(fd);
  close(fd);
  return token;
}

bool SaveRestoreToken(const std::string& path, const std::string& token, std::string& failure) {
  if (path.empty()) {
    failure = "neither XDG_STATE_HOME nor HOME is set";
    return false;
  }
  if (!MakeParents(path, failure)) return false;
  const int folder = OpenOwnFolder(FolderOf(path), failure);
  if (folder < 0) {
    if (failure.empty()) failure = FolderOf(path) + " went away while it was being made";
    return false;
  }
  // Named after this process, so that two starts saving at once never write
  // into each other's file.
  const std::string freshName = NameOf(path) + ".new-" + std::to_string(getpid());
  const std::string fresh = FolderOf(path) + "/" + freshName;
  const auto create = [&] {
    return openat(folder, freshName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  };
  int fd = create();
  // Left by an earlier process of the same number that ended before renaming
  // it; the folder is the user's alone, so the name is safe to take back.
  if (fd < 0 && errno == EEXIST && unlinkat(folder, freshName.c_str(), 0) == 0) fd = create();
  if (fd < 0) {
    failure = "cannot write " + fresh + ": " + std::strerror(errno);
    close(folder);
    return false;
  }
  const bool written = WriteAll(fd, token + "\n") && fsync(fd) == 0;
  const int writeError = errno;
  bool saved = false;
  if (close(fd) != 0 || !written) {
    failure = "cannot write " + fresh + ": " + std::strerror(written ? errno : writeError);
  } else if (renameat(folder, freshName.c_str(), folder, NameOf(path).c_str()) != 0) {
    failure = "cannot replace " + path + ": " + std::strerror(errno);
  } else {
    saved = true;
  }
  if (!saved) unlinkat(folder, freshName.c_str(), 0);
  close(folder);
  return saved;
}
