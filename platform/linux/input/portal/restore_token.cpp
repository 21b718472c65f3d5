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

std::string LoadRestoreToken(const std::string& path) {
  if (path.empty()) return {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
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
  close(fd);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}

bool SaveRestoreToken(const std::string& path, const std::string& token, std::string& failure) {
  if (path.empty()) {
    failure = "neither XDG_STATE_HOME nor HOME is set";
    return false;
  }
  if (!MakeParents(path, failure)) return false;
  const std::string fresh = path + ".new";
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    failure = "cannot write " + fresh + ": " + std::strerror(errno);
    return false;
  }
  const bool written = WriteAll(fd, token + "\n") && fsync(fd) == 0;
  const int writeError = errno;
  if (close(fd) != 0 || !written) {
    failure = "cannot write " + fresh + ": " + std::strerror(written ? errno : writeError);
    unlink(fresh.c_str());
    return false;
  }
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    failure = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return false;
  }
  return true;
}
