#include "runner/script_runner.h"

#include "capture/list_format.h"
#include "runner/runtime_error.h"

void StartScriptRun(DesktopServices& desktop) {
  desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { RunScript(desktop); }); });
}

Text ClickRefusedText(std::string_view xText, std::string_view yText) {
  return JoinText({"无法在 [", xText, " ,", yText,
                   "] 处点击：系统拒绝了模拟输入（屏幕已锁定或目标窗口权限更高）。本次执行已停止。"});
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
    if (!desktop.ClickAt(x, y)) {
      // The system dropped the click: going on would click blind and then
      // claim success, so this run ends here and says why.
      desktop.ShowRuntimeErrorBox(ClickRefusedText(fields[0], fields[1]));
      return false;
    }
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
