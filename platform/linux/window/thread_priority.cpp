#include "platform/linux/window/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <cstdint>

namespace {

// High enough to come before ordinary real-time helpers, low enough to leave
// the kernel's own threads and audio servers ahead.
constexpr int kWantedPriority = 10;
// The question goes out while the moment approaches; a service that is slow
// to answer must not make the run late. Failing means waiting unraised.
constexpr int kRealtimeKitTimeoutMs = 10;

const QString kRealtimeKitService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kRealtimeKitPath = QStringLiteral("/org/freedesktop/RealtimeKit1");

struct SavedPolicy {
  bool raised = false;
  int policy = SCHED_OTHER;
  sched_param param{};
};
thread_local SavedPolicy saved;

bool TryFifo() {
  int priority = kWantedPriority;
  rlimit limit{};
  // Below the limit when it is set lower; with a limit of 0 only privileges
  // permit it, and the kernel is the one to say.
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0) {
    priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
  }
  const sched_param param{priority};
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// A property of RealtimeKit as an integer; fallback when it cannot be read.
int64_t RealtimeKitProperty(QDBusConnection& bus, const QString& name, int64_t fallback) {
  QDBusMessage message = QDBusMessage::createMethodCall(kRealtimeKitService, kRealtimeKitPath,
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
  message.setArguments({kRealtimeKitService, name});
  const QDBusMessage reply = bus.call(message, QDBus::Block, kRealtimeKitTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return fallback;
  bool ok = false;
  const int64_t value = reply.arguments().first().value<QDBusVariant>().variant().toLongLong(&ok);
  return ok ? value : fallback;
}

bool AskRealtimeKit() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return false;
  const int64_t maxPriority = RealtimeKitProperty(bus, QStringLiteral("MaxRealtimePriority"), -1);
  if (maxPriority < 1) return false;  // no service, or it grants nothing
  // The service grants real-time only to processes that bound the processor
  // time a real-time thread may take without blocking; this thread blocks or
  // drops back within milliseconds, far below any such bound.
  const int64_t maxRtTimeUs = RealtimeKitProperty(bus, QStringLiteral("RTTimeUSecMax"), 200'000);
  rlimit rtTime{};
  if (getrlimit(RLIMIT_RTTIME, &rtTime) != 0) return false;
  if (rtTime.rlim_max == RLIM_INFINITY || rtTime.rlim_max > static_cast<rlim_t>(maxRtTimeUs)) {
    const rlimit bounded{static_cast<rlim_t>(maxRtTimeUs), static_cast<rlim_t>(maxRtTimeUs)};
    if (setrlimit(RLIMIT_RTTIME, &bounded) != 0) return false;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(kRealtimeKitService, kRealtimeKitPath, kRealtimeKitService,
                                                        QStringLiteral("MakeThreadRealtime"));
  message.setArguments({QVariant::fromValue(static_cast<qulonglong>(gettid())),
                        QVariant::fromValue(static_cast<uint>(std::min<int64_t>(kWantedPriority, maxPriority)))});
  return bus.call(message, QDBus::Block, kRealtimeKitTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace

bool RaiseCallingThreadPriority() {
  if (saved.raised) return true;
  SavedPolicy before;
  if (pthread_getschedparam(pthread_self(), &before.policy, &before.param) != 0) return false;
  if (before.policy == SCHED_FIFO || before.policy == SCHED_RR) return false;
  if (!TryFifo() && !AskRealtimeKit()) return false;
  before.raised = true;
  saved = before;
  return true;
}

void RestoreCallingThreadPriority() {
  if (!saved.raised) return;
  saved.raised = false;
  // Leaving a real-time policy is always permitted; should it fail all the
  // same, the thread ends after its run and takes the priority with it.
  pthread_setschedparam(pthread_self(), saved.policy, &saved.param);
}
