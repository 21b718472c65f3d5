#include "platform/linux/window/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

namespace {

const QString kWho = QStringLiteral("clickreplay");
const QString kWhy = QStringLiteral("A scheduled run is waiting for its moment");
// A service that does not answer must not hold up the caller for long.
constexpr int kCallTimeoutMs = 3000;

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

}  // namespace

SleepInhibitor::~SleepInhibitor() { Set(false); }

void SleepInhibitor::Set(bool on) {
  std::lock_guard lock(mutex_);
  if (on == on_) return;
  on_ = on;
  if (on) {
    Acquire();
  } else {
    Release();
  }
}

void SleepInhibitor::Acquire() {
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    for (const QString& path : kScreenSaverPaths) {
      const QDBusMessage reply = Call(session, kScreenSaverService, path, kScreenSaverInterface,
                                      QStringLiteral("Inhibit"), {kWho, kWhy});
      if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        cookie_ = reply.arguments().first().toUInt();
        cookiePath_ = path;
        break;
      }
      // No such service at all: the other path will not have it either.
      if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) break;
    }
  }
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    const QDBusMessage reply =
        Call(system, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
             {QStringLiteral("idle:sleep"), kWho, kWhy, QStringLiteral("block")});
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
      logindLock_ = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    }
  }
}

void SleepInhibitor::Release() {
  if (cookie_) {
    Call(QDBusConnection::sessionBus(), kScreenSaverService, cookiePath_, kScreenSaverInterface,
         QStringLiteral("UnInhibit"), {*cookie_});
    cookie_.reset();
  }
  // Closing our copy of the descriptor ends logind's lock.
  logindLock_ = QDBusUnixFileDescriptor();
}
