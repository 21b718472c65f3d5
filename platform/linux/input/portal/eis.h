// The portal's way to libei (RemoteDesktop version 2 and later): once the
// session has started, ConnectToEIS hands over a socket on which the
// session's input goes as emulated devices. Where it is offered and libei is
// on the system, the program clicks that way; elsewhere through the portal's
// NotifyPointer calls, as before.
#pragma once

#include <cstdint>
#include <string>

#include "platform/linux/input/libei/library.h"
#include "platform/linux/input/portal/connection.h"

// The way chosen for the clicks, CLICKREPLAY_INPUT_PATH in the environment
// may force one ("dbus" or "libei"; the benchmark measures both on one
// desktop), else the portal's version and the system decide.
struct EisChoice {
  // Set where the clicks are to go through libei.
  const EiLibrary* library = nullptr;
  // Whether CLICKREPLAY_INPUT_PATH=libei demands it: then a portal that
  // will not connect is an error rather than a reason to use D-Bus.
  bool demanded = false;
  // Whether the session does without screen casts (see ChooseEis).
  bool withoutScreens = false;
  // Set where libei was demanded but cannot be had: the sentence to end
  // with.
  std::string refused;
};

EisChoice ChooseEis(uint32_t remoteDesktopVersion);

// The socket of the started session's emulated input, its descriptor owned by
// the caller (close-on-exec); -1 with a phrase saying why in whyNot.
int ConnectToEis(PortalConnection& bus, const std::string& session, std::string& whyNot);
