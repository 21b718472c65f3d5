#include "platform/linux/input/kde/pointer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVirtualObject>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/action_socket_place.h"

namespace {

const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString kReportPath = QStringLiteral("/org/clickreplay/KWinPointer");
const QString kReportInterface = QStringLiteral("org.clickreplay.KWinPointer");
const QString kReportMethod = QStringLiteral("Moved");
const QString kFollowMethod = QStringLiteral("Follow");
// The program's own connection for the reports: its unique name is the only
// one the script calls, and the reports are handled on a thread of their own.
const QString kConnectionName = QStringLiteral("clickreplay-kwin-pointer");

constexpr int kCallTimeoutMs = 5000;
// At the end KWin may already be gone; the program does not wait long.
constexpr int kUnloadTimeoutMs = 1000;
// The script reports once as soon as it runs; without that report it does
// not work here.
constexpr auto kFirstReportWait = std::chrono::seconds(3);
// The script's standing question whether to follow the pointer is answered at
// the latest after this long, well within the time KWin gives a call.
constexpr int kFollowAnswerMs = 5000;

// Runs in KWin (5.27 and 6.x alike: workspace.cursorPos, its change signal
// and callDBus are in both). Floors, as KWin 6 gives fractions. A program
// killed without unloading the script leaves it calling a name nobody has:
// once no call has been answered for 10 s, the script stops and unloads
// itself (KWin answers a call to a vanished name with an error, which never
// reaches the callback).
//
// KWin runs the report in the same turn as the move, a click's move included;
// so the script also keeps a question to the program standing, whether to
// follow the pointer, which the program answers when that is to change (held
// around a scheduled click) or after a while. A script told to stop
// following whose program is then killed stays loaded, doing nothing, until
// KWin ends.
constexpr char kScript[] = R"js((function () {
    var service = "@SERVICE@", plugin = "@PLUGIN@";
    var unanswered = 0, waitingSince = 0, stopped = false, following = false;
    function answered() {
        unanswered--;
        waitingSince = Date.now();
    }
    function report() {
        if (stopped) return;
        var now = Date.now();
        if (unanswered > 0 && now - waitingSince > 10000) {
            stopped = true;
            follow(false);
            callDBus("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript", plugin);
            return;
        }
        if (unanswered === 0) waitingSince = now;
        unanswered++;
        var p = workspace.cursorPos;
        callDBus(service, "@PATH@", "@INTERFACE@", "@METHOD@", Math.floor(p.x), Math.floor(p.y), answered);
    }
    function follow(on) {
        if (on === following) return;
        following = on;
        if (on) {
            workspace.cursorPosChanged.connect(report);
            report();
        } else {
            workspace.cursorPosChanged.disconnect(report);
        }
    }
    function ask() {
        callDBus(service, "@PATH@", "@INTERFACE@", "@FOLLOW@", following, told);
    }
    function told(wanted) {
        if (stopped) return;
        follow(wanted === true);
        ask();
    }
    follow(true);
    ask();
})();
)js";

// What the reports leave behind, shared between the reports' thread and any
// reader.
struct Reports {
  std::atomic<bool> have{false};
  std::atomic<bool> gone{false};
  std::atomic<uint64_t> place{0};
  std::atomic<uint64_t> count{0};
  // Whether the script is to follow the pointer (not while held).
  std::atomic<bool> follow{true};
  std::mutex mutex;
  std::condition_variable first;
};

// Takes the script's calls, from KWin only: another program on the bus must
// not be able to place the pointer for captures.
class ReportTaker final : public QDBusVirtualObject {
 public:
  ReportTaker(Reports& reports, QString kwin) : reports_(reports), kwin_(std::move(kwin)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != kReportInterface ||
        (message.member() != kReportMethod && message.member() != kFollowMethod)) {
      return false;
    }
    if (message.service() != kwin_) {
      connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin reports here.")));
      return true;
    }
    const QVariantList arguments = message.arguments();
    if (message.member() == kFollowMethod) {
      if (arguments.size() != 1 || arguments[0].typeId() != QMetaType::Bool) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Expected a boolean.")));
        return true;
      }
      TakeQuestion(message, connection, arguments[0].toBool());
      return true;
    }
    const std::optional<int32_t> x = arguments.size() == 2 ? ReportedCoordinate(arguments[0]) : std::nullopt;
    const std::optional<int32_t> y = arguments.size() == 2 ? ReportedCoordinate(arguments[1]) : std::nullopt;
    if (!x || !y) {
      connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Expected two coordinates.")));
      return true;
    }
    reports_.place.store(uint64_t{static_cast<uint32_t>(*x)} << 32 | static_cast<uint32_t>(*y));
    ++reports_.count;
    if (!reports_.have.exchange(true)) {
      std::lock_guard lock(reports_.mutex);
      reports_.first.notify_all();
    }
    connection.send(message.createReply());
    return true;
  }

  // On the taker's thread, after reports_.follow changed: the standing
  // question is answered now if that changes what the script does.
  void FollowChanged() {
    if (question_ && questionFollowing_ != reports_.follow.load()) Answer();
  }

  // On the taker's thread, before it ends: its timer is stopped there.
  void Finish() {
    answerLater_.reset();
    question_.reset();
    questionBus_.reset();
  }

 private:
  // The script asks whether to follow, saying whether it does: answered at
  // once when it is to change, else when that is wanted or after a while.
  void TakeQuestion(const QDBusMessage& message, const QDBusConnection& connection, bool following) {
    if (question_) Answer();  // an older one, not expected: answered as it stands
    question_ = message;
    questionBus_ = connection;
    questionFollowing_ = following;
    if (following != reports_.follow.load()) {
      Answer();
      return;
    }
    if (!answerLater_) {
      answerLater_ = std::make_unique<QTimer>();
      answerLater_->setSingleShot(true);
      QObject::connect(answerLater_.get(), &QTimer::timeout, [this] {
        if (question_) Answer();
      });
    }
    answerLater_->start(kFollowAnswerMs);
  }

  void Answer() {
    if (answerLater_) answerLater_->stop();
    questionBus_->send(question_->createReply(QVariant(reports_.follow.load())));
    question_.reset();
    questionBus_.reset();
  }

  Reports& reports_;
  const QString kwin_;
  std::optional<QDBusMessage> question_;
  std::optional<QDBusConnection> questionBus_;
  bool questionFollowing_ = true;
  std::unique_ptr<QTimer> answerLater_;
};

// A name fit to stand in the script's text and in a plugin's name: a unique
// bus name is ':' and digits and dots, nothing to escape.
bool PlainName(const QString& name) {
  for (const QChar c : name) {
    if (!(c.isDigit() || c == QLatin1Char(':') || c == QLatin1Char('.'))) return false;
  }
  return !name.isEmpty();
}

bool WriteAll(int fd, const QByteArray& text) {
  qsizetype done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += wrote;
  }
  return true;
}

std::string ErrorOf(const QDBusMessage& reply) {
  return reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
}

class KWinPointer final : public ReportedPointer {
 public:
  KWinPointer() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)) {}

  ~KWinPointer() override {
    Unload();
    RemoveScriptFile();
    bus_.unregisterObject(kReportPath);
    if (taker_ && thread_.isRunning()) {
      QMetaObject::invokeMethod(taker_.get(), [taker = taker_.get()] { taker->Finish(); },
                                Qt::BlockingQueuedConnection);
    }
    thread_.quit();
    thread_.wait();
    taker_.reset();
    QDBusConnection::disconnectFromBus(kConnectionName);
  }

  bool Readable() const override { return reports_.have.load() && !reports_.gone.load(); }

  bool Read(int32_t& x, int32_t& y) const override {
    if (!Readable()) return false;
    const uint64_t packed = reports_.place.load();
    x = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
    y = static_cast<int32_t>(static_cast<uint32_t>(packed));
    return true;
  }

  uint64_t Count() const override { return reports_.count.load(); }

  void Hold(bool held) override {
    if (reports_.follow.exchange(!held) == !held || !taker_) return;
    QMetaObject::invokeMethod(taker_.get(), [taker = taker_.get()] { taker->FollowChanged(); }, Qt::QueuedConnection);
  }

  bool Open(std::string& whyNot) {
    if (!bus_.isConnected()) return false;  // the portal says so, if it is needed
    const QDBusReply<QString> owner = bus_.interface()->serviceOwner(kKWinService);
    if (!owner.isValid()) return false;  // not KDE
    const QString kwin = owner.value();
    const QString self = bus_.baseService();
    if (!PlainName(self) || !PlainName(kwin)) {
      whyNot = "the session bus gave an unexpected name";
      return false;
    }
    plugin_ = QStringLiteral("clickreplay-pointer-") + QString(self).remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!WriteScript(self, whyNot)) return false;

    taker_ = std::make_unique<ReportTaker>(reports_, kwin);
    thread_.setObjectName(QStringLiteral("clickreplay-kwin-pointer"));
    thread_.start();
    taker_->moveToThread(&thread_);
    if (!bus_.registerVirtualObject(kReportPath, taker_.get(), QDBusConnection::SingleNode)) {
      whyNot = "the program's object for KWin's reports cannot be put on the session bus";
      return false;
    }
    watcher_ = std::make_unique<QDBusServiceWatcher>(kKWinService, bus_, QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, [this] { reports_.gone = true; });

    const QDBusMessage loaded = CallKWin(kScriptingPath, kScriptingInterface, QStringLiteral("loadScript"),
                                         {QString::fromStdString(scriptPath_), plugin_});
    if (loaded.type() != QDBusMessage::ReplyMessage) {
      whyNot = "KWin's scripting service did not load its script (" + ErrorOf(loaded) + ")";
      return false;
    }
    const int id = loaded.arguments().size() == 1 ? loaded.arguments().front().toInt() : -1;
    if (id < 0) {
      whyNot = "KWin's scripting service refused its script";
      return false;
    }
    loaded_ = true;
    if (!Run(whyNot)) return false;
    {
      std::unique_lock lock(reports_.mutex);
      if (!reports_.first.wait_for(lock, kFirstReportWait, [this] { return reports_.have.load(); })) {
        whyNot = "KWin ran its script, but the script reported nothing";
        return false;
      }
    }
    // KWin has read it.
    RemoveScriptFile();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, watcher_.get(), [this] { Unload(); });
    return true;
  }

 private:
  // Into a folder of the user's own in the runtime folder, readable by the
  // user alone: KWin runs what it finds there.
  bool WriteScript(const QString& self, std::string& whyNot) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) {
      whyNot = "there is no runtime folder (XDG_RUNTIME_DIR) for its script";
      return false;
    }
    const uid_t uid = getuid();
    if (const auto refusal = FolderRefusal(runtime, uid)) {
      whyNot = "the runtime folder " + *refusal;
      return false;
    }
    const std::string folder = std::string(runtime) + "/clickreplay-kwin";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      whyNot = folder + " cannot be made (" + std::strerror(errno) + ")";
      return false;
    }
    if (const auto refusal = FolderRefusal(folder, uid)) {
      whyNot = *refusal;
      return false;
    }
    scriptPath_ = folder + "/pointer-" + std::to_string(getpid()) + ".js";
    // One left by an earlier process of the same id.
    unlink(scriptPath_.c_str());
    QByteArray text(kScript);
    text.replace("@SERVICE@", self.toUtf8())
        .replace("@PLUGIN@", plugin_.toUtf8())
        .replace("@PATH@", kReportPath.toUtf8())
        .replace("@INTERFACE@", kReportInterface.toUtf8())
        .replace("@METHOD@", kReportMethod.toUtf8())
        .replace("@FOLLOW@", kFollowMethod.toUtf8());
    const int fd = open(scriptPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      whyNot = scriptPath_ + " cannot be made (" + std::strerror(errno) + ")";
      scriptPath_.clear();
      return false;
    }
    const bool written = WriteAll(fd, text);
    if (close(fd) != 0 || !written) {
      whyNot = scriptPath_ + " cannot be written";
      return false;
    }
    return true;
  }

  // Through the scripting service's start(), which runs every script loaded
  // and not yet running, rather than the script's own run(): KWin numbers a
  // new script after the count of those loaded, so its number, and the
  // object path made of it, can be that of a script still loaded (seen on
  // 5.27: run() then reached the other script and this one never ran).
  bool Run(std::string& whyNot) {
    const QDBusMessage ran = CallKWin(kScriptingPath, kScriptingInterface, QStringLiteral("start"), {});
    if (ran.type() == QDBusMessage::ReplyMessage) return true;
    whyNot = "KWin did not run its script (" + ErrorOf(ran) + ")";
    return false;
  }

  QDBusMessage CallKWin(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments, int timeoutMs = kCallTimeoutMs) {
    QDBusMessage call = QDBusMessage::createMethodCall(kKWinService, path, interface, method);
    call.setArguments(arguments);
    return bus_.call(call, QDBus::Block, timeoutMs);
  }

  void Unload() {
    if (!std::exchange(loaded_, false) || reports_.gone.load()) return;
    CallKWin(kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"), {plugin_}, kUnloadTimeoutMs);
  }

  void RemoveScriptFile() {
    if (!scriptPath_.empty()) unlink(scriptPath_.c_str());
    scriptPath_.clear();
  }

  QDBusConnection bus_;
  QString plugin_;
  std::string scriptPath_;
  bool loaded_ = false;
  Reports reports_;
  QThread thread_;
  std::unique_ptr<ReportTaker> taker_;
  std::unique_ptr<QDBusServiceWatcher> watcher_;
};

}  // namespace

std::optional<int32_t> ReportedCoordinate(const QVariant& value) {
  bool ok = false;
  double number = 0;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
      number = static_cast<double>(value.toLongLong(&ok));
      break;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      number = static_cast<double>(value.toULongLong(&ok));
      break;
    case QMetaType::Double:
      number = std::floor(value.toDouble(&ok));
      break;
    default:
      return std::nullopt;
  }
  // Every int32 is exact in a double, and a larger 64-bit integer is still
  // larger after its rounding.
  if (!ok || !std::isfinite(number) || number < INT32_MIN || number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(number);
}

std::unique_ptr<ReportedPointer> FollowKWinPointer(std::string& whyNot) {
  whyNot.clear();
  auto pointer = std::make_unique<KWinPointer>();
  if (!pointer->Open(whyNot)) return nullptr;
  return pointer;
}
