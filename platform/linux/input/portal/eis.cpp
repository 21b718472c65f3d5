#include "platform/linux/input/portal/eis.h"

#include <cstdlib>
#include <string_view>

#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/values.h"

namespace {

// KDE Plasma 6 on a machine whose KWin cannot screen-cast (no GPU: KWin then
// composites without OpenGL, and refuses every screen cast) cannot start a
// remote session that asks for screens at all; with a GPU the casts would
// only serve the pointer's place, which KDE shows as screen sharing for as
// long as the program runs. Its clicks need no screens either: libei's
// regions tell where the monitors are. So on KDE, where the clicks go
// through libei, no screens are asked for. Elsewhere (GNOME) the screen
// casts stay: they tell the pointer's place, and the approval dialog there
// asks which monitors the program may use.
bool DesktopIsKde() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return false;
  std::string_view rest(desktops);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    if (rest.substr(0, colon) == "KDE") return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

EisChoice ChooseEis(uint32_t remoteDesktopVersion) {
  EisChoice choice;
  const char* forced = std::getenv("CLICKREPLAY_INPUT_PATH");
  const std::string_view path = forced ? forced : "";
  if (path == "dbus") return choice;
  const bool demanded = choice.demanded = path == "libei";
  if (!path.empty() && !demanded) {
    choice.refused = "CLICKREPLAY_INPUT_PATH must be dbus or libei, not \"" + std::string(path) + "\".";
    return choice;
  }
  if (remoteDesktopVersion < 2) {
    if (demanded) {
      choice.refused = "The desktop portal here offers no libei connection (its RemoteDesktop is version " +
                       std::to_string(remoteDesktopVersion) + "), as CLICKREPLAY_INPUT_PATH=libei asks.";
    }
    return choice;
  }
  std::string whyNot;
  choice.library = LoadEiLibrary(whyNot);
  if (!choice.library && demanded) {
    choice.refused = "clickreplay cannot click through libei, as CLICKREPLAY_INPUT_PATH=libei asks: " + whyNot + ".";
  }
  choice.withoutScreens = choice.library && DesktopIsKde();
  return choice;
}

int ConnectToEis(PortalConnection& bus, const std::string& session, std::string& whyNot) {
  Message call = PortalCall(kRemoteDesktop, "ConnectToEIS");
  DBusMessageIter arguments;
  const char* path = session.c_str();
  if (call) dbus_message_iter_init_append(call.get(), &arguments);
  if (!call || !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_OBJECT_PATH, &path) ||
      !AppendOptions(&arguments, {})) {
    call.reset();
  }
  const Reply reply = bus.Call(call, kPortalCallTimeoutMs);
  if (!reply) {
    whyNot = "the portal refused its libei connection (" + reply.Error() + ")";
    return -1;
  }
  // libdbus hands over a copy of the reply's descriptor, close-on-exec.
  int fd = -1;
  if (!dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID) || fd < 0) {
    whyNot = "the portal answered ConnectToEIS without a socket";
    return -1;
  }
  return fd;
}
