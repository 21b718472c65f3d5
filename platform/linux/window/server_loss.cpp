#include "platform/linux/window/server_loss.h"

#include <signal.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

#include <X11/Xlib.h>

namespace {

constexpr char kSentence[] = "clickreplay lost the connection to the X server.\n";

QtMessageHandler previousMessageHandler = nullptr;

// Xlib calls this on any of the process's connections when the server has
// gone; it must not return (Xlib would call exit, from this thread, while
// others run).
int OnIoError(Display*) { EndForLostServer(); }

// Qt's own connection: Qt says so in a warning and would then call exit on
// the user-interface thread while workers still use the server.
void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("The X11 connection broke"))) EndForLostServer();
  if (previousMessageHandler) {
    previousMessageHandler(type, context, message);
  } else {
    // Qt's own output, as it would have written it without this handler.
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
  }
}

}  // namespace

void EndForLostServer() {
  static std::atomic<bool> ending{false};
  if (!ending.exchange(true)) {
    // No stdio: another thread may hold its lock, and the heap may be in use.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSentence, sizeof kSentence - 1);
    _exit(1);
  }
  for (;;) pause();
}

void EndOnLostServer() {
  // A write to the server's closed socket must fail and be reported, not
  // kill the process with a signal.
  signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(OnIoError);
  previousMessageHandler = qInstallMessageHandler(OnQtMessage);
}
