// Replaying the coordinate list as left clicks, on a worker thread of its own.
#pragma once

#include <cstdint>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/desktop_services.h"

inline constexpr int32_t kPauseAfterStepMs = 100;
inline constexpr int32_t kScriptRoutineId = 67186677;
inline constexpr int32_t kMissingFieldErrorCode = 1;
// Where the missing field is reported: no field, one field, two fields.
inline constexpr int32_t kPositionOfX = 502;
inline constexpr int32_t kPositionOfY = 534;
inline constexpr int32_t kPositionOfDelay = 594;
inline constexpr const char* kRunCompleteTitle = "Torvan 专用  Vantri";

// Starts RunScript on a new worker thread and returns at once.
void StartScriptRun(DesktopServices& desktop);

// One run over the list as it is now: per line a click at (x, y), a wait of
// its delay and a pause of 100 ms; then the window is shown and its title set.
// A line with fewer than three fields shows the error box and ends this run
// there (the clicks before it have happened); returns false then. So does a
// click the system refuses, with ClickRefusedText in the box.
bool RunScript(DesktopServices& desktop);

// The box text for a refused click at the point whose fields read x and y in
// the list.
Text ClickRefusedText(std::string_view xText, std::string_view yText);

// The same run over a list text read earlier.
bool RunList(DesktopServices& desktop, std::string_view listText);

// One line of the list, taken apart ahead of its run.
struct ListStep {
  size_t fieldCount = 0;  // fields the line has; fewer than three end the run there
  Text xText;
  Text yText;
  int32_t x = 0;
  int32_t y = 0;
  int32_t delayMs = 0;
};

// The lines of the list text, parsed; nothing is checked or reported yet.
std::vector<ListStep> ParseList(std::string_view listText);

// Readies the step's click (DesktopServices::PrepareClickAt) where the step
// has a point; a step without one is left to report its error when run.
void PrepareStepClick(DesktopServices& desktop, const ListStep& step);

// The run over a parsed list, reporting what RunList reports at the same
// points. afterFirstClick, when given, runs once the first click has been
// sent or refused.
bool RunSteps(DesktopServices& desktop, const std::vector<ListStep>& steps,
              const std::function<void()>& afterFirstClick = {});
