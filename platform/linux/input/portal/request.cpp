#include "platform/linux/input/portal/request.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <optional>
#include <utility>

#include "platform/linux/input/portal/bus.h"

namespace {

// One request waited for: receives its Response signal (a D-Bus signal needs
// a slot to arrive at), notices the portal leaving and the deadline passing,
// and hands the outcome on once. It deletes itself afterwards.
class PendingRequest : public QObject {
  Q_OBJECT
 public:
  PendingRequest(const QDBusConnection& bus, QString method, std::function<void(PortalResponse)> answered)
      : bus_(bus), method_(std::move(method)), answered_(std::move(answered)) {}

  bool Listen(const QString& path) {
    path_ = path;
    return bus_.connect(kPortalService, path_, kPortalRequest, QStringLiteral("Response"), this,
                        SLOT(Take(uint, QVariantMap)));
  }

  void Unlisten() {
    bus_.disconnect(kPortalService, path_, kPortalRequest, QStringLiteral("Response"), this,
                    SLOT(Take(uint, QVariantMap)));
  }

  void WaitUpTo(int timeoutMs) {
    watcher_ = new QDBusServiceWatcher(kPortalService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    QObject::connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this,
                     [this] { Fail("The desktop portal went away while clickreplay waited for its answer."); });
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, this, [this, timeoutMs] {
      // Withdrawn, so that no dialog stays behind that nobody waits for.
      bus_.send(QDBusMessage::createMethodCall(kPortalService, path_, kPortalRequest, QStringLiteral("Close")));
      Fail("The desktop portal did not answer clickreplay's " + method_.toStdString() + " within " +
           std::to_string(timeoutMs / 1000) + " s.");
    });
    deadline_.start(timeoutMs);
  }

  void Fail(std::string failure) {
    PortalResponse response;
    response.failure = std::move(failure);
    Finish(std::move(response));
  }

 public Q_SLOTS:
  void Take(uint code, const QVariantMap& results) {
    PortalResponse response;
    response.answered = true;
    response.code = code;
    response.results = results;
    Finish(std::move(response));
  }

 private:
  void Finish(PortalResponse response) {
    if (!answered_) return;
    Unlisten();
    deadline_.stop();
    if (watcher_) watcher_->disconnect(this);
    deleteLater();
    std::exchange(answered_, nullptr)(std::move(response));
  }

  QDBusConnection bus_;
  const QString method_;
  std::function<void(PortalResponse)> answered_;
  QString path_;
  QDBusServiceWatcher* watcher_ = nullptr;
  QTimer deadline_;
};

}  // namespace

void AskPortalLater(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
                    QVariantMap options, int timeoutMs, std::function<void(PortalResponse)> answered) {
  const QString token = NewPortalToken();
  options.insert(QStringLiteral("handle_token"), token);
  arguments.append(options);
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
  call.setArguments(arguments);
  auto* request = new PendingRequest(bus, method, std::move(answered));
  const QString predicted = PortalObjectPath(bus.baseService(), kPortalPath + QStringLiteral("/request"), token);
  if (!request->Listen(predicted)) {
    request->Fail("clickreplay could not listen for the desktop portal's answers.");
    return;
  }
  // Answered at once, with the request's path; the Response comes later.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
    request->Fail("The desktop portal refused clickreplay's " + method.toStdString() + " (" +
                  (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()).toStdString() + ").");
    return;
  }
  // A portal older than the predicted paths names a request of its own.
  const QString given = reply.arguments().front().value<QDBusObjectPath>().path();
  if (!given.isEmpty() && given != predicted) {
    request->Unlisten();
    request->Listen(given);
  }
  request->WaitUpTo(timeoutMs);
}

PortalResponse AskPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                         QVariantList arguments, QVariantMap options, int timeoutMs) {
  QEventLoop loop;
  std::optional<PortalResponse> outcome;
  AskPortalLater(bus, interface, method, std::move(arguments), std::move(options), timeoutMs,
                 [&](PortalResponse response) {
                   outcome = std::move(response);
                   loop.quit();
                 });
  if (!outcome) loop.exec();
  return std::move(*outcome);
}

#include "request.moc"
