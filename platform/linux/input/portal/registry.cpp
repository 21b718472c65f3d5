#include "platform/linux/input/portal/registry.h"

#include <QDBusMessage>
#include <QVariantMap>

#include "platform/linux/input/portal/bus.h"
#include "platform/linux/input/portal/values.h"

namespace {

constexpr char kRegistry[] = "org.freedesktop.host.portal.Registry";

// Long enough for the bus to start the portal, as this is the first call.
constexpr int kRegisterTimeoutMs = 30000;

// What the bus or a portal without the registry answers.
bool MeansAbsent(const std::string& error) {
  for (const char* absent : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                             "org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownInterface",
                             "org.freedesktop.DBus.Error.UnknownObject"}) {
    if (error == absent) return true;
  }
  return false;
}

// What a Register that failed with the error errorName means.
PortalRegistration Refused(const std::string& errorName, const std::string& errorMessage, std::string& whyNot) {
  if (MeansAbsent(errorName)) return PortalRegistration::kAbsent;
  whyNot = "the desktop portal refused its application id " + kApplicationId.toStdString() + " (" + errorName +
           ": " + errorMessage + ")";
  return PortalRegistration::kFailed;
}

}  // namespace

PortalRegistration RegisterWithPortal(QDBusConnection& bus, std::string& whyNot) {
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kRegistry, QStringLiteral("Register"));
  call.setArguments({kApplicationId, QVariantMap()});
  const QDBusMessage reply = bus.call(call, QDBus::Block, kRegisterTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return PortalRegistration::kRegistered;
  return Refused(reply.errorName().toStdString(), reply.errorMessage().toStdString(), whyNot);
}

PortalRegistration RegisterWithPortal(PortalConnection& bus, std::string& whyNot) {
  Message call = PortalCall(kRegistry, "Register");
  const std::string id = kApplicationId.toStdString();
  const char* text = id.c_str();
  DBusMessageIter arguments;
  if (call) dbus_message_iter_init_append(call.get(), &arguments);
  if (!call || !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &text) || !AppendOptions(&arguments, {})) {
    call.reset();
  }
  const Reply reply = bus.Call(call, kRegisterTimeoutMs);
  if (reply) return PortalRegistration::kRegistered;
  return Refused(reply.errorName, reply.errorMessage, whyNot);
}
