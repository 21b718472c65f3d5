#include "platform/linux/input/portal/registry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include "platform/linux/input/portal/bus.h"

namespace {

const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");

// Long enough for the bus to start the portal, as this is the first call.
constexpr int kRegisterTimeoutMs = 30000;

// What the bus or a portal without the registry answers.
bool MeansAbsent(const QString& error) {
  for (const char* absent : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownInterface",
                             "org.freedesktop.DBus.Error.UnknownObject"}) {
    if (error == QLatin1String(absent)) return true;
  }
  return false;
}

}  // namespace

PortalRegistration RegisterWithPortal(QDBusConnection& bus, std::string& whyNot) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRegistry, QStringLiteral("Register"));
  call.setArguments({kApplicationId, QVariantMap()});
  const QDBusMessage reply = bus.call(call, QDBus::Block, kRegisterTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return PortalRegistration::kRegistered;
  if (MeansAbsent(reply.errorName())) return PortalRegistration::kAbsent;
  whyNot = "the desktop portal refused its application id " + kApplicationId.toStdString() + " (" +
           reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString() + ")";
  return PortalRegistration::kFailed;
}
