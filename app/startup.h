#pragma once

class WindowHost;

#include <functional>

// Builds the window, raises its created event, runs windowReady (work that
// needs the controls, before the window is shown), shows the window and runs
// the event loop until the window closes. Returns the process exit code (0).
int RunProgram(WindowHost& host, const std::function<void()>& windowReady = {});
