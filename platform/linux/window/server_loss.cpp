#include "platform/linux/window/server_loss.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QString>
#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include <X11/Xlib.h>

namespace {

constexpr char kSentence[] = "clickreplay lost the connection to the X server.\n";

QtMessageHandler previousMessageHandler = nullptr;

std::function<void()> lastWords;
// Both touched on the user-interface thread only, but waited for by a worker.
std::atomic<bool> lastWordsSaid{false};
// Set once the sentence is on stderr. Whoever ends the process waits for it:
// the user-interface thread, told by Qt, can come second by microseconds while
// the worker that came first is still in its write, and an _exit then would
// end the program without a word.
std::atomic<bool> sentenceWritten{false};
constexpr int kSentenceWaitMs = 1000;

// Waits until flag is set or ms have passed.
void WaitFor(const std::atomic<bool>& flag, int ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (!flag && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool OnUiThread() { return QCoreApplication::instance() && QThread::currentThread() == qApp->thread(); }

void SayLastWords() {
  if (lastWords && !lastWordsSaid.load()) lastWords();
  lastWordsSaid = true;
}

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

void SetLastWordsOnLostServer(std::function<void()> words) { lastWords = std::move(words); }

void EndForLostServer() {
  static std::atomic<bool> ending{false};
  const bool first = !ending.exchange(true);
  if (first) {
    // No stdio: another thread may hold its lock.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kSentence, sizeof kSentence - 1);
    sentenceWritten = true;
  } else {
    WaitFor(sentenceWritten, kSentenceWaitMs);
  }
  // The user-interface thread says the last words itself, also when a worker
  // came first and waits for them: that worker's call may never get its turn.
  if (OnUiThread()) {
    SayLastWords();
    _exit(1);
  }
  if (!first) {
    for (;;) pause();
  }
  if (lastWords && QCoreApplication::instance()) {
    QMetaObject::invokeMethod(qApp, [] { SayLastWords(); }, Qt::QueuedConnection);
    WaitFor(lastWordsSaid, kLastWordsWaitMs);
  }
  _exit(1);
}

void EndOnLostServer() {
  // A write to the server's closed socket must fail and be reported, not
  // kill the process with a signal.
  signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(OnIoError);
  previousMessageHandler = qInstallMessageHandler(OnQtMessage);
}
