#include "platform/linux/input/portal/input.h"

#include <QDBusConnection>
#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/linux/input/kde/pointer.h"
#include "platform/linux/input/libei/input.h"
#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/connection.h"
#include "platform/linux/input/portal/cursor.h"
#include "platform/linux/input/portal/eis.h"
#include "platform/linux/input/portal/registry.h"
#include "platform/linux/input/portal/restore_token.h"
#include "platform/linux/input/portal/session.h"
#include "platform/linux/input/portal/shortcuts.h"
#include "platform/linux/input/portal/streams.h"
#include "platform/linux/input/portal/values.h"

namespace {

constexpr int32_t kLeftButton = 0x110;  // BTN_LEFT
constexpr uint32_t kPressed = 1;
constexpr uint32_t kReleased = 0;
// KDE's portal refuses Start while its backend starts; a try a quarter of a
// second later has been seen to work.
constexpr int kBusyTries = 5;
constexpr auto kBusyPause = std::chrono::milliseconds(250);
// How long the desktop may take to hand the libei pointer over once the
// session has started (it does so at once on GNOME 48 and KDE 6.3).
constexpr auto kEisPointerTimeout = std::chrono::seconds(5);
// How long the clicking thread's warm-up waits for the portal: well within the
// last stretch a scheduled click's thread is started in.
constexpr int kWarmUpTimeoutMs = 20;

class PortalInput final : public DesktopInput {
 public:
  explicit PortalInput(uint32_t version)
      : bus_(QDBusConnection::sessionBus()), version_(version), shortcuts_(bus_) {}

  // No Close at the end: the portal ends a session when its owner leaves the
  // bus, however the program ends.

  const char* Name() const override { return "portal"; }

  bool FinishOpening(std::string& whyNot) override {
    // The session's connection is read from the window's event loop, so it
    // is opened once that exists.
    std::string failure;
    portal_ = PortalConnection::Open(failure);
    if (!portal_) {
      whyNot = "clickreplay cannot reach the RemoteDesktop portal: " + failure + ".";
      return false;
    }
    // First of all on this connection too: the session's approval is kept
    // under the application's id. A refusal has been said once already.
    RegisterWithPortal(*portal_, failure);
    PortalSessionRequest request;
    request.version = version_;
    // The pointer comes from KWin itself where it can (see kde/pointer.h),
    // else from the screen casts' cursor metadata. With KWin's report the
    // session asks for no cursor metadata and nothing follows a screen cast:
    // on KDE Plasma 5.27 the session still has one stream over the whole
    // desktop, as that portal places clicks only in a stream's pixels, but
    // nothing is drawn into it; a session that clicks through EIS needs no
    // screen cast for the pointer at all.
    std::string noKWin;
    cursor_ = FollowKWinPointer(noKWin);
    if (!cursor_ && !noKWin.empty()) {
      std::fprintf(stderr, "clickreplay reads the pointer from the screen cast, as KWin does not report it: %s.\n",
                   noKWin.c_str());
    }
    QString ignored;
    request.cursorModes =
        cursor_ ? 0 : PortalProperty(bus_, kScreenCast, QStringLiteral("AvailableCursorModes"), ignored).value_or(0);
    const EisChoice eis = ChooseEis(version_);
    if (!eis.refused.empty()) {
      whyNot = eis.refused;
      return false;
    }
    request.screens = !eis.withoutScreens;
    const std::string tokenPath = version_ >= 2 ? RestoreTokenPath() : std::string();
    std::string tokenRefused;
    if (version_ >= 2) request.restoreToken = LoadRestoreToken(tokenPath, tokenRefused);
    if (!tokenRefused.empty()) {
      std::fprintf(stderr, "clickreplay does not use the desktop's saved approval: %s.\n", tokenRefused.c_str());
    }

    // A portal that goes away takes the session with it, without a word; so
    // does a lost bus.
    portal_->WhenLost([this] { Ended(); });
    if (!portal_->WhenNameGone(kPortalService, [this] { Ended(); })) {
      whyNot = "clickreplay could not watch its remote session on this desktop.";
      return false;
    }
    const std::optional<PortalSession> session = StartSession(request, whyNot);
    if (!session) return false;
    if (!(session->devices & kPortalPointer)) {
      whyNot = "The desktop did not grant clickreplay the pointer, so it cannot click.";
      return false;
    }
    if (closed_) {
      whyNot = "The desktop ended clickreplay's remote session as soon as it had started.";
      return false;
    }
    if (!session->restoreToken.empty() && session->restoreToken != request.restoreToken) {
      std::string failure;
      // Only the next start's approval depends on it: this one goes on.
      // A refused folder refuses this too, and has been reported once already.
      if (!SaveRestoreToken(tokenPath, session->restoreToken, failure) && tokenRefused.empty()) {
        std::fprintf(stderr, "clickreplay cannot keep the desktop's approval for the next start: %s.\n",
                     failure.c_str());
      }
    }
    {
      std::lock_guard lock(mutex_);
      streams_ = session->streams;
      mappingIds_ = session->mappingIds;
    }
    if (eis.library && !ClickThroughEis(eis, request.screens, whyNot)) return false;
    if (request.screens && !cursor_ && (request.cursorModes & kPortalCursorMetadata)) FollowCursor(session->streams);
    HoldKeys();
    return true;
  }

  void PlanHotkeys(const std::vector<PlannedHotkey>& keys) override { plannedKeys_ = keys; }

  void WhenEnded(std::function<void(const std::string&)> ended) override { ended_ = std::move(ended); }

  // Readable once KWin or the screen casts have reported the pointer; until
  // then (and where they never do) captures say why in the title rather than
  // take a made-up place.
  bool CanReadPointer() const override { return cursor_ && cursor_->Readable(); }
  bool ReadPointer(int32_t& x, int32_t& y) override { return cursor_ && cursor_->Read(x, y); }
  void HoldPointerReports(bool held) override {
    if (cursor_) cursor_->Hold(held);
  }
  std::optional<uint64_t> LateReadings() const override {
    if (!cursor_) return std::nullopt;
    return cursor_->Count();
  }

  bool MovePointer(int32_t x, int32_t y) override {
    std::lock_guard lock(mutex_);
    if (ei_) return !closed_ && ei_->MoveTo(x, y, streams_, mappingIds_);
    const Message motion = MotionCall(x, y);
    PortalConnection::CallRun calls(*portal_);
    return motion && Notify(calls, motion);
  }

  bool ClickAt(int32_t x, int32_t y) override {
    std::lock_guard lock(mutex_);
    if (ei_) return !closed_ && ei_->ClickAt(x, y, streams_, mappingIds_);
    std::optional<ClickCalls> click;
    // Another thread's click made ready stays so; this thread's is used, or
    // was for another point and is dropped.
    if (ready_ && ready_->thread == std::this_thread::get_id()) click = std::exchange(ready_, std::nullopt);
    if (!click || click->x != x || click->y != y) click = MakeClick(x, y);
    if (!click) return false;
    // Each call waits for its reply: a refused motion must not be followed
    // by a press somewhere else, and a refused press never counts as a click.
    // Nor can they go out together: the portal may pass a press on before the
    // motion sent just ahead of it (seen on GNOME: the press landed where the
    // pointer had been). A call's reply comes once the portal has passed it
    // on. The three hold the connection together, so that the window's
    // thread is not woken by each.
    PortalConnection::CallRun calls(*portal_);
    return Notify(calls, click->motion) && Notify(calls, click->press) && Notify(calls, click->release);
  }

  // The clicking thread is new (made shortly before its moment): one round
  // trip takes it through the calls' way, libdbus's code, this thread's stack
  // and its share of the heap (given back while the program was idle), so
  // that the click's first call does not pay for that. The round trip goes
  // to the portal, asking for its version, which the portal answers from its
  // main loop as it does the click's calls: a portal that has been idle for a
  // second or more took about 0.4 ms longer to pass a call on than one busy
  // half a second before. The answer is not needed; a portal that does not
  // answer soon is left to the click.
  void PrepareThread() override {
    if (ei_ || closed_) return;
    Message ask(dbus_message_new_method_call(kPortalService, kPortalPath, "org.freedesktop.DBus.Properties", "Get"));
    const char* interface = kRemoteDesktop;
    const char* property = "version";
    if (ask && dbus_message_append_args(ask.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                        DBUS_TYPE_INVALID)) {
      portal_->Call(ask, kWarmUpTimeoutMs);
    }
  }

  // The three messages are built here, so that the click at the moment only
  // sends them.
  void PrepareClickAt(int32_t x, int32_t y) override {
    std::lock_guard lock(mutex_);
    if (ei_ || closed_) return;
    ready_ = MakeClick(x, y);
  }

  // Where the desktop binds none, the user binds the keys to the action
  // commands in its settings.
  bool HasGlobalHotkeys() const override { return shortcuts_.Claimed(); }
  bool GrabHotkey(unsigned long keysym, unsigned int modifierMask, int32_t id) override {
    return shortcuts_.Grab(keysym, modifierMask, id);
  }
  int HotkeyFd() const override { return shortcuts_.Fd(); }
  std::vector<int32_t> ReadHotkeyPresses() override { return shortcuts_.ReadPresses(); }

 private:
  // Starts the session, asking again where the portal was not ready (a few
  // times, briefly) or gave streams without places (once, for one stream over
  // the whole desktop). Each try's session is watched from before it exists,
  // so that no end slips past, and an abandoned try's end is not taken for
  // the session's.
  std::optional<PortalSession> StartSession(PortalSessionRequest request, std::string& whyNot) {
    for (int busyTries = 1;;) {
      request.sessionToken = NewPortalToken().toStdString();
      const std::string predicted =
          PortalSessionPath(QString::fromStdString(portal_->UniqueName()), QString::fromStdString(request.sessionToken))
              .toStdString();
      if (!WatchSession(predicted)) {
        whyNot = "clickreplay could not watch its remote session on this desktop.";
        return std::nullopt;
      }
      PortalSession session;
      const PortalStart outcome = StartPortalSession(*portal_, request, session, whyNot);
      if (outcome == PortalStart::kStarted) {
        session_ = session.handle;
        // A portal older than the predicted paths named the session itself.
        if (session_ != predicted && !WatchSession(session_)) {
          whyNot = "clickreplay could not watch its remote session on this desktop.";
          return std::nullopt;
        }
        return session;
      }
      // An abandoned try's end is not the session's.
      UnwatchSession();
      if (outcome == PortalStart::kUnplaced && request.eachMonitor) {
        request.eachMonitor = false;
      } else if (outcome == PortalStart::kBusy && busyTries < kBusyTries) {
        ++busyTries;
        std::this_thread::sleep_for(kBusyPause);
      } else {
        return std::nullopt;
      }
    }
  }

  // A click's three calls, made for one point by one thread, to be sent once.
  struct ClickCalls {
    std::thread::id thread;
    int32_t x = 0;
    int32_t y = 0;
    Message motion;
    Message press;
    Message release;
  };

  // None where the point lies on no stream or libdbus ran out of memory.
  std::optional<ClickCalls> MakeClick(int32_t x, int32_t y) const {
    ClickCalls click{std::this_thread::get_id(), x, y, MotionCall(x, y), ButtonCall(kPressed), ButtonCall(kReleased)};
    if (!click.motion || !click.press || !click.release) return std::nullopt;
    return click;
  }

  // Null where the point lies on no stream or libdbus ran out of memory.
  Message MotionCall(int32_t x, int32_t y) const {
    const std::optional<StreamPoint> point = StreamPointAt(streams_, x, y);
    if (!point) return nullptr;
    Message call = SessionCall(kRemoteDesktop, "NotifyPointerMotionAbsolute");
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_UINT32, &point->node, DBUS_TYPE_DOUBLE, &point->x,
                                           DBUS_TYPE_DOUBLE, &point->y, DBUS_TYPE_INVALID)) {
      return nullptr;
    }
    return call;
  }

  Message ButtonCall(uint32_t state) const {
    Message call = SessionCall(kRemoteDesktop, "NotifyPointerButton");
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &kLeftButton, DBUS_TYPE_UINT32, &state,
                                           DBUS_TYPE_INVALID)) {
      return nullptr;
    }
    return call;
  }

  // A call of interface.method on the session, with no options yet; null
  // where libdbus ran out of memory.
  Message SessionCall(const char* interface, const char* method) const {
    Message call = PortalCall(interface, method);
    const char* session = session_.c_str();
    DBusMessageIter arguments;
    if (call) dbus_message_iter_init_append(call.get(), &arguments);
    if (!call || !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_OBJECT_PATH, &session) ||
        !AppendOptions(&arguments, {})) {
      return nullptr;
    }
    return call;
  }

  // One call on the session, answered before it returns; false when the
  // session has ended or the portal refused or did not answer.
  bool Notify(PortalConnection::CallRun& calls, const Message& call) {
    return !closed_ && static_cast<bool>(calls.Call(call, kPortalCallTimeoutMs));
  }

  // Where the portal hands out a libei connection, the clicks go that way.
  // Where it will not, a session with screens goes on through the D-Bus
  // calls; one without has no other way to click. Once connected, there is
  // no going back: the portal refuses the D-Bus calls to a session that
  // uses libei.
  bool ClickThroughEis(const EisChoice& eis, bool screens, std::string& whyNot) {
    std::string failure;
    const int fd = ConnectToEis(*portal_, session_, failure);
    if (fd < 0 && screens && !eis.demanded) return true;
    if (fd >= 0) ei_ = EiPointer::Open(*eis.library, fd, kEisPointerTimeout, failure);
    if (!ei_) {
      whyNot = "clickreplay cannot click through the desktop's libei connection: " + failure + ".";
      return false;
    }
    eiNotifier_ = std::make_unique<QSocketNotifier>(ei_->Fd(), QSocketNotifier::Read);
    // A click on another thread may be the first to find the connection
    // gone; the window hears of it on its own thread.
    ei_->WhenEnded([this] {
      QMetaObject::invokeMethod(eiNotifier_.get(), [this] { Ended(); }, Qt::QueuedConnection);
    });
    QObject::connect(eiNotifier_.get(), &QSocketNotifier::activated, [this] { ei_->Dispatch(); });
    return true;
  }

  // Where KWin does not report the pointer it comes from the screen casts;
  // without them the program works on, only captures cannot be had.
  void FollowCursor(const std::vector<PortalStream>& streams) {
    const Reply reply = portal_->Call(SessionCall(kScreenCast, "OpenPipeWireRemote"), kPortalCallTimeoutMs);
    // libdbus hands over a copy of the reply's descriptor, close-on-exec.
    int fd = -1;
    if (reply && !dbus_message_get_args(reply.message.get(), nullptr, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
      fd = -1;
    }
    std::string whyNot;
    if (fd < 0) {
      whyNot = "the portal did not open the screen casts";
    } else {
      cursor_ = FollowPortalCursor(fd, streams, whyNot);
    }
    if (!cursor_) std::fprintf(stderr, "clickreplay cannot read the pointer on this desktop: %s.\n", whyNot.c_str());
  }

  // Through the desktop's GlobalShortcuts where it has them. Without them the
  // keys are the action commands', as the README tells; with them but not
  // bound, the program goes on clicking and says why the keys do nothing.
  // The window does not wait for the binding: the desktop may first ask the
  // user, who can answer at leisure.
  void HoldKeys() {
    if (plannedKeys_.empty()) return;
    std::string whyNot;
    if (!shortcuts_.Offered(whyNot)) {
      if (!whyNot.empty()) SayKeysNotHeld(whyNot);
      return;
    }
    shortcuts_.WhenEnded([] {
      std::fprintf(stderr,
                   "clickreplay cannot hold its keys on this desktop any longer: the desktop ended its shortcuts "
                   "session; bind them to the action commands in the desktop's settings.\n");
    });
    shortcuts_.Bind(plannedKeys_, [this](const std::string& refused) {
      if (!refused.empty()) {
        SayKeysNotHeld(refused);
        return;
      }
      for (const std::string& name : shortcuts_.Unbound()) {
        std::fprintf(stderr,
                     "clickreplay cannot hold its %s key on this desktop: the desktop did not bind it; bind it to "
                     "its action command in the desktop's settings.\n",
                     name.c_str());
      }
    });
  }

  static void SayKeysNotHeld(const std::string& whyNot) {
    std::fprintf(stderr,
                 "clickreplay cannot hold its keys on this desktop: %s; bind them to the action commands in the "
                 "desktop's settings.\n",
                 whyNot.c_str());
  }

  bool WatchSession(const std::string& path) {
    UnwatchSession();
    sessionClosed_ = portal_->Listen(kPortalService, path, kPortalSession, "Closed", "", [this](DBusMessage*) { Ended(); });
    return sessionClosed_ != 0;
  }

  void UnwatchSession() {
    portal_->Unlisten(sessionClosed_);
    sessionClosed_ = 0;
  }

  void Ended() {
    if (closed_.exchange(true)) return;
    if (ended_) ended_("The desktop ended clickreplay's remote session: clicks are refused");
  }

  // The desktop's properties and its shortcuts go through QtDBus; the remote
  // session through a connection of its own (see connection.h).
  QDBusConnection bus_;
  std::unique_ptr<PortalConnection> portal_;
  const uint32_t version_;
  std::string session_;
  // Who hears the session's Closed.
  int sessionClosed_ = 0;
  std::unique_ptr<ReportedPointer> cursor_;
  std::unique_ptr<EiPointer> ei_;
  std::unique_ptr<QSocketNotifier> eiNotifier_;
  std::function<void(const std::string&)> ended_;
  std::atomic<bool> closed_{false};
  // Keeps each click's three calls together and guards the streams and the
  // click made ready.
  std::mutex mutex_;
  std::vector<PortalStream> streams_;
  std::optional<ClickCalls> ready_;
  std::map<uint32_t, std::string> mappingIds_;
  std::vector<PlannedHotkey> plannedKeys_;
  PortalShortcuts shortcuts_;
};

}  // namespace

std::unique_ptr<DesktopInput> OpenPortalInput(std::string& whyNot) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    whyNot = "clickreplay cannot reach the RemoteDesktop portal: there is no session bus.";
    return nullptr;
  }
  // First of all: the portal takes the id only before anything else.
  std::string unregistered;
  if (RegisterWithPortal(bus, unregistered) == PortalRegistration::kFailed) {
    std::fprintf(stderr, "clickreplay goes on without its application id: %s; the desktop may not bind its keys.\n",
                 unregistered.c_str());
  }
  QString error;
  const std::optional<uint32_t> version = PortalProperty(bus, kRemoteDesktop, QStringLiteral("version"), error);
  if (!version) {
    whyNot = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                     error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                 ? "This desktop has no RemoteDesktop portal: org.freedesktop.portal.Desktop is not on its session bus."
                 : "The desktop portal here offers no remote control (no RemoteDesktop portal).";
    return nullptr;
  }
  return std::make_unique<PortalInput>(*version);
}
