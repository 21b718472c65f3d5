#include "app/process_state.h"

SharedCursorPos LastCursorPos;
std::atomic<int32_t> HotkeyIdF1{0};
std::atomic<int32_t> HotkeyIdF2{0};
std::atomic<int32_t> ScheduleAdvanceMs{0};
std::atomic<uint32_t> ScheduleGeneration{0};
std::atomic<uint32_t> ScheduleDisarms{0};
std::atomic<uint32_t> ArmedAtDisarms{0};

void ResetProcessState() {
  LastCursorPos.x = 0;
  LastCursorPos.y = 0;
  HotkeyIdF1 = 0;
  HotkeyIdF2 = 0;
  ScheduleAdvanceMs = 0;
  ScheduleGeneration = 0;
  ScheduleDisarms = 0;
  ArmedAtDisarms = 0;
}
