// A call of the desktop portal that answers through a Request object: the
// call itself returns at once, and the result comes later in the request's
// Response signal (for Start, once the user has answered the dialog).
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <string>

struct PortalResponse {
  // Whether a Response came; when not, failure says why (the call failed,
  // the portal went away, or it did not answer in time).
  bool answered = false;
  std::string failure;
  // 0 granted, 1 cancelled by the user, 2 refused or failed otherwise.
  uint32_t code = 2;
  QVariantMap results;
};

// Calls the portal's interface.method with arguments, then options (to which
// the request's handle_token is added), and waits up to timeoutMs for its
// Response in a local event loop (the application's must exist). The answer
// is listened for at the request's predicted path before the call goes out,
// so it cannot slip past.
PortalResponse AskPortal(QDBusConnection& bus, const QString& interface, const QString& method,
                         QVariantList arguments, QVariantMap options, int timeoutMs);

// The same without waiting, for a question the user may take minutes over
// while the program works on: answered is called once, from this thread's
// event loop (or at once, where the call itself failed).
void AskPortalLater(QDBusConnection& bus, const QString& interface, const QString& method, QVariantList arguments,
                    QVariantMap options, int timeoutMs, std::function<void(PortalResponse)> answered);
