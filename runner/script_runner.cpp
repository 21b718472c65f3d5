#include "runner/script_runner.h"

#include "capture/list_format.h"
#include "runner/runtime_error.h"

void StartScriptRun(DesktopServices& desktop) {
  desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { RunScript(desktop); }); });
}

bool RunScript(DesktopServices& desktop) {
  // Read once: edits made while the run goes on do not change it.
  return RunList(desktop, desktop.GetControlText(Control::编辑框3));
}

bool RunList(DesktopServices& desktop, std::string_view listText) {
  const TextSequence lines = SplitListLines(listText);

  for (const Text& line : lines) {
    const TextSequence fields = SplitStepFields(line);
    if (fields.empty()) {
      ShowRuntimeError(desktop, kMissingFieldErrorCode, kScriptRoutineId, kPositionOfX);
      return false;
    }
    const int32_t x = TextToInt(fields[0]);
    if (fields.size() < 2) {
      ShowRuntimeError(desktop, kMissingFieldErrorCode, kScriptRoutineId, kPositionOfY);
      return false;
    }
    const int32_t y = TextToInt(fields[1]);
    desktop.ClickAt(x, y);
    if (fields.size() < 3) {
      ShowRuntimeError(desktop, kMissingFieldErrorCode, kScriptRoutineId, kPositionOfDelay);
      return false;
    }
    desktop.DelayPumpingEvents(TextToInt(fields[2]));
    desktop.SleepMs(kPauseAfterStepMs);
  }

  desktop.SetControlVisible(Control::窗口, true);
  desktop.SetControlText(Control::窗口, kRunCompleteTitle);
  return true;
}
