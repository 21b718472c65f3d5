#include "platform/linux/input/portal/session.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariant>
#include <algorithm>
#include <chrono>

#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/request.h"

namespace {

constexpr uint32_t kMonitorSource = 1;
// Persist until the user revokes it.
constexpr uint32_t kPersistUntilRevoked = 2;
// The user may take their time over the dialog; a start nobody answers still
// ends, with a sentence, rather than leaving the program waiting unseen.
constexpr int kApprovalTimeoutMs = 5 * 60 * 1000;

// A Start refused sooner than this came from no user: KDE's portal answers 2
// while its backend is still starting.
constexpr auto kBusyAnswer = std::chrono::seconds(1);

// Runs one request-answered call; false with the sentence when it was not
// granted (code then holds the portal's answer, or stays 0 when it gave
// none).
bool Ask(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
         QVariantMap options, int timeoutMs, QVariantMap& results, std::string& whyNot, uint32_t* code = nullptr) {
  const PortalResponse response = AskPortal(bus, interface, method, std::move(arguments), std::move(options), timeoutMs);
  if (code) *code = response.answered ? response.code : 0;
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

// Start's `streams`, a(ua{sv}), and the mapping ids of those that have one;
// false when they are missing or malformed.
bool ReadStreams(const QVariant& value, std::vector<ReportedStream>& streams,
                 std::map<uint32_t, std::string>& mappingIds) {
  if (!value.canConvert<QDBusArgument>()) return false;
  const QDBusArgument argument = value.value<QDBusArgument>();
  if (argument.currentSignature() != QLatin1String("a(ua{sv})")) return false;
  argument.beginArray();
  while (!argument.atEnd()) {
    ReportedStream stream;
    QVariantMap properties;
    argument.beginStructure();
    argument >> stream.node >> properties;
    argument.endStructure();
    if (!ReadPair(properties.value(QStringLiteral("size")), stream.width, stream.height)) return false;
    std::pair<int32_t, int32_t> position;
    if (ReadPair(properties.value(QStringLiteral("position")), position.first, position.second)) {
      stream.position = position;
    }
    const QString mappingId = properties.value(QStringLiteral("mapping_id")).toString();
    if (!mappingId.isEmpty()) mappingIds[stream.node] = mappingId.toStdString();
    streams.push_back(stream);
  }
  argument.endArray();
  return true;
}

}  // namespace

PortalStart StartPortalSession(QDBusConnection& bus, const PortalSessionRequest& request, PortalSession& session,
                               std::string& whyNot) {
  QVariantMap results;
  if (!Ask(bus, kRemoteDesktop, QStringLiteral("CreateSession"), {},
           {{QStringLiteral("session_handle_token"), request.sessionToken}}, kPortalCallTimeoutMs, results, whyNot)) {
    return PortalStart::kFailed;
  }
  session.handle = results.value(QStringLiteral("session_handle")).toString();
  if (session.handle.isEmpty()) {
    whyNot = "The desktop portal made a remote session without naming it.";
    return PortalStart::kFailed;
  }
  const QVariant handle = QVariant::fromValue(QDBusObjectPath(session.handle));
  // A session that will not be used is closed, not left to the portal.
  const auto abandon = [&](PortalStart outcome) {
    bus.send(QDBusMessage::createMethodCall(kPortalService, session.handle, kPortalSession, QStringLiteral("Close")));
    return outcome;
  };

  QVariantMap devices{{QStringLiteral("types"), kPortalKeyboard | kPortalPointer}};
  if (request.version >= 2) {
    devices.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
    if (!request.restoreToken.isEmpty()) devices.insert(QStringLiteral("restore_token"), request.restoreToken);
  }
  if (!Ask(bus, kRemoteDesktop, QStringLiteral("SelectDevices"), {handle}, devices, kPortalCallTimeoutMs, results,
           whyNot)) {
    return abandon(PortalStart::kFailed);
  }

  QVariantMap sources{{QStringLiteral("types"), kMonitorSource}, {QStringLiteral("multiple"), request.eachMonitor}};
  if (request.cursorModes & kPortalCursorMetadata) sources.insert(QStringLiteral("cursor_mode"), kPortalCursorMetadata);
  if (request.screens && !Ask(bus, kScreenCast, QStringLiteral("SelectSources"), {handle}, sources,
                              kPortalCallTimeoutMs, results, whyNot)) {
    return abandon(PortalStart::kFailed);
  }

  const auto asked = std::chrono::steady_clock::now();
  uint32_t code = 0;
  if (!Ask(bus, kRemoteDesktop, QStringLiteral("Start"), {handle, QString()}, {}, kApprovalTimeoutMs, results,
           whyNot, &code)) {
    const bool busy = code == 2 && std::chrono::steady_clock::now() - asked < kBusyAnswer;
    return abandon(busy ? PortalStart::kBusy : PortalStart::kFailed);
  }
  session.devices = results.value(QStringLiteral("devices")).toUInt();
  session.restoreToken = results.value(QStringLiteral("restore_token")).toString();
  if (!request.screens) return PortalStart::kStarted;
  std::vector<ReportedStream> reported;
  const bool readable = ReadStreams(results.value(QStringLiteral("streams")), reported, session.mappingIds);
  if (readable && !std::all_of(reported.begin(), reported.end(), StreamStarted)) {
    whyNot = "The desktop could not share its screens with clickreplay's remote session (its screen cast did not "
             "start), so clickreplay cannot place its clicks.";
    return abandon(PortalStart::kFailed);
  }
  std::optional<std::vector<PortalStream>> placed = readable ? PlaceStreams(reported) : std::nullopt;
  if (!placed) {
    whyNot = "The desktop portal started the remote session without saying where its monitors are.";
    return abandon(readable && reported.size() > 1 && request.eachMonitor ? PortalStart::kUnplaced
                                                                          : PortalStart::kFailed);
  }
  session.streams = std::move(*placed);
  return PortalStart::kStarted;
}
