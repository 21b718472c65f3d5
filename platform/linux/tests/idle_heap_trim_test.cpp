// The heap is trimmed only once nothing could be clicking: no worker alive
// and no schedule armed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <cstdlib>

#include "platform/linux/window/idle_heap_trim.h"

namespace {

constexpr int kIdleMs = 5;

// Handles events for a while: long enough for the idle timer to have fired
// several times over, or until trims have been counted.
int PumpUntilTrims(const IdleHeapTrim& trim, int trims, int ms) {
  QDeadlineTimer patience(ms);
  while (trim.Trims() < trims && !patience.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return trim.Trims();
}

TEST(IdleHeapTrim, WaitsForTheLastWorkerAndAnUnarmedSchedule) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "linux_program_tests";
  static char* argv[] = {name, nullptr};
  // The binary's window tests want widgets: the application is made as theirs is.
  if (!qApp) new QApplication(argc, argv);

  IdleHeapTrim trim(kIdleMs);
  trim.WorkerStarted();
  trim.WorkerStarted();
  // A disarming while two runs go on: not idle yet.
  trim.ScheduleRunning(false);
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0);
  trim.WorkerEnded();
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "one run still going";
  // The last run ends, but a schedule was armed meanwhile.
  trim.ScheduleRunning(true);
  trim.WorkerEnded();
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "a schedule is armed";
  // Its last stretch starts before its timer stops, and the timer is
  // disarmed before that worker ends.
  trim.WorkerStarted();
  trim.ScheduleRunning(false);
  EXPECT_EQ(PumpUntilTrims(trim, 1, 10 * kIdleMs), 0) << "the schedule's run is going";
  trim.WorkerEnded();
  EXPECT_EQ(PumpUntilTrims(trim, 1, 2000), 1);
  // Going idle again trims again.
  trim.WorkerStarted();
  trim.WorkerEnded();
  EXPECT_EQ(PumpUntilTrims(trim, 2, 2000), 2);
}

}  // namespace
