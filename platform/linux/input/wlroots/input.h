// The desktop input of a wlroots compositor (sway and the like): clicks
// through a virtual pointer of the program's own. Such compositors let no
// client read the pointer or hold keys for the whole desktop; keys reach the
// program through the action commands bound in the compositor's settings.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/input/desktop_input.h"

// The backend on the Wayland display named by WAYLAND_DISPLAY, or null with
// the reason in whyNot (one sentence) when the compositor offers no virtual
// pointer or cannot be reached; displayReached tells the two apart.
std::unique_ptr<DesktopInput> OpenWlrootsInput(std::string& whyNot, bool& displayReached);
