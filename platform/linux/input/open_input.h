// Chooses the desktop input backend when the program starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/input/desktop_input.h"

enum class InputKind { X11, Wlroots, Portal };

// The kind named on the command line ("x11", "wlroots", "portal"), or
// nothing for any other word.
std::optional<InputKind> InputKindNamed(std::string_view name);

// The kind this session calls for: Wayland when WAYLAND_DISPLAY is set
// (programs there usually see DISPLAY too, for XWayland), else X11. On
// Wayland the wlroots virtual pointer comes first and the portal second.
bool SessionIsWayland();

// Opens the forced kind, or the one the session calls for; null with one
// sentence naming what is missing in whyNot when none is usable. Unforced on
// a Wayland desktop that lets it click neither way, it falls back to X11
// through XWayland where there is one, and says so in notice.
std::unique_ptr<DesktopInput> OpenDesktopInput(std::optional<InputKind> forced, std::string& whyNot,
                                               std::string& notice);
