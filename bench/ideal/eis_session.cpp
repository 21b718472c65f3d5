// The portal's side of the libei ideal clicker, through QtDBus (what the
// Debian 13 root has): done once, long before any moment.
#include "eis_session.h"

#include <fcntl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemote = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
constexpr int kCallTimeoutMs = 20000;
constexpr int kApprovalTimeoutMs = 120000;  // a harness that answers a dialog takes its time
constexpr uint kPointer = 2;  // the portal's device type
constexpr uint kMonitor = 1;  // the screen cast's source type
constexpr uint kRefused = 2;  // KDE's backend while it is still finding KWin's protocols

// A portal request's Response, caught by the path the portal will use.
class Response : public QObject {
  Q_OBJECT
 public:
  uint code = 99;
  QVariantMap results;
  QEventLoop loop;
 public Q_SLOTS:
  void answered(uint c, const QVariantMap &r) {
    code = c;
    results = r;
    loop.quit();
  }
};

int counter = 0;

// Calls a method answered through a Request object; the response code
// (99 where none came in time) with its results.
uint Request(QDBusConnection &bus, const QString &method, QVariantList arguments, QVariantMap options,
             QVariantMap &results, QString &error, const QString &interface = kRemote) {
  const QString token = QStringLiteral("ideal%1").arg(++counter);
  const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_')), token);
  Response response;
  if (!bus.connect(kPortal, handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"),
                   &response, SLOT(answered(uint, QVariantMap)))) {
    error = method + QStringLiteral(": cannot listen for its answer");
    return 99;
  }
  options.insert(QStringLiteral("handle_token"), token);
  if (method == QLatin1String("CreateSession")) options.insert(QStringLiteral("session_handle_token"), token);
  arguments.append(options);
  QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, interface, method);
  call.setArguments(arguments);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    error = method + QStringLiteral(": ") + reply.errorMessage();
    return 99;
  }
  if (response.code == 99) {
    QTimer::singleShot(kApprovalTimeoutMs, &response.loop, &QEventLoop::quit);
    response.loop.exec();
  }
  if (response.code == 99) error = method + QStringLiteral(": no answer");
  results = response.results;
  return response.code;
}

// CreateSession, SelectDevices, with screens SelectSources (every monitor),
// Start: the response code; the session's path.
uint StartSession(QDBusConnection &bus, bool withScreens, QString &session, QString &error) {
  QVariantMap results;
  uint code = Request(bus, QStringLiteral("CreateSession"), {}, {}, results, error);
  if (code != 0) return code;
  session = results.value(QStringLiteral("session_handle")).toString();
  const QVariant path = QVariant::fromValue(QDBusObjectPath(session));
  code = Request(bus, QStringLiteral("SelectDevices"), {path}, {{QStringLiteral("types"), kPointer}}, results, error);
  if (code != 0) return code;
  if (withScreens) {
    code = Request(bus, QStringLiteral("SelectSources"), {path},
                   {{QStringLiteral("types"), kMonitor}, {QStringLiteral("multiple"), true}}, results, error, kCast);
    if (code != 0) return code;
  }
  code = Request(bus, QStringLiteral("Start"), {path, QString()}, {}, results, error);
  if (code == 0 && !(results.value(QStringLiteral("devices")).toUInt() & kPointer)) {
    error = QStringLiteral("the portal did not grant the pointer");
    return 99;
  }
  return code;
}

}  // namespace

int IdealEisSocket(int withScreens, char *whyNot, size_t size) {
  static int argc = 1;
  static char name[] = "ideal_libei";
  static char *argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  QString error, session;
  if (!bus.isConnected()) error = QStringLiteral("no session bus");
  QElapsedTimer since;
  since.start();
  uint code = error.isEmpty() ? StartSession(bus, withScreens != 0, session, error) : 99;
  while (code == kRefused && since.elapsed() < kCallTimeoutMs) {
    QThread::msleep(250);
    code = StartSession(bus, withScreens != 0, session, error);
  }
  int fd = -1;
  if (code != 0 && error.isEmpty()) error = QStringLiteral("the portal refused the session (%1)").arg(code);
  if (code == 0) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPath, kRemote, QStringLiteral("ConnectToEIS"));
    call.setArguments({QVariant::fromValue(QDBusObjectPath(session)), QVariantMap()});
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    const QDBusUnixFileDescriptor socket = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
                                               ? reply.arguments().front().value<QDBusUnixFileDescriptor>()
                                               : QDBusUnixFileDescriptor();
    // The reply's descriptor closes with it: ours is a copy.
    if (!socket.isValid())
      error = QStringLiteral("ConnectToEIS gave no socket (%1)").arg(reply.errorMessage());
    else if ((fd = fcntl(socket.fileDescriptor(), F_DUPFD_CLOEXEC, 0)) < 0)
      error = QStringLiteral("the socket could not be kept");
  }
  if (fd < 0) snprintf(whyNot, size, "%s", error.toUtf8().constData());
  return fd;
}

#include "eis_session.moc"
