// What start-up needs from a binding beyond DesktopServices: building the
// main window from its description, showing it and running the event loop.
#pragma once

#include "platform/desktop_services.h"

class WindowHost {
 public:
  WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  virtual ~WindowHost() = default;

  // The services the handlers use, bound to this window.
  virtual DesktopServices& Desktop() = 0;
  // Creates the main window, fixed 440 x 287 outside and centred on the
  // primary screen, and every control of ControlTable() in order, each shown
  // (the timer stopped); the window itself stays hidden.
  virtual void CreateMainWindow() = 0;
  // Shows the main window.
  virtual void ShowMainWindow() = 0;
  // Dispatches events until the main window is gone; returns the exit code.
  virtual int RunEventLoop() = 0;
};
