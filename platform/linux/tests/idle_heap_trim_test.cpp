// The heap is trimmed only once nothing could be clicking: no worker that has
// clicked or readied itself to, and no schedule armed. Workers that never
// click (the pointer's tracker lives as long as the program) do not hold it
// off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <future>
#include <thread>

#include "platform/linux/tests/offscreen_application.h"
#include "platform/linux/window/idle_heap_trim.h"

namespace {

constexpr int kIdleMs = 5;

// A worker run as the desktop runs them, which goes on until told to end.
class Worker {
 public:
  Worker(IdleHeapTrim& trim, bool clicks) {
    std::future<void> started = started_.get_future();
    std::shared_future<void> released = release_.get_future().share();
    thread_ = std::thread([this, &trim, clicks, released] {
      trim.RunWorker([&] {
        if (clicks) trim.Clicking();
        started_.set_value();
        released.wait();
      });
    });
    started.wait();
  }
  ~Worker() { End(); }
  void End() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<void> started_;
  std::promise<void> release_;
  std::thread thread_;
};

// Handles events until trims have been counted or the time is up (long
// enough, where none is expected, for the idle timer to have fired several
// times over).
int PumpUntilTrims(const IdleHeapTrim& trim, int trims, int ms) {
  QDeadlineTimer patience(ms);
  while (trim.Trims() < trims && !patience.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return trim.Trims();
}

TEST(IdleHeapTrim, WaitsUntilNoWorkerClicksAndNoScheduleIsArmed) {
  EnsureOffscreenApplication();

  IdleHeapTrim trim(kIdleMs);
  Worker tracker(trim, false);
  // The window's thread is no worker: what it says is not counted.
  trim.Clicking();
  Worker run(trim, true);
  Worker second(trim, true);
  // A disarming while two runs go on.
  trim.ScheduleRunning(false);
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "two runs going";
  second.End();
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "one run still going";
  // The last run ends, but a schedule was armed meanwhile.
  trim.ScheduleRunning(true);
  run.End();
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "a schedule is armed";
  {
    // Its last stretch readies itself before the timer stops, and ends after.
    Worker lastStretch(trim, true);
    trim.ScheduleRunning(false);
    EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "the schedule's run is going";
  }
  EXPECT_EQ(PumpUntilTrims(trim, 1, 2000), 1) << "idle but for the tracker";
  // Going idle again trims again.
  trim.ScheduleRunning(false);
  EXPECT_EQ(PumpUntilTrims(trim, 2, 2000), 2);
}

}  // namespace
