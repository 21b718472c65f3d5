// The few process-wide values shared between threads without a lock. Each is
// a 32-bit value written and read whole.
#pragma once

#include <atomic>
#include <cstdint>

struct ScreenPoint {
  int32_t x = 0;
  int32_t y = 0;
};

// Written by the cursor tracker only (x, then y), read by the capture paths: a
// reader may pair the x of one pass with the y of the one before.
struct SharedCursorPos {
  std::atomic<int32_t> x{0};
  std::atomic<int32_t> y{0};
  ScreenPoint Load() const { return {x.load(), y.load()}; }
};
extern SharedCursorPos LastCursorPos;

// Hotkey identifiers from start-up; 0 when the registration failed.
extern std::atomic<int32_t> HotkeyIdF1;
extern std::atomic<int32_t> HotkeyIdF2;

// The advance of the schedule in milliseconds, written by arming, read by ticks.
extern std::atomic<int32_t> ScheduleAdvanceMs;

// Changed by every disarming, arming, hand-over and firing tick: a run handed
// to a precise wait before the moment starts only if nothing replaced or
// cancelled it meanwhile.
extern std::atomic<uint32_t> ScheduleGeneration;

// Counted up by every disarming. An arming carries the count from when it was
// asked for, and the latest arming's count is kept here for its ticks: a
// disarming that came after an arming was asked for wins over it, however
// late the arming's worker gets to the timer.
extern std::atomic<uint32_t> ScheduleDisarms;
extern std::atomic<uint32_t> ArmedAtDisarms;

// Back to the values at program start (for tests).
void ResetProcessState();
