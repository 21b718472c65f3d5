#include "platform/linux/input/portal/session.h"

#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/values.h"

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

// The portal's answer to a request: 0 granted, 1 cancelled by the user, 2
// refused or failed otherwise; none, with failure saying why, where the call
// failed, the portal went away or did not answer in time.
struct Answer {
  std::optional<uint32_t> code;
  std::string failure;
  BusValue results;
};

// Calls the portal's interface.method with what appendArguments appends,
// then options (with the request's handle_token), and waits up to timeoutMs
// for the request's Response in a local event loop. The answer is listened
// for at the request's predicted path before the call goes out, so it cannot
// slip past.
Answer AskAndWait(PortalConnection& bus, const char* interface, const char* method,
                  const std::function<bool(DBusMessageIter*)>& appendArguments, Options options, int timeoutMs) {
  Answer answer;
  const std::string token = NewPortalToken().toStdString();
  options.emplace_back("handle_token", token);
  std::string path = PortalObjectPath(QString::fromStdString(bus.UniqueName()),
                                      kPortalPath + QStringLiteral("/request"), QString::fromStdString(token))
                         .toStdString();
  QEventLoop loop;
  bool done = false;
  const auto finish = [&](Answer outcome) {
    if (done) return;
    done = true;
    answer = std::move(outcome);
    loop.quit();
  };
  const auto take = [&](DBusMessage* signal) {
    DBusMessageIter arguments;
    Answer outcome;
    uint32_t code = 2;
    if (dbus_message_iter_init(signal, &arguments) && dbus_message_iter_get_arg_type(&arguments) == DBUS_TYPE_UINT32) {
      dbus_message_iter_get_basic(&arguments, &code);
      if (dbus_message_iter_next(&arguments)) outcome.results = ReadBusValue(&arguments);
    }
    outcome.code = code;
    finish(std::move(outcome));
  };
  const auto fail = [&](std::string failure) {
    Answer outcome;
    outcome.failure = std::move(failure);
    finish(std::move(outcome));
  };
  int response = bus.Listen(kPortalService, path, kPortalRequest, "Response", "", take);
  const int gone = bus.WhenNameGone(
      kPortalService, [&] { fail("The desktop portal went away while clickreplay waited for its answer."); });
  const auto stopListening = [&] {
    bus.Unlisten(response);
    bus.Unlisten(gone);
  };
  if (!response || !gone) {
    stopListening();
    answer.failure = "clickreplay could not listen for the desktop portal's answers.";
    return answer;
  }
  Message call = PortalCall(interface, method);
  DBusMessageIter arguments;
  if (call) dbus_message_iter_init_append(call.get(), &arguments);
  if (!call || !appendArguments(&arguments) || !AppendOptions(&arguments, options)) call.reset();
  // Answered at once, with the request's path; the Response comes later.
  const Reply reply = bus.Call(call, kPortalCallTimeoutMs);
  const char* given = nullptr;
  if (!reply ||
      !dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &given, DBUS_TYPE_INVALID)) {
    stopListening();
    answer.failure = "The desktop portal refused clickreplay's " + std::string(method) + " (" +
                     (reply ? std::string("no request in its answer") : reply.Error()) + ").";
    return answer;
  }
  // A portal older than the predicted paths names a request of its own.
  if (path != given) {
    path = given;
    bus.Unlisten(response);
    response = bus.Listen(kPortalService, path, kPortalRequest, "Response", "", take);
  }
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    // Withdrawn, so that no dialog stays behind that nobody waits for.
    Message close(dbus_message_new_method_call(kPortalService, path.c_str(), kPortalRequest, "Close"));
    bus.Send(close);
    fail("The desktop portal did not answer clickreplay's " + std::string(method) + " within " +
         std::to_string(timeoutMs / 1000) + " s.");
  });
  deadline.start(timeoutMs);
  if (!done) loop.exec();
  stopListening();
  return answer;
}

// Runs one request-answered call; false with the sentence when it was not
// granted (code then holds the portal's answer, or stays 0 when it gave
// none).
bool Ask(PortalConnection& bus, const char* interface, const char* method,
         const std::function<bool(DBusMessageIter*)>& appendArguments, Options options, int timeoutMs,
         BusValue& results, std::string& whyNot, uint32_t* code = nullptr) {
  Answer answer = AskAndWait(bus, interface, method, appendArguments, std::move(options), timeoutMs);
  if (code) *code = answer.code.value_or(0);
  if (!answer.code) {
    whyNot = answer.failure;
    return false;
  }
  if (*answer.code == 1) {
    whyNot = "The remote control of this desktop was cancelled, so clickreplay cannot click.";
    return false;
  }
  if (*answer.code != 0) {
    whyNot = "The desktop refused clickreplay the remote control it asked for (" + std::string(method) +
             "), so it cannot click.";
    return false;
  }
  results = std::move(answer.results);
  return true;
}

// Start's `streams`, a(ua{sv}), and the mapping ids of those that have one;
// false when they are missing or malformed.
bool ReadStreams(const BusValue* value, std::vector<ReportedStream>& streams,
                 std::map<uint32_t, std::string>& mappingIds) {
  if (!value || value->type != DBUS_TYPE_ARRAY) return false;
  for (const BusValue& item : value->items) {
    if (item.type != DBUS_TYPE_STRUCT || item.items.size() != 2) return false;
    ReportedStream stream;
    const BusValue& properties = item.items[1];
    const BusValue* size = properties.Find("size");
    if (!item.items[0].Get(stream.node) || !size || !size->GetPair(stream.width, stream.height)) return false;
    std::pair<int32_t, int32_t> position;
    const BusValue* place = properties.Find("position");
    if (place && place->GetPair(position.first, position.second)) stream.position = position;
    std::string mappingId;
    const BusValue* mapping = properties.Find("mapping_id");
    if (mapping && mapping->Get(mappingId) && !mappingId.empty()) mappingIds[stream.node] = mappingId;
    streams.push_back(stream);
  }
  return true;
}

}  // namespace

PortalStart StartPortalSession(PortalConnection& bus, const PortalSessionRequest& request, PortalSession& session,
                               std::string& whyNot) {
  BusValue results;
  const auto nothing = [](DBusMessageIter*) { return true; };
  if (!Ask(bus, kRemoteDesktop, "CreateSession", nothing, {{"session_handle_token", request.sessionToken}},
           kPortalCallTimeoutMs, results, whyNot)) {
    return PortalStart::kFailed;
  }
  const BusValue* handle = results.Find("session_handle");
  if (!handle || !handle->Get(session.handle) || session.handle.empty()) {
    whyNot = "The desktop portal made a remote session without naming it.";
    return PortalStart::kFailed;
  }
  const auto withSession = [&](DBusMessageIter* arguments) {
    const char* path = session.handle.c_str();
    return dbus_validate_path(path, nullptr) &&
           dbus_message_iter_append_basic(arguments, DBUS_TYPE_OBJECT_PATH, &path);
  };
  // A session that will not be used is closed, not left to the portal.
  const auto abandon = [&](PortalStart outcome) {
    if (dbus_validate_path(session.handle.c_str(), nullptr)) {
      bus.Send(Message(dbus_message_new_method_call(kPortalService, session.handle.c_str(), kPortalSession, "Close")));
    }
    return outcome;
  };

  Options devices{{"types", kPortalKeyboard | kPortalPointer}};
  if (request.version >= 2) {
    devices.emplace_back("persist_mode", kPersistUntilRevoked);
    if (!request.restoreToken.empty()) devices.emplace_back("restore_token", request.restoreToken);
  }
  if (!Ask(bus, kRemoteDesktop, "SelectDevices", withSession, devices, kPortalCallTimeoutMs, results, whyNot)) {
    return abandon(PortalStart::kFailed);
  }

  Options sources{{"types", kMonitorSource}, {"multiple", request.eachMonitor}};
  if (request.cursorModes & kPortalCursorMetadata) sources.emplace_back("cursor_mode", kPortalCursorMetadata);
  if (request.screens &&
      !Ask(bus, kScreenCast, "SelectSources", withSession, sources, kPortalCallTimeoutMs, results, whyNot)) {
    return abandon(PortalStart::kFailed);
  }

  const auto withSessionAndParent = [&](DBusMessageIter* arguments) {
    const char* noParent = "";
    return withSession(arguments) && dbus_message_iter_append_basic(arguments, DBUS_TYPE_STRING, &noParent);
  };
  const auto asked = std::chrono::steady_clock::now();
  uint32_t code = 0;
  if (!Ask(bus, kRemoteDesktop, "Start", withSessionAndParent, {}, kApprovalTimeoutMs, results, whyNot, &code)) {
    const bool busy = code == 2 && std::chrono::steady_clock::now() - asked < kBusyAnswer;
    return abandon(busy ? PortalStart::kBusy : PortalStart::kFailed);
  }
  if (const BusValue* devicesGranted = results.Find("devices")) devicesGranted->Get(session.devices);
  if (const BusValue* token = results.Find("restore_token")) token->Get(session.restoreToken);
  if (!request.screens) return PortalStart::kStarted;
  std::vector<ReportedStream> reported;
  const bool readable = ReadStreams(results.Find("streams"), reported, session.mappingIds);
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
