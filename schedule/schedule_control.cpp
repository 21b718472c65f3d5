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

// What the wait for a moment sets up, kept until the first click or the end
// of the wait, whichever comes first: the desktop's reports of the pointer
// held, and the calling thread's priority raised.
class ReadiedForMoment {
 public:
  explicit ReadiedForMoment(DesktopServices& desktop) : desktop_(desktop) {
    desktop_.HoldPointerReports(true);
    raised_ = desktop_.RaiseThreadPriority();
  }
  ~ReadiedForMoment() { Release(); }
  ReadiedForMoment(const ReadiedForMoment&) = delete;
  ReadiedForMoment& operator=(const ReadiedForMoment&) = delete;
  void Release() {
    if (released_) return;
    released_ = true;
    if (raised_) desktop_.RestoreThreadPriority();
    desktop_.HoldPointerReports(false);
  }

 private:
  DesktopServices& desktop_;
  bool raised_ = false;
  bool released_ = false;
};

// The last stretch before the moment, on a worker: sleeps until just before
// the absolute wall-clock moment, then reads the clock in a loop up to it, and
// never starts the run before a reading at or past it. A disarm or a new
// arming meanwhile cancels it, during the spin too.
void FireAtMoment(DesktopServices& desktop, int64_t fireAt, uint32_t generation) {
  // Everything the first click needs is ready before the wait: the list read
  // and parsed, the thread set up for input, the click's messages made, and
  // the run goes on this thread, so the click follows the wake-up without a
  // thread start or a round trip through a possibly busy user-interface
  // thread. A malformed line still shows its error when the run reaches it.
  const std::vector<ListStep> steps = ParseList(desktop.GetControlText(Control::编辑框3));
  desktop.PrepareThreadForClicks();
  if (!steps.empty()) PrepareStepClick(desktop, steps.front());
  // Raised for the wait as well: a sleeper at ordinary priority may find the
  // processor taken when its timer expires.
  ReadiedForMoment readied(desktop);
  for (;;) {
    if (ScheduleGeneration != generation) return;
    const int64_t left = fireAt - NowTimestamp(desktop);
    if (left <= 0) break;
    if (left > kSpinMarginMs) {
      // The local moment at which the corrected clock is a margin short of fireAt.
      desktop.SleepUntilLocalTime(LocalTimeOfTimestamp(fireAt - kSpinMarginMs - ScheduleClockCorrectionMs()));
    } else {
      // Less than the margin left: waking from a sleep could take longer
      // than that, so the rest is waited out on the clock.
      desktop.SpinTurn();
    }
  }
  if (ScheduleGeneration == generation) RunSteps(desktop, steps, [&readied] { readied.Release(); });
}

}  // namespace

void StartArming(DesktopServices& desktop, uint32_t disarmsWhenAsked) {
  desktop.StartWorkerThread([&desktop, disarmsWhenAsked] {
    RunGuarded(desktop, [&desktop, disarmsWhenAsked] { ArmSchedule(desktop, disarmsWhenAsked); });
  });
}

void ArmSchedule(DesktopServices& desktop, uint32_t disarmsWhenAsked) {
  // "停   止" after "开启定时" stops the schedule, even when this worker comes
  // late; the ticks catch a disarming that comes while it is under way.
  if (ScheduleDisarms != disarmsWhenAsked) return;
  ArmedAtDisarms = disarmsWhenAsked;
  // The advance is stored before the timer starts: a tick that came in
  // between would otherwise use the previous arming's advance and could start
  // the run before the moment the user has just set.
  ScheduleAdvanceMs = TextToInt(desktop.GetControlText(Control::提前1));
  // The new arming replaces a run handed over by the previous one; its own
  // ticks hand over again in time for the moment.
  CancelPendingHandOver();
  // Staying awake does not hold off every lock (a screen saver that asks for
  // the password): said now, while the user can still change the setting.
  // The schedule stays armed; a refused click says so at the moment.
  if (desktop.SessionLocksWhileAwake()) desktop.SetControlText(Control::窗口, kSessionLocksTitle);
  // Before the timer: a first tick that fires at once releases it again.
  desktop.SetStayAwake(true);
  desktop.SetTimerPeriod(Control::定时下单, kScheduleTickMs);
  if (ClockReference* reference = CurrentClockReference()) reference->OnArmed();
}

void ScheduleTick(DesktopServices& desktop) {
  // The timer of an arming that a disarming overtook: it ends here.
  if (ArmedAtDisarms != ScheduleDisarms) {
    desktop.SetTimerPeriod(Control::定时下单, 0);
    desktop.SetStayAwake(false);
    return;
  }
  if (ClockReference* reference = CurrentClockReference()) reference->OnArmedTick();
  const DateTimeValue picked = desktop.GetPickerValue(Control::日期框2);
  // The picker's moment in whole seconds, through the locale formatter.
  const Text momentText = desktop.DateTimeToLocaleText(picked, "yyyy/M/d ", "HH:mm:ss", false, 0);
  if (momentText.empty()) {
    // Read back, no text would be the earliest date, and the list would run
    // at once: the schedule ends here instead, and says why.
    DisarmSchedule(desktop);
    desktop.StartWorkerThread(
        [&desktop] { RunGuarded(desktop, [&desktop] { desktop.ShowRuntimeErrorBox(kMomentUnreadableText); }); });
    return;
  }
  const DateTimeValue moment = TextToDateTime(momentText);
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
  ++ScheduleDisarms;
  ++ScheduleGeneration;
  desktop.SetControlText(Control::倒计时, "");
  desktop.SetTimerPeriod(Control::定时下单, 0);
  desktop.SetStayAwake(false);
}
