// The RemoteDesktop session with the screen casts of every monitor, created
// and started through the desktop portal; starting it asks the user.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/input/portal/streams.h"

// Device types of SelectDevices and Start's `devices`.
constexpr uint32_t kPortalKeyboard = 1;
constexpr uint32_t kPortalPointer = 2;
// The cursor mode that reports the pointer beside each stream's pictures.
constexpr uint32_t kPortalCursorMetadata = 4;

struct PortalSessionRequest {
  // The RemoteDesktop interface's version: from 2 the session may persist.
  uint32_t version = 1;
  // What ScreenCast's AvailableCursorModes offers (bit 4: metadata).
  uint32_t cursorModes = 0;
  // The session's handle token (session_handle_token).
  QString sessionToken;
  // A token from an earlier start (version 2 and later), or empty.
  QString restoreToken;
};

struct PortalSession {
  QString handle;
  uint32_t devices = 0;
  std::vector<PortalStream> streams;
  // Where the portal gave one, the token for the next start.
  QString restoreToken;
};

// Creates the session, selects pointer and keyboard and every monitor, and
// starts it, waiting for the user's answer in a local event loop. None with
// one sentence in whyNot when the user cancelled, the desktop refused, or the
// portal failed or went away.
std::optional<PortalSession> StartPortalSession(QDBusConnection& bus, const PortalSessionRequest& request,
                                                std::string& whyNot);
