#include "platform/linux/window/idle_heap_trim.h"

#include <malloc.h>

#include <QMetaObject>

namespace {

// Whether the calling thread is a worker, and whether it has clicked.
enum class WorkerState { kNotWorker, kWorker, kClicking };
thread_local WorkerState workerState = WorkerState::kNotWorker;

}  // namespace

IdleHeapTrim::IdleHeapTrim(int idleMs) {
  idle_.setSingleShot(true);
  idle_.setInterval(idleMs);
  QObject::connect(&idle_, &QTimer::timeout, &home_, [this] { TrimIfIdle(); });
}

void IdleHeapTrim::RunWorker(const std::function<void()>& routine) {
  workerState = WorkerState::kWorker;
  routine();
  if (workerState != WorkerState::kClicking) return;
  workerState = WorkerState::kWorker;
  if (--clickingWorkers_ == 0) {
    QMetaObject::invokeMethod(&home_, [this] { idle_.start(); }, Qt::QueuedConnection);
  }
}

void IdleHeapTrim::Clicking() {
  if (workerState != WorkerState::kWorker) return;
  workerState = WorkerState::kClicking;
  ++clickingWorkers_;
}

void IdleHeapTrim::ScheduleRunning(bool running) {
  scheduleRunning_ = running;
  if (!running) idle_.start();
}

void IdleHeapTrim::TrimIfIdle() {
  // A worker may have clicked, or the schedule been armed, since.
  if (!Idle()) return;
  malloc_trim(0);
  ++trims_;
}
