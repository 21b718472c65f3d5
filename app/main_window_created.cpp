#include "app/main_window_created.h"

#include "app/process_state.h"
#include "app/window_description.h"
#include "capture/capture_handlers.h"
#include "capture/cursor_tracker.h"
#include "platform/desktop_services.h"
#include "runner/runtime_error.h"

void OnMainWindowCreated(DesktopServices& desktop) {
  desktop.SetPickerFormat(Control::日期框2, MainWindowSpec().datePickerFormat);
  desktop.StartWorkerThread([&desktop] { RunGuarded(desktop, [&desktop] { TrackCursor(desktop); }); });
  const WindowHandle window = desktop.GetWindowHandle(Control::窗口);
  const WindowHandle label = desktop.GetWindowHandle(Control::标签1);
  HotkeyIdF1 = desktop.RegisterHotkey(window, label, 0, kKeyF1);
  HotkeyIdF2 = desktop.RegisterHotkey(window, label, 0, kKeyF2);
}
