// The program's application id, told to the desktop portal's host registry.
// A program that is not sandboxed has no id the portal can see for itself;
// without one, desktops that key their approvals by application (GNOME 48's
// GlobalShortcuts among them) discard its requests. The portal accepts the
// id only as the first thing a connection asks of it.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <string>

#include "platform/linux/input/portal/connection.h"

inline const QString kApplicationId = QStringLiteral("org.clickreplay.ClickReplay");

enum class PortalRegistration {
  kRegistered,
  // The portal has no registry (older than 1.19) or there is no portal at
  // all: nothing to do, and nothing to say.
  kAbsent,
  // The registry refused or did not answer; whyNot says why, as a phrase to
  // follow a colon.
  kFailed,
};

// Registers the application id on bus's connection. Call it before any other
// call to the portal on that connection: the portal refuses it after one.
PortalRegistration RegisterWithPortal(QDBusConnection& bus, std::string& whyNot);
PortalRegistration RegisterWithPortal(PortalConnection& bus, std::string& whyNot);
