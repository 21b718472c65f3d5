// The background thread that follows the mouse: about every 10 ms it stores
// the cursor in LastCursorPos and shows it in `标签1` as "[x ,y]". It only
// reads the pointer, wherever it is (the top-left corner included).
#pragma once

#include <cstdint>
#include <limits>

#include "convert/text.h"
#include "platform/desktop_services.h"

inline constexpr int32_t kTrackerPeriodMs = 10;

// "[" x " ," y "]"
Text CursorCaption(int32_t x, int32_t y);

// The thread routine: follows the pointer for the given number of passes,
// which is for as long as the program runs unless a test asks for fewer.
void TrackCursor(DesktopServices& desktop, uint64_t passes = std::numeric_limits<uint64_t>::max());
