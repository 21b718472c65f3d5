#include "platform/linux/input/portal/request.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include "platform/linux/input/portal/bus.h"

namespace {

// Receives the Response signal (a D-Bus signal needs a slot to arrive at).
class ResponseCatcher : public QObject {
  Q_OBJECT
 public:
  explicit ResponseCatcher(QEventLoop& loop) : loop_(loop) {}
  bool answered = false;
  uint32_t code = 2;
  QVariantMap results;

 public Q_SLOTS:
  void Take(uint response, const QVariantMap& values) {
    if (answered) return;
    answered = true;
    code = response;
    results = values;
    loop_.quit();
  }

 private:
  QEventLoop& loop_;
};

bool Listen(QDBusConnection& bus, const QString& path, ResponseCatcher& catcher) {
  return bus.connect(kPortalService, path, kPortalRequest, QStringLiteral("Response"), &catcher,
                     SLOT(Take(uint, QVariantMap)));
}

void Unlisten(QDBusConnection& bus, const QString& path, ResponseCatcher& catcher) {
  bus.disconnect(kPortalService, path, kPortalRequest, QStringLiteral("Response"), &catcher,
                 SLOT(Take(uint, QVariantMap)));
}

}  // namespace

PortalResponse AskPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                         QVariantList arguments, QVariantMap options, int timeoutMs) {
  const QString token = NewPortalToken();
  options.insert(QStringLiteral("handle_token"), token);
  arguments.append(options);
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
  call.setArguments(arguments);
  PortalResponse response;
  QEventLoop loop;
  ResponseCatcher catcher(loop);
  QString path = PortalObjectPath(bus, kPortalPath + QStringLiteral("/request"), token);
  if (!Listen(bus, path, catcher)) {
    response.failure = "clickreplay could not listen for the desktop portal's answers.";
    return response;
  }
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    Unlisten(bus, path, catcher);
    response.failure = "The desktop portal refused clickreplay's " + call.member().toStdString() + " (" +
                       (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()).toStdString() +
                       ").";
    return response;
  }
  // A portal older than the predicted paths names a request of its own.
  const QString given = reply.arguments().front().value<QDBusObjectPath>().path();
  if (!given.isEmpty() && given != path) {
    Unlisten(bus, path, catcher);
    path = given;
    Listen(bus, path, catcher);
  }
  bool portalGone = false;
  QDBusServiceWatcher watcher(kPortalService, bus, QDBusServiceWatcher::WatchForUnregistration);
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, [&] {
    portalGone = true;
    loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  deadline.start(timeoutMs);
  if (!catcher.answered) loop.exec();
  Unlisten(bus, path, catcher);
  if (catcher.answered) {
    response.answered = true;
    response.code = catcher.code;
    response.results = catcher.results;
  } else if (portalGone) {
    response.failure = "The desktop portal went away while clickreplay waited for its answer.";
  } else {
    // Withdrawn, so that no dialog stays behind that nobody waits for.
    bus.send(QDBusMessage::createMethodCall(kPortalService, path, kPortalRequest, QStringLiteral("Close")));
    response.failure = "The desktop portal did not answer clickreplay's " + call.member().toStdString() +
                       " within " + std::to_string(timeoutMs / 1000) + " s.";
  }
  return response;
}

#include "request.moc"
