// Collecting points: the crosshair drag, the hotkeys F1 (capture) and F2
// (arm the schedule), and emptying the list.
#pragma once

#include <cstdint>

#include "platform/desktop_services.h"

inline constexpr int32_t kKeyF1 = 112;
inline constexpr int32_t kKeyF2 = 113;
inline constexpr const char* kCaptureTitle = "  正在执行获取坐标位置...";
inline constexpr const char* kArmingTitle = "  已经开始执行脚本...";

// Appends "[x,y,delay,]" CR LF for LastCursorPos, with the text of `延时`.
void AppendLineForLastCursorPos(DesktopServices& desktop);

// Left button down on the crosshair: capture the mouse, show the drag picture.
void OnCrosshairPressed(DesktopServices& desktop);
// Left button up (wherever the pointer is): release, rest picture, append.
void OnCrosshairReleased(DesktopServices& desktop);
// A hotkey press reported to `标签1`: F1 captures, F2 arms.
void OnHotkeyNotification(DesktopServices& desktop, int32_t identifier, int32_t unused);
// What a press of F1 does: a line for LastCursorPos, and the title says so.
void CaptureByKey(DesktopServices& desktop);
// What a press of F2 does: arming on a worker, and the title says so.
void ArmByKey(DesktopServices& desktop);
// "清  空": the list becomes empty.
void ClearCoordinateList(DesktopServices& desktop);
