#include "platform/linux/input/open_input.h"

#include <cstdlib>
#include <string>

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

std::unique_ptr<DesktopInput> OpenDesktopInput(std::optional<InputKind> forced, std::string& whyNot,
                                               std::string& notice) {
  if (forced == InputKind::X11 || (!forced && !SessionIsWayland())) return OpenX11Input(whyNot);
  if (forced == InputKind::Portal) return OpenPortalInput(whyNot);
  bool displayReached = false;
  if (auto input = OpenWlrootsInput(whyNot, displayReached)) return input;
  // A display that cannot be reached at all is the reason, not the portal.
  if (forced == InputKind::Wlroots || !displayReached) return nullptr;
  if (auto input = OpenPortalInput(whyNot)) return input;
  whyNot = "clickreplay cannot click on this Wayland desktop: it offers neither a wlroots virtual pointer "
           "(zwlr_virtual_pointer_manager_v1) nor the RemoteDesktop portal.";
  // Where the desktop also runs XWayland, the program keeps working there as
  // it always did, clicking X11 windows only, rather than not starting.
  const char* x11 = std::getenv("DISPLAY");
  if (forced || !x11 || !*x11) return nullptr;
  std::string noX11;
  auto input = OpenX11Input(noX11);
  if (!input) {
    // Both reasons: the desktop's is the one to mend, XWayland's says why
    // the fallback did not help.
    whyNot += " Nor does XWayland help: " + noX11;
    return nullptr;
  }
  notice = "clickreplay cannot click on this Wayland desktop itself, so it runs on XWayland, where its "
           "clicks reach X11 windows only.";
  return input;
}
