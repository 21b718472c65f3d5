// The desktop input through the xdg-desktop-portal RemoteDesktop session
// (GNOME, and KDE later).
#pragma once

#include <memory>
#include <string>

#include "platform/linux/input/desktop_input.h"

// The backend through the session bus's desktop portal, or null with the
// reason in whyNot (one sentence) when it cannot be used.
std::unique_ptr<DesktopInput> OpenPortalInput(std::string& whyNot);
