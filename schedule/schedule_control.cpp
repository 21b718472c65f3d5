#include "schedule/schedule_control.h"

#include "app/process_state.h"
#include "runner/runtime_error.h"
#include "runner/script_runner.h"
#include "schedule/clock_reference.h"
#include "schedule/countdown.h"
#include "schedule/last_stretch.h"
#include "schedule/timestamps.h"

namespace {

// Now by the clock the schedule fires by: the local clock, corrected by a
// time server when one is in use. The correction is rounded down, so this is
// never ahead of that clock.
int64_t NowTimestamp(DesktopServices& desktop) {
  return TextToInt64(CurrentTimestampText(desktop)) + ScheduleClockCorrectionMs();
}

// A run handed to a precise wait carries the generation it was handed over
// with; a newer one makes it give up. So arming again, starting a run or
// handing over again cancels any wait still pending: one arming never runs the
// list twice, even when a new arming's tick comes while an old wait sleeps.
uint32_t CancelPendingHandOver() { return ++ScheduleGeneration; }

void StartRunOnNewThread(DesktopServices& desktop) {
  desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { StartScriptRun(desktop); }); });
}

// The last stretch before the moment, on a worker: sleeps until the absolute
// wall-clock moment instead of waiting for the next tick, and never starts
// the run before it. A disarm meanwhile cancels it.
void FireAtMoment(DesktopServices& desktop, int64_t fireAt, uint32_t generation) {
  // The list is read before the wait, and the run goes on this thread: the
  // first click then follows the wake-up without a thread start or a round
  // trip through a possibly busy user-interface thread.
  const Text list = desktop.GetControlText(Control::编辑框3);
  for (;;) {
    if (ScheduleGeneration != generation) return;
    if (NowTimestamp(desktop) >= fireAt) break;
    // The local moment at which the corrected clock reaches fireAt.
    desktop.SleepUntilLocalTime(LocalTimeOfTimestamp(fireAt - ScheduleClockCorrectionMs()));
  }
  if (ScheduleGeneration == generation) RunList(desktop, list);
}

}  // namespace

void StartArming(DesktopServices& desktop) {
  desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { ArmSchedule(desktop); }); });
}

void ArmSchedule(DesktopServices& desktop) {
  // The advance is stored before the timer starts: a tick that came in
  // between would otherwise use the previous arming's advance and could start
  // the run before the moment the user has just set.
  ScheduleAdvanceMs = TextToInt(desktop.GetControlText(Control::提前1));
  // The new arming replaces a run handed over by the previous one; its own
  // ticks hand over again in time for the moment.
  CancelPendingHandOver();
  // Before the timer: a first tick that fires at once releases it again.
  desktop.SetStayAwake(true);
  desktop.SetTimerPeriod(Control::定时下单, kScheduleTickMs);
  if (ClockReference* reference = CurrentClockReference()) reference->OnArmed();
}

void ScheduleTick(DesktopServices& desktop) {
  if (ClockReference* reference = CurrentClockReference()) reference->OnArmedTick();
  const DateTimeValue picked = desktop.GetPickerValue(Control::日期框2);
  // The picker's moment in whole seconds, through the locale formatter.
  const DateTimeValue moment =
      TextToDateTime(desktop.DateTimeToLocaleText(picked, "yyyy/M/d ", "HH:mm:ss", false, 0));
  const int64_t target = TextToInt64(TargetTimestampText(moment));
  const int64_t advance = TextToInt64(ScheduleAdvanceMs.load());
  const int64_t fireAt = TruncateToInt64(static_cast<double>(target) - static_cast<double>(advance));
  const int64_t now = NowTimestamp(desktop);

  if (fireAt <= now) {
    CancelPendingHandOver();
    StartRunOnNewThread(desktop);
    desktop.SetTimerPeriod(Control::定时下单, 0);
    desktop.SetStayAwake(false);
    return;
  }
  const auto secondsLeft = static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>(TruncateToInt64((static_cast<double>(fireAt) - static_cast<double>(now)) / 1000.0))));
  desktop.SetControlText(Control::倒计时, CountdownText(secondsLeft));

  if (fireAt - now < kLastStretchMs && HandsOverLastStretch()) {
    // The moment comes before the next tick would: hand the last stretch to a
    // precise wait, which ends this arming just as a firing tick does.
    const uint32_t generation = CancelPendingHandOver();
    desktop.StartWorkerThread(
        [&desktop, fireAt, generation] { RunGuarded(desktop, [&] { FireAtMoment(desktop, fireAt, generation); }); });
    desktop.SetTimerPeriod(Control::定时下单, 0);
    // The machine is busy for the few milliseconds left.
    desktop.SetStayAwake(false);
  }
}

void DisarmSchedule(DesktopServices& desktop) {
  ++ScheduleGeneration;
  desktop.SetControlText(Control::倒计时, "");
  desktop.SetTimerPeriod(Control::定时下单, 0);
  desktop.SetStayAwake(false);
}
