#include "platform/linux/input/portal/shortcuts.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/request.h"

// Last: Xlib defines macros (Status, Bool, None) that Qt headers use as names.
#include <X11/Xlib.h>

// One shortcut as the portal takes and reports it, (sa{sv}).
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

// Receives the portal's signals (a D-Bus signal needs a slot to arrive at).
class ShortcutsCatcher : public QObject {
  Q_OBJECT
 public:
  std::function<void(const QString& session, const QString& shortcut)> activated;
  std::function<void()> closed;

 public Q_SLOTS:
  void TakeActivated(const QDBusObjectPath& session, const QString& shortcut, qulonglong, const QVariantMap&) {
    if (activated) activated(session.path(), shortcut);
  }
  void TakeClosed(const QVariantMap&) {
    if (closed) closed();
  }
};

namespace {

// The user may take their time over the desktop's question; one nobody
// answers still ends, and the program goes on without its keys.
constexpr int kBindTimeoutMs = 5 * 60 * 1000;

// The shortcuts session's handle token, the same at every start: KDE names
// the session's group of shortcuts after it and keeps each key with the
// group that first had it, so a token that changed from start to start would
// leave every later start without its keys. Only this connection's sessions
// live under its own unique name, so two programs running at once do not meet.
const QString kShortcutsSessionToken = QStringLiteral("clickreplay_shortcuts");

// The key as the portal's triggers name it ("F1", "CTRL+SHIFT+a"); empty for
// a modifier that has no name there, and then the desktop lets the user pick.
QString PreferredTrigger(unsigned long keysym, unsigned int mask) {
  const char* key = XKeysymToString(keysym);
  if (!key) return {};
  static constexpr std::pair<unsigned int, const char*> kModifiers[] = {
      {ControlMask, "CTRL"}, {Mod1Mask, "ALT"}, {ShiftMask, "SHIFT"}, {Mod4Mask, "LOGO"}};
  QString trigger;
  unsigned int named = 0;
  for (const auto& [bit, name] : kModifiers) {
    if (!(mask & bit)) continue;
    trigger += QLatin1String(name) + QLatin1Char('+');
    named |= bit;
  }
  if (mask & ~named) return {};
  return trigger + QLatin1String(key);
}

QList<PortalShortcut> ShortcutsOf(const std::vector<PlannedHotkey>& keys) {
  QList<PortalShortcut> shortcuts;
  for (const PlannedHotkey& key : keys) {
    QVariantMap properties{{QStringLiteral("description"), QString::fromStdString(key.description)}};
    const QString trigger = PreferredTrigger(key.keysym, key.modifierMask);
    if (!trigger.isEmpty()) properties.insert(QStringLiteral("preferred_trigger"), trigger);
    shortcuts.append({QString::fromStdString(key.name), properties});
  }
  return shortcuts;
}

// The request helper's sentence as a phrase to follow a colon.
std::string AsPhrase(std::string sentence) {
  if (!sentence.empty() && sentence.back() == '.') sentence.pop_back();
  if (sentence.rfind("The ", 0) == 0) sentence[0] = 't';
  return sentence;
}

QString PathOf(const QVariant& value) {
  return value.userType() == qMetaTypeId<QDBusObjectPath>() ? value.value<QDBusObjectPath>().path()
                                                            : value.toString();
}

}  // namespace

PortalShortcuts::PortalShortcuts(QDBusConnection bus) : bus_(std::move(bus)), catcher_(new ShortcutsCatcher) {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  catcher_->activated = [this](const QString& session, const QString& shortcut) { Activated(session, shortcut); };
  catcher_->closed = [this] { Closed(); };
}

PortalShortcuts::~PortalShortcuts() {
  if (fd_ >= 0) close(fd_);
}

bool PortalShortcuts::Offered(std::string& whyNot) {
  QString error;
  if (PortalProperty(bus_, kGlobalShortcuts, QStringLiteral("version"), error)) return true;
  // What a portal without the interface answers.
  for (const char* absent : {"org.freedesktop.DBus.Error.InvalidArgs", "org.freedesktop.DBus.Error.UnknownInterface",
                             "org.freedesktop.DBus.Error.UnknownProperty", "org.freedesktop.DBus.Error.UnknownMethod"}) {
    if (error == QLatin1String(absent)) return false;
  }
  whyNot = "the desktop portal did not say whether it binds keys (" + error.toStdString() + ")";
  return false;
}

bool PortalShortcuts::WatchSession(const QString& path) {
  return bus_.connect(kPortalService, path, kPortalSession, QStringLiteral("Closed"), catcher_.get(),
                      SLOT(TakeClosed(QVariantMap)));
}

void PortalShortcuts::Bind(const std::vector<PlannedHotkey>& keys, std::function<void(const std::string&)> done) {
  done_ = std::move(done);
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) {
    Refuse(std::string("it could not make a descriptor for the key presses (") + std::strerror(errno) + ")");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    keys_ = keys;
    for (const PlannedHotkey& key : keys) ids_[key.name] = 0;
  }
  binding_ = Binding::kAsked;
  // Listened for from before the keys are bound, so that no press and no end
  // slips past.
  const QString sessionToken = kShortcutsSessionToken;
  const QString predicted = PortalSessionPath(bus_.baseService(), sessionToken);
  if (!bus_.connect(kPortalService, kPortalPath, kGlobalShortcuts, QStringLiteral("Activated"), catcher_.get(),
                    SLOT(TakeActivated(QDBusObjectPath, QString, qulonglong, QVariantMap))) ||
      !WatchSession(predicted)) {
    Refuse("it could not listen for the desktop's key presses");
    return;
  }

  const QVariant shortcuts = QVariant::fromValue(ShortcutsOf(keys));
  const PortalResponse response = AskPortal(
      bus_, kGlobalShortcuts, QStringLiteral("CreateSession"), {},
      {{QStringLiteral("session_handle_token"), sessionToken}, {QStringLiteral("shortcuts"), shortcuts}},
      kPortalCallTimeoutMs);
  const QString session = response.answered && response.code == 0
                              ? PathOf(response.results.value(QStringLiteral("session_handle")))
                              : QString();
  if (session.isEmpty()) {
    Refuse(!response.answered   ? AsPhrase(response.failure)
           : response.code == 0 ? "the desktop portal made a shortcuts session without naming it"
                                : "the desktop refused to make a shortcuts session");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    session_ = session;
  }
  // A portal older than the predicted paths named the session itself.
  if (session != predicted && !WatchSession(session)) {
    Refuse("it could not watch its shortcuts session");
    return;
  }
  // The desktop may ask the user first (GNOME 48 does, with a dialog of its
  // own): the program does not wait for the answer.
  AskPortalLater(bus_, kGlobalShortcuts, QStringLiteral("BindShortcuts"),
                 {QVariant::fromValue(QDBusObjectPath(session)), shortcuts, QString()}, {}, kBindTimeoutMs,
                 [this](PortalResponse answer) { TakeBinding(answer); });
}

void PortalShortcuts::TakeBinding(const PortalResponse& response) {
  // GNOME 48's portal answers 2 ("ended some other way") also where the
  // user added the keys, listing them with their triggers as bound, and then
  // delivers their presses: a list of the keys is taken as the answer.
  const bool listsKeys = response.results.contains(QStringLiteral("shortcuts"));
  const bool taken = response.answered && (response.code == 0 || (response.code == 2 && listsKeys));
  if (!taken || closed_) {
    Refuse(!response.answered   ? AsPhrase(response.failure)
           : response.code == 1 ? "the user declined to bind them"
           : response.code != 0 ? "the desktop refused to bind them"
                                : "the desktop ended the shortcuts session at once");
    return;
  }

  // Where the desktop lists what it bound, a key missing there, or listed
  // with an empty trigger (KDE's way of saying another group holds it),
  // never fires; it is still taken, so that its action command goes on
  // working.
  const QVariant listed = response.results.value(QStringLiteral("shortcuts"));
  if (listed.canConvert<QDBusArgument>()) {
    const QDBusArgument argument = listed.value<QDBusArgument>();
    if (argument.currentSignature() == QLatin1String("a(sa{sv})")) {
      const auto bound = qdbus_cast<QList<PortalShortcut>>(argument);
      for (const PlannedHotkey& key : keys_) {
        const bool found = std::any_of(bound.begin(), bound.end(), [&](const PortalShortcut& shortcut) {
          const QVariant trigger = shortcut.properties.value(QStringLiteral("trigger_description"));
          return shortcut.id == QString::fromStdString(key.name) && (!trigger.isValid() || !trigger.toString().isEmpty());
        });
        if (!found) unbound_.push_back(key.name);
      }
    }
  }
  binding_ = Binding::kBound;
  if (done_) std::exchange(done_, nullptr)(std::string());
}

void PortalShortcuts::Refuse(const std::string& whyNot) {
  Abandon();
  binding_ = Binding::kNone;
  if (done_) std::exchange(done_, nullptr)(whyNot);
}

// Gives the session back and listens no more: nothing is held.
void PortalShortcuts::Abandon() {
  bus_.disconnect(kPortalService, kPortalPath, kGlobalShortcuts, QStringLiteral("Activated"), catcher_.get(),
                  SLOT(TakeActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
  QString session;
  {
    std::lock_guard lock(mutex_);
    session = std::exchange(session_, QString());
    ids_.clear();
  }
  if (!session.isEmpty()) {
    bus_.send(QDBusMessage::createMethodCall(kPortalService, session, kPortalSession, QStringLiteral("Close")));
  }
  // The descriptor stays open, never to become readable: the window may
  // already be watching it.
}

std::vector<std::string> PortalShortcuts::Unbound() const { return unbound_; }

bool PortalShortcuts::Claimed() const { return binding_ != Binding::kNone && !closed_; }

void PortalShortcuts::WhenEnded(std::function<void()> ended) { ended_ = std::move(ended); }

bool PortalShortcuts::Grab(unsigned long keysym, unsigned int mask, int32_t id) {
  if (!Claimed()) return false;
  std::lock_guard lock(mutex_);
  for (const PlannedHotkey& key : keys_) {
    if (key.keysym != keysym || key.modifierMask != mask) continue;
    int32_t& reported = ids_[key.name];
    if (reported != 0) return false;
    reported = id;
    return true;
  }
  return false;
}

int PortalShortcuts::Fd() const { return fd_; }

void PortalShortcuts::Activated(const QString& session, const QString& shortcut) {
  if (closed_) return;
  std::lock_guard lock(mutex_);
  if (session != session_) return;
  const auto found = ids_.find(shortcut.toStdString());
  // A press before the window took the key has nowhere to go.
  if (found == ids_.end() || found->second == 0) return;
  pending_.push_back(found->second);
  const uint64_t one = 1;
  // Only a counter at its limit refuses, and then it is readable anyway.
  if (write(fd_, &one, sizeof one) != sizeof one && errno != EAGAIN) {
    std::fprintf(stderr, "clickreplay lost a key press from the desktop: %s.\n", std::strerror(errno));
  }
}

std::vector<int32_t> PortalShortcuts::ReadPresses() {
  std::lock_guard lock(mutex_);
  uint64_t count = 0;
  // Emptied only to stop it reading as readable; the presses are in pending_.
  if (fd_ >= 0 && read(fd_, &count, sizeof count) != sizeof count && errno != EAGAIN) {
    std::fprintf(stderr, "clickreplay cannot read the desktop's key presses: %s.\n", std::strerror(errno));
  }
  return std::exchange(pending_, {});
}

void PortalShortcuts::Closed() {
  if (closed_.exchange(true)) return;
  // Ended before binding finished: Bind says so itself.
  if (binding_ == Binding::kBound && ended_) ended_();
}

#include "shortcuts.moc"
