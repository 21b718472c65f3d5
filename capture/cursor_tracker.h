// The background thread that follows the mouse: about every 10 ms it stores
// the cursor in LastCursorPos, shows it in `标签1` as "[x ,y]" and puts the
// cursor back there. It stops for good the first time it reads (0, 0).
#pragma once

#include "convert/text.h"
#include "platform/desktop_services.h"

inline constexpr int32_t kTrackerPeriodMs = 10;

// "[" x " ," y "]"
Text CursorCaption(int32_t x, int32_t y);

// The thread routine; returns when it has read (0, 0).
void TrackCursor(DesktopServices& desktop);
