#include "app/startup.h"

#include "app/events.h"
#include "platform/window_host.h"

int RunProgram(WindowHost& host, const std::function<void()>& windowReady) {
  host.CreateMainWindow();
  DispatchControlEvent(host.Desktop(), Control::窗口, ControlEvent::Created);
  if (windowReady) windowReady();
  host.ShowMainWindow();
  const int exitCode = host.RunEventLoop();
  // A schedule may still be armed when the window closes.
  host.Desktop().SetStayAwake(false);
  return exitCode;
}
