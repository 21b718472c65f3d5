// The desktop input of an X11 session: XTest clicks, pointer queries and
// warps, and passive key grabs on the root window.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/input/desktop_input.h"

// The backend on the X server named by DISPLAY, or null with the reason in
// whyNot (one sentence) when it cannot be used.
std::unique_ptr<DesktopInput> OpenX11Input(std::string& whyNot);
