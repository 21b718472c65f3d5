#include "platform/linux/input/open_input.h"

#include <cstdlib>

#include "platform/linux/input/portal/input.h"
#include "platform/linux/input/wlroots/input.h"
#include "platform/linux/input/x11/input.h"

std::optional<InputKind> InputKindNamed(std::string_view name) {
  if (name == "x11") return InputKind::X11;
  if (name == "wlroots") return InputKind::Wlroots;
  if (name == "portal") return InputKind::Portal;
  return std::nullopt;
}

bool SessionIsWayland() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland;
}

std::unique_ptr<DesktopInput> OpenDesktopInput(std::optional<InputKind> forced, std::string& whyNot) {
  if (forced == InputKind::X11 || (!forced && !SessionIsWayland())) return OpenX11Input(whyNot);
  if (forced == InputKind::Portal) return OpenPortalInput(whyNot);
  bool displayReached = false;
  if (auto input = OpenWlrootsInput(whyNot, displayReached)) return input;
  // A display that cannot be reached at all is the reason, not the portal.
  if (forced == InputKind::Wlroots || !displayReached) return nullptr;
  return OpenPortalInput(whyNot);
}
