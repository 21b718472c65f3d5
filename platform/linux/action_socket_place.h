// Where the action commands' socket lives: a folder only this user can use
// ($XDG_RUNTIME_DIR, else one of our own in /tmp), and a name per display, so
// that instances on different displays never meet and no other user can
// answer or send a command.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The display's part of the socket's name: the Wayland display when one is
// named, else the X display without its screen number (":1" and ":1.0", or
// "unix:1", are one server), made safe for a file name.
std::string DisplayKey(const char* waylandDisplay, const char* x11Display);

// Why folder must not hold the socket (it is no folder of its own, a link
// included; it belongs to someone other than uid; others may enter or write
// it), as a phrase naming the folder; nothing when it may.
std::optional<std::string> FolderRefusal(const std::string& folder, uid_t uid);

struct SocketPlace {
  std::string path;     // the socket's path, when it may be used
  std::string refusal;  // else why not, as a phrase
};

// The socket's place for this process's display and user, from the
// environment; makes the folder in /tmp when there is no runtime folder.
SocketPlace ActionSocketPlace();
