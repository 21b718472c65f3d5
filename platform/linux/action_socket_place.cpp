#include "platform/linux/action_socket_place.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// "host:display.screen" names the server by "host:display"; the screen is
// only where a client puts its windows. "unix" as host is the local server,
// as an empty host is.
std::string XServerOf(const std::string& display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  std::string host = display.substr(0, colon);
  std::string number = display.substr(colon + 1);
  if (host == "unix") host.clear();
  const std::size_t dot = number.find('.');
  if (dot != std::string::npos && dot + 1 < number.size() &&
      std::all_of(number.begin() + static_cast<std::ptrdiff_t>(dot) + 1, number.end(),
                  [](unsigned char c) { return std::isdigit(c) != 0; })) {
    number.resize(dot);
  }
  return host + ":" + number;
}

}  // namespace

std::string DisplayKey(const char* waylandDisplay, const char* x11Display) {
  std::string key = waylandDisplay && *waylandDisplay ? std::string("wayland-") + waylandDisplay
                                                      : "x11-" + XServerOf(x11Display ? x11Display : "");
  for (char& c : key) {
    if (c == '/' || c == ' ') c = '_';
  }
  return key;
}

std::optional<std::string> FolderRefusal(const std::string& folder, uid_t uid) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return folder + " cannot be read (" + std::strerror(errno) + ")";
  if (!S_ISDIR(info.st_mode)) return folder + " is not a folder";
  if (info.st_uid != uid) return folder + " belongs to another user";
  if ((info.st_mode & 077) != 0) return folder + " is open to other users";
  return std::nullopt;
}

SocketPlace ActionSocketPlace() {
  const uid_t uid = getuid();
  std::string folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) {
    folder = runtime;
    if (const auto refusal = FolderRefusal(folder, uid)) return {"", "the runtime folder " + *refusal};
  } else {
    // Made closed to others; one that was there already is checked like
    // the runtime folder (someone else may have made it first).
    folder = "/tmp/clickreplay-" + std::to_string(uid);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return {"", folder + " cannot be made (" + std::strerror(errno) + ")"};
    }
    if (const auto refusal = FolderRefusal(folder, uid)) return {"", *refusal};
  }
  std::string path = folder + "/clickreplay-" +
                     DisplayKey(std::getenv("WAYLAND_DISPLAY"), std::getenv("DISPLAY")) + ".socket";
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {"", "the socket's path " + path + " is too long"};
  return {std::move(path), ""};
}
