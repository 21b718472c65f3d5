// The RemoteDesktop session with the screen casts of every monitor, created
// and started through the desktop portal; starting it asks the user.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/input/portal/connection.h"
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
  std::string sessionToken;
  // A token from an earlier start (version 2 and later), or empty.
  std::string restoreToken;
  // A stream for each monitor, or one over the whole desktop.
  bool eachMonitor = true;
  // Whether to ask for the monitors' screen casts at all: a session that
  // clicks through libei finds the monitors in its pointer's regions.
  bool screens = true;
};

struct PortalSession {
  std::string handle;
  uint32_t devices = 0;
  // None where no screens were asked for.
  std::vector<PortalStream> streams;
  // The streams' mapping ids (version 2), by node: what ties a stream to a
  // region of a libei pointer.
  std::map<uint32_t, std::string> mappingIds;
  // Where the portal gave one, the token for the next start.
  std::string restoreToken;
};

enum class PortalStart {
  kStarted,
  // Cancelled, refused, or the portal failed or went away; whyNot says so.
  kFailed,
  // Start was refused at once, as KDE's portal does while its backend
  // starts: worth asking again shortly. whyNot says what a refusal says.
  kBusy,
  // Several streams came without their places (KDE Plasma 5.27): ask again
  // for one stream over the whole desktop.
  kUnplaced,
};

// Creates the session, selects pointer and keyboard and the monitors (where
// asked for), and starts it, waiting for the user's answer in a local event
// loop. Anything but kStarted leaves no session open.
PortalStart StartPortalSession(PortalConnection& bus, const PortalSessionRequest& request, PortalSession& session,
                               std::string& whyNot);
