#include "platform/linux/input/portal/input.h"

// The RemoteDesktop session is not part of this program yet: a desktop that
// offers only the portal is named as such, so the user knows what is missing
// instead of watching clicks go nowhere.
std::unique_ptr<DesktopInput> OpenPortalInput(std::string& whyNot) {
  whyNot =
      "clickreplay cannot click on this Wayland desktop: it offers no wlroots virtual pointer "
      "(zwlr_virtual_pointer_manager_v1), and the RemoteDesktop portal is not supported yet.";
  return nullptr;
}
