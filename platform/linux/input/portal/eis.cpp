#include "platform/linux/input/portal/eis.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/input/portal/bus.h"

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

int ConnectToEis(QDBusConnection& bus, const QString& session, std::string& whyNot) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRemoteDesktop, QStringLiteral("ConnectToEIS"));
  call.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariantMap()});
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    whyNot = "the portal refused its libei connection (" + reply.errorMessage().toStdString() + ")";
    return -1;
  }
  const QDBusUnixFileDescriptor socket = reply.arguments().size() == 1
                                             ? reply.arguments().front().value<QDBusUnixFileDescriptor>()
                                             : QDBusUnixFileDescriptor();
  if (!socket.isValid()) {
    whyNot = "the portal answered ConnectToEIS without a socket";
    return -1;
  }
  // The reply's descriptor closes with it: the caller's is a copy.
  const int fd = fcntl(socket.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) whyNot = std::string("its libei socket could not be kept (") + std::strerror(errno) + ")";
  return fd;
}
