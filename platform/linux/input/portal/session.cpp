#include "platform/linux/input/portal/session.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>

#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/request.h"

namespace {

constexpr uint32_t kMonitorSource = 1;
// Persist until the user revokes it.
constexpr uint32_t kPersistUntilRevoked = 2;
// The user may take their time over the dialog; a start nobody answers still
// ends, with a sentence, rather than leaving the program waiting unseen.
constexpr int kApprovalTimeoutMs = 5 * 60 * 1000;

// Runs one request-answered call; false with the sentence when it was not
// granted.
bool Ask(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
         QVariantMap options, int timeoutMs, QVariantMap& results, std::string& whyNot) {
  const PortalResponse response = AskPortal(bus, interface, method, std::move(arguments), std::move(options), timeoutMs);
  if (!response.answered) {
    whyNot = response.failure;
    return false;
  }
  if (response.code == 1) {
    whyNot = "The remote control of this desktop was cancelled, so clickreplay cannot click.";
    return false;
  }
  if (response.code != 0) {
    whyNot = "The desktop refused clickreplay the remote control it asked for (" + method.toStdString() +
             "), so it cannot click.";
    return false;
  }
  results = response.results;
  return true;
}

// Reads a pair of integers, (ii), from a value of a stream's properties.
bool ReadPair(const QVariant& value, int32_t& first, int32_t& second) {
  if (!value.canConvert<QDBusArgument>()) return false;
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("(ii)")) return false;
  argument.beginStructure();
  argument >> first >> second;
  argument.endStructure();
  return true;
}

// Start's `streams`, a(ua{sv}); false when they are missing or malformed.
bool ReadStreams(const QVariant& value, std::vector<PortalStream>& streams) {
  if (!value.canConvert<QDBusArgument>()) return false;
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("a(ua{sv})")) return false;
  bool placeMissing = false;
  argument.beginArray();
  while (!argument.atEnd()) {
    PortalStream stream;
    QVariantMap properties;
    argument.beginStructure();
    argument >> stream.node >> properties;
    argument.endStructure();
    if (!ReadPair(properties.value(QStringLiteral("size")), stream.width, stream.height)) return false;
    if (!ReadPair(properties.value(QStringLiteral("position")), stream.x, stream.y)) placeMissing = true;
    streams.push_back(stream);
  }
  argument.endArray();
  // A lone monitor may come without its place: it is the whole desktop.
  return streams.size() == 1 || (!streams.empty() && !placeMissing);
}

}  // namespace

std::optional<PortalSession> StartPortalSession(QDBusConnection& bus, const PortalSessionRequest& request,
                                                std::string& whyNot) {
  PortalSession session;
  QVariantMap results;
  if (!Ask(bus, kRemoteDesktop, QStringLiteral("CreateSession"), {},
           {{QStringLiteral("session_handle_token"), request.sessionToken}}, kPortalCallTimeoutMs, results, whyNot)) {
    return std::nullopt;
  }
  session.handle = results.value(QStringLiteral("session_handle")).toString();
  if (session.handle.isEmpty()) {
    whyNot = "The desktop portal made a remote session without naming it.";
    return std::nullopt;
  }
  const QVariant handle = QVariant::fromValue(QDBusObjectPath(session.handle));
  // A session that will not be used is closed, not left to the portal.
  const auto abandon = [&] {
    bus.send(QDBusMessage::createMethodCall(kPortalService, session.handle, kPortalSession, QStringLiteral("Close")));
    return std::nullopt;
  };

  QVariantMap devices{{QStringLiteral("types"), kPortalKeyboard | kPortalPointer}};
  if (request.version >= 2) {
    devices.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
    if (!request.restoreToken.isEmpty()) devices.insert(QStringLiteral("restore_token"), request.restoreToken);
  }
  if (!Ask(bus, kRemoteDesktop, QStringLiteral("SelectDevices"), {handle}, devices, kPortalCallTimeoutMs, results,
           whyNot)) {
    return abandon();
  }

  QVariantMap sources{{QStringLiteral("types"), kMonitorSource}, {QStringLiteral("multiple"), true}};
  if (request.cursorModes & kPortalCursorMetadata) sources.insert(QStringLiteral("cursor_mode"), kPortalCursorMetadata);
  if (!Ask(bus, kScreenCast, QStringLiteral("SelectSources"), {handle}, sources, kPortalCallTimeoutMs, results,
           whyNot)) {
    return abandon();
  }

  if (!Ask(bus, kRemoteDesktop, QStringLiteral("Start"), {handle, QString()}, {}, kApprovalTimeoutMs, results,
           whyNot)) {
    return abandon();
  }
  session.devices = results.value(QStringLiteral("devices")).toUInt();
  session.restoreToken = results.value(QStringLiteral("restore_token")).toString();
  if (!ReadStreams(results.value(QStringLiteral("streams")), session.streams)) {
    whyNot = "The desktop portal started the remote session without saying where its monitors are.";
    return abandon();
  }
  return session;
}
