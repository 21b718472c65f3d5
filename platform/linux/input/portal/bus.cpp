#include "platform/linux/input/portal/bus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>
#include <atomic>
#include <unistd.h>

std::optional<uint32_t> PortalProperty(QDBusConnection& bus, const QString& interface, const QString& name,
                                       QString& errorName) {
  QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << interface << name;
  // Long enough for the bus to start the portal on this first question.
  const QDBusMessage reply = bus.call(get, QDBus::Block, 30000);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    errorName = reply.errorName();
    return std::nullopt;
  }
  const QVariant value =
      reply.arguments().size() == 1 ? reply.arguments().front().value<QDBusVariant>().variant() : QVariant();
  bool isNumber = false;
  const uint32_t number = value.toUInt(&isNumber);
  if (!isNumber) {
    errorName = QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature");
    return std::nullopt;
  }
  return number;
}

QString NewPortalToken() {
  static std::atomic<unsigned> next{0};
  return QStringLiteral("clickreplay_%1_%2").arg(getpid()).arg(++next);
}

QString PortalObjectPath(const QString& uniqueName, const QString& prefix, const QString& token) {
  QString sender = uniqueName;
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return prefix + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

QString PortalSessionPath(const QString& sender, const QString& token) {
  return PortalObjectPath(sender, kPortalPath + QStringLiteral("/session"), token);
}
