// The scheduled run: arming starts the 10 ms timer `定时下单`; each tick
// compares the picker's moment less the advance with the clock and either
// writes the countdown or starts the run; "停   止" disarms.
#pragma once

#include <cstdint>

#include "platform/desktop_services.h"

inline constexpr int32_t kScheduleTickMs = 10;
// How close to the moment a tick hands over to the precise wait: a few
// periods, because a loaded system delivers ticks late (15.6 ms timer
// granularity on Windows, 15 ms and more under load elsewhere).
inline constexpr int32_t kLastStretchMs = 5 * kScheduleTickMs;
// The precise wait sleeps until this many milliseconds before the moment and
// reads the clock in a loop for the rest: a wake-up from a sleep may come
// late by about as much, a loop on the clock does not. Longer costs more
// processor time once per run; shorter lets more late wake-ups through.
inline constexpr int32_t kSpinMarginMs = 1;

// The title arming sets where the session will lock itself while the
// schedule waits (see SessionLocksWhileAwake): the clicks would be refused.
inline constexpr const char* kSessionLocksTitle = "  注意：本机闲置时会锁屏，到时无法点击...";
// The box when the picked moment cannot be written as text; the schedule is
// disarmed.
inline constexpr const char* kMomentUnreadableText = "无法读取设定的时刻：系统的时间格式化失败。定时已停止。";

// "开启定时" or F2: starts ArmSchedule on a new worker thread and returns.
// disarmsWhenAsked is ScheduleDisarms when the button or key was pressed.
void StartArming(DesktopServices& desktop, uint32_t disarmsWhenAsked);
// Stores the advance read from `提前1`, then starts the timer; nothing when
// a disarming came after the arming was asked for.
void ArmSchedule(DesktopServices& desktop, uint32_t disarmsWhenAsked);
// One tick of `定时下单`, on the user-interface thread.
void ScheduleTick(DesktopServices& desktop);
// "停   止": clears the countdown and stops the timer.
void DisarmSchedule(DesktopServices& desktop);
