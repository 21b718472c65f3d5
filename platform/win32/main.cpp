#include <windows.h>

#include "app/events.h"
#include "app/startup.h"
#include "platform/win32/desktop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Win32Desktop host([&host](Control control, ControlEvent event, int32_t a, int32_t b) {
    return DispatchControlEvent(host, control, event, a, b);
  });
  const int exitCode = RunProgram(host);
  // Worker threads may still be running: they end with the process, before
  // anything they use is destroyed.
  ExitProcess(static_cast<UINT>(exitCode));
}
