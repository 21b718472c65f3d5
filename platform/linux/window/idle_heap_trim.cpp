#include "platform/linux/window/idle_heap_trim.h"

#include <malloc.h>

#include <QMetaObject>

IdleHeapTrim::IdleHeapTrim(int idleMs) {
  idle_.setSingleShot(true);
  idle_.setInterval(idleMs);
  QObject::connect(&idle_, &QTimer::timeout, &home_, [this] { TrimIfIdle(); });
}

void IdleHeapTrim::WorkerStarted() { ++workers_; }

void IdleHeapTrim::WorkerEnded() {
  if (--workers_ != 0) return;
  QMetaObject::invokeMethod(&home_, [this] { idle_.start(); }, Qt::QueuedConnection);
}

void IdleHeapTrim::ScheduleRunning(bool running) {
  scheduleRunning_ = running;
  if (!running) idle_.start();
}

void IdleHeapTrim::TrimIfIdle() {
  // A worker may have started, or the schedule been armed, since.
  if (!Idle()) return;
  malloc_trim(0);
  ++trims_;
}
