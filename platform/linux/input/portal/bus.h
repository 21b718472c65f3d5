// Where the desktop portal lives on the session bus, and the small questions
// asked of it directly (its interfaces' properties).
#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// Plain strings, as both QtDBus and libdbus connections use them.
constexpr char kPortalService[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
constexpr char kPortalRequest[] = "org.freedesktop.portal.Request";
constexpr char kPortalSession[] = "org.freedesktop.portal.Session";

// How long a call that the portal answers at once may take.
constexpr int kPortalCallTimeoutMs = 10000;

// An unsigned property of one of the portal's interfaces; none with the D-Bus
// error's name in errorName when it cannot be read.
std::optional<uint32_t> PortalProperty(QDBusConnection& bus, const QString& interface, const QString& name,
                                       QString& errorName);

// A token for handle_token and session_handle_token, unique in this process
// and unlikely to meet another program's (it holds the process id).
QString NewPortalToken();

// The object path the portal gives what the connection with the unique name
// sender made with token: PREFIX/SENDER/TOKEN, SENDER being the unique name
// without the ':' and with '_' for each '.'.
QString PortalObjectPath(const QString& sender, const QString& prefix, const QString& token);
// Where the portal puts the session that connection makes with token.
QString PortalSessionPath(const QString& sender, const QString& token);
