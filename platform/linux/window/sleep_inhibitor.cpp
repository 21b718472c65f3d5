#include "platform/linux/window/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

const QString kWho = QStringLiteral("clickreplay");
const QString kWhy = QStringLiteral("A scheduled run is waiting for its moment");
// Only the hold's own thread waits, so a slow service is given long: an
// answer that comes late is still had, and given back if no longer wanted.
// (An answer later still is lost, and the service keeps its inhibitor until
// the process's bus connection closes.)
constexpr int kCallTimeoutMs = 25'000;

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// Desktops register the screen saver under one or both of these paths.
const QString kScreenSaverPaths[] = {QStringLiteral("/org/freedesktop/ScreenSaver"),
                                     QStringLiteral("/ScreenSaver")};

QDBusMessage Call(QDBusConnection bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

class ScreenSaverHold final : public Hold {
 public:
  bool Take() override {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return false;
    for (const QString& path : kScreenSaverPaths) {
      const QDBusMessage reply =
          Call(session, kScreenSaverService, path, kScreenSaverInterface, QStringLiteral("Inhibit"), {kWho, kWhy});
      if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        cookie_ = reply.arguments().first().toUInt();
        cookiePath_ = path;
        return true;
      }
      // No such service at all, or one that does not answer: the other path
      // will not do better.
      if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
          reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply")) {
        break;
      }
    }
    return false;
  }

  void Release() override {
    if (!cookie_) return;
    Call(QDBusConnection::sessionBus(), kScreenSaverService, cookiePath_, kScreenSaverInterface,
         QStringLiteral("UnInhibit"), {*cookie_});
    cookie_.reset();
  }

 private:
  // The screen saver's cookie, while it holds one for us, and the object
  // path that gave it, which takes it back.
  std::optional<uint32_t> cookie_;
  QString cookiePath_;
};

class LogindHold final : public Hold {
 public:
  bool Take() override {
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) return false;
    const QDBusMessage reply =
        Call(system, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
             {QStringLiteral("idle:sleep"), kWho, kWhy, QStringLiteral("block")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return false;
    lock_ = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    return lock_.isValid();
  }

  // Closing our copy of the descriptor ends logind's lock.
  void Release() override { lock_ = QDBusUnixFileDescriptor(); }

 private:
  // logind keeps the lock while this descriptor is open.
  QDBusUnixFileDescriptor lock_;
};

}  // namespace

SleepInhibitor::SleepInhibitor()
    : screenSaver_(std::make_unique<ScreenSaverHold>()), logind_(std::make_unique<LogindHold>()) {}

void SleepInhibitor::Set(bool on) {
  screenSaver_.Want(on);
  logind_.Want(on);
}

void SleepInhibitor::WaitFollowed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  screenSaver_.WaitFollowed(deadline);
  logind_.WaitFollowed(deadline);
}
