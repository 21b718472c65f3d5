#include "app/events.h"

#include <array>

#include "app/main_window_created.h"
#include "app/process_state.h"
#include "capture/capture_handlers.h"
#include "listfile/list_file.h"
#include "runner/runtime_error.h"
#include "runner/script_runner.h"
#include "schedule/schedule_control.h"

namespace {

using Handler = void (*)(DesktopServices&, int32_t arg1, int32_t arg2);

struct EventRoute {
  Control control;
  ControlEvent event;
  Handler handler;
};

// Every event the program reacts to; nothing else of any control is handled.
const std::array<EventRoute, 11> kEventTable{{
    {Control::窗口, ControlEvent::Created, [](DesktopServices& d, int32_t, int32_t) { OnMainWindowCreated(d); }},
    {Control::图片框_捕获, ControlEvent::LeftButtonPressed,
     [](DesktopServices& d, int32_t, int32_t) { OnCrosshairPressed(d); }},
    {Control::图片框_捕获, ControlEvent::LeftButtonReleased,
     [](DesktopServices& d, int32_t, int32_t) { OnCrosshairReleased(d); }},
    {Control::标签1, ControlEvent::Notification,
     [](DesktopServices& d, int32_t a, int32_t b) { OnHotkeyNotification(d, a, b); }},
    {Control::按钮1, ControlEvent::Click, [](DesktopServices& d, int32_t, int32_t) { ClearCoordinateList(d); }},
    {Control::按钮2, ControlEvent::Click, [](DesktopServices& d, int32_t, int32_t) { StartScriptRun(d); }},
    {Control::按钮3, ControlEvent::Click, [](DesktopServices& d, int32_t, int32_t) { StartArming(d, ScheduleDisarms); }},
    {Control::按钮4, ControlEvent::Click, [](DesktopServices& d, int32_t, int32_t) { DisarmSchedule(d); }},
    {Control::定时下单, ControlEvent::TimerTick, [](DesktopServices& d, int32_t, int32_t) { ScheduleTick(d); }},
    {Control::编辑框3, ControlEvent::Changed, [](DesktopServices&, int32_t, int32_t) { OnListChanged(); }},
    {Control::窗口, ControlEvent::Ending, [](DesktopServices&, int32_t cause, int32_t) { OnProgramEnding(cause); }},
}};

}  // namespace

bool DispatchControlEvent(DesktopServices& desktop, Control control, ControlEvent event, int32_t arg1,
                          int32_t arg2) {
  for (const EventRoute& route : kEventTable) {
    if (route.control == control && route.event == event) {
      RunGuarded(desktop, [&] { route.handler(desktop, arg1, arg2); });
      return true;
    }
  }
  return false;
}

void DispatchKeyAction(DesktopServices& desktop, KeyAction key) {
  RunGuarded(desktop, [&] {
    if (key == KeyAction::Capture) CaptureByKey(desktop);
    if (key == KeyAction::Arm) ArmByKey(desktop);
  });
}
