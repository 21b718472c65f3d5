// Where the desktop portal lives on the session bus, and the small questions
// asked of it directly (its interfaces' properties).
#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
inline const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
inline const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
inline const QString kPortalSession = QStringLiteral("org.freedesktop.portal.Session");

// How long a call that the portal answers at once may take.
constexpr int kPortalCallTimeoutMs = 10000;

// An unsigned property of one of the portal's interfaces; none with the D-Bus
// error's name in errorName when it cannot be read.
std::optional<uint32_t> PortalProperty(QDBusConnection& bus, const QString& interface, const QString& name,
                                       QString& errorName);

// A token for handle_token and session_handle_token, unique in this process
// and unlikely to meet another program's (it holds the process id).
QString NewPortalToken();

// The object path the portal gives what this connection made with token:
// PREFIX/SENDER/TOKEN, SENDER being the connection's unique name without the
// ':' and with '_' for each '.'.
QString PortalObjectPath(const QDBusConnection& bus, const QString& prefix, const QString& token);
// Where the portal puts the session this connection makes with token.
QString PortalSessionPath(const QDBusConnection& bus, const QString& token);
