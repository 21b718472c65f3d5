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

bool RunList(DesktopServices& desktop, std::string_view listText) { return RunSteps(desktop, ParseList(listText)); }

std::vector<ListStep> ParseList(std::string_view listText) {
  std::vector<ListStep> steps;
  for (const Text& line : SplitListLines(listText)) {
    const TextSequence fields = SplitStepFields(line);
    ListStep step;
    step.fieldCount = fields.size();
    if (fields.size() >= 1) {
      step.xText = fields[0];
      step.x = TextToInt(fields[0]);
    }
    if (fields.size() >= 2) {
      step.yText = fields[1];
      step.y = TextToInt(fields[1]);
    }
    if (fields.size() >= 3) step.delayMs = TextToInt(fields[2]);
    steps.push_back(std::move(step));
  }
  return steps;
}

void PrepareStepClick(DesktopServices& desktop, const ListStep& step) {
  if (step.fieldCount >= 2) desktop.PrepareClickAt(step.x, step.y);
}

bool RunSteps(DesktopServices& desktop, const std::vector<ListStep>& steps,
              const std::function<void()>& afterFirstClick) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const ListStep& step = steps[i];
    if (step.fieldCount == 0) {
      ShowRuntimeError(desktop, kMissingFieldErrorCode, kScriptRoutineId, kPositionOfX);
      return false;
    }
    if (step.fieldCount < 2) {
      ShowRuntimeError(desktop, kMissingFieldErrorCode, kScriptRoutineId, kPositionOfY);
      return false;
    }
    const bool sent = desktop.ClickAt(step.x, step.y);
    // Every line before this one has clicked or ended the run.
    if (i == 0 && afterFirstClick) afterFirstClick();
    if (!sent) {
      // The system dropped the click: going on would click blind and then
      // claim success, so this run ends here and says why.
      desktop.ShowRuntimeErrorBox(ClickRefusedText(step.xText, step.yText));
      return false;
    }
    if (step.fieldCount < 3) {
      ShowRuntimeError(desktop, kMissingFieldErrorCode, kScriptRoutineId, kPositionOfDelay);
      return false;
    }
    // The next click is readied during this one's delay, not at its moment.
    if (i + 1 < steps.size()) PrepareStepClick(desktop, steps[i + 1]);
    desktop.DelayPumpingEvents(step.delayMs);
    desktop.SleepMs(kPauseAfterStepMs);
  }

  desktop.SetControlVisible(Control::窗口, true);
  desktop.SetControlText(Control::窗口, kRunCompleteTitle);
  return true;
}
