#pragma once

class WindowHost;

// Builds the window, raises its created event, shows it and runs the event
// loop until the window closes. Returns the process exit code (0).
int RunProgram(WindowHost& host);
