// The desktop input through the xdg-desktop-portal RemoteDesktop session
// (GNOME, KDE): clicks go through the session's libei pointer where the
// portal hands one out (version 2), else through its D-Bus calls, placed in
// the screen cast of the monitor that holds the point; keys are held through
// the portal's GlobalShortcuts where it has them.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/input/desktop_input.h"

// Checks that the session bus has a portal with RemoteDesktop: null with the
// reason in whyNot (one sentence) when not. This needs no application yet; the
// session itself is made and approved in FinishOpening, which needs the
// application's event loop.
std::unique_ptr<DesktopInput> OpenPortalInput(std::string& whyNot);
