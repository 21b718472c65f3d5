#include "capture/capture_handlers.h"

#include "app/process_state.h"
#include "assets/assets.h"
#include "capture/list_format.h"
#include "runner/runtime_error.h"
#include "schedule/schedule_control.h"

void AppendLineForLastCursorPos(DesktopServices& desktop) {
  const int32_t x = LastCursorPos.x;
  const int32_t y = LastCursorPos.y;
  desktop.AppendEditText(Control::编辑框3, FormatListLine(x, y, desktop.GetControlText(Control::延时)));
}

void OnCrosshairPressed(DesktopServices& desktop) {
  desktop.CaptureMouse(desktop.GetWindowHandle(Control::图片框_捕获));
  desktop.SetPictureImage(Control::图片框_捕获, CrosshairDragImage());
}

void OnCrosshairReleased(DesktopServices& desktop) {
  desktop.ReleaseMouse();
  desktop.SetPictureImage(Control::图片框_捕获, CrosshairRestImage());
  AppendLineForLastCursorPos(desktop);
}

void OnHotkeyNotification(DesktopServices& desktop, int32_t identifier, int32_t) {
  // A failed registration is 0 and never notifies, so 0 matches nothing here.
  if (identifier == 0) return;
  if (identifier == HotkeyIdF1) CaptureByKey(desktop);
  if (identifier == HotkeyIdF2) ArmByKey(desktop);
}

void CaptureByKey(DesktopServices& desktop) {
  AppendLineForLastCursorPos(desktop);
  desktop.SetControlText(Control::窗口, kCaptureTitle);
}

void ArmByKey(DesktopServices& desktop) {
  const uint32_t disarms = ScheduleDisarms;
  desktop.StartWorkerThread(
      [&desktop, disarms] { RunGuarded(desktop, [&desktop, disarms] { StartArming(desktop, disarms); }); });
  desktop.SetControlText(Control::窗口, kArmingTitle);
}

void ClearCoordinateList(DesktopServices& desktop) { desktop.SetControlText(Control::编辑框3, ""); }
