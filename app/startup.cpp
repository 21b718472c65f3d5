#include "app/startup.h"

#include "app/events.h"
#include "platform/window_host.h"

int RunProgram(WindowHost& host) {
  host.CreateMainWindow();
  DispatchControlEvent(host.Desktop(), Control::窗口, ControlEvent::Created);
  host.ShowMainWindow();
  return host.RunEventLoop();
}
