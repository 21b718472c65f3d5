#include "schedule/schedule_control.h"

#include "app/process_state.h"
#include "runner/runtime_error.h"
#include "runner/script_runner.h"
#include "schedule/countdown.h"
#include "schedule/timestamps.h"

void StartArming(DesktopServices& desktop) {
  desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { ArmSchedule(desktop); }); });
}

void ArmSchedule(DesktopServices& desktop) {
  // The timer starts before the advance is stored: a tick in between still
  // uses the advance of the previous arming.
  desktop.SetTimerPeriod(Control::定时下单, kScheduleTickMs);
  ScheduleAdvanceMs = TextToInt(desktop.GetControlText(Control::提前1));
}

void ScheduleTick(DesktopServices& desktop) {
  const DateTimeValue picked = desktop.GetPickerValue(Control::日期框2);
  // The picker's moment in whole seconds, through the locale formatter.
  const DateTimeValue moment =
      TextToDateTime(desktop.DateTimeToLocaleText(picked, "yyyy/M/d ", "HH:mm:ss", false, 0));
  const int64_t target = TextToInt64(TargetTimestampText(moment));
  const int64_t advance = TextToInt64(ScheduleAdvanceMs.load());
  const int64_t fireAt = TruncateToInt64(static_cast<double>(target) - static_cast<double>(advance));
  const int64_t now = TextToInt64(CurrentTimestampText(desktop));

  if (fireAt <= now) {
    desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { StartScriptRun(desktop); }); });
    desktop.SetTimerPeriod(Control::定时下单, 0);
    return;
  }
  const auto secondsLeft = static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>(TruncateToInt64((static_cast<double>(fireAt) - static_cast<double>(now)) / 1000.0))));
  desktop.SetControlText(Control::倒计时, CountdownText(secondsLeft));
}

void DisarmSchedule(DesktopServices& desktop) {
  desktop.SetControlText(Control::倒计时, "");
  desktop.SetTimerPeriod(Control::定时下单, 0);
}
