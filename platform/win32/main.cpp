#include <windows.h>

#include "app/command_line.h"
#include "app/events.h"
#include "app/startup.h"
#include "platform/win32/command_line_reply.h"
#include "platform/win32/desktop.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // --help, --version and a command line that is not understood are answered
  // before any window exists.
  const std::optional<std::vector<std::string>> arguments = ProgramArguments();
  if (!arguments) ExitProcess(DeliverReply({"clickreplay: cannot read the command line\n", true, 2}));
  if (const std::optional<CommandLineReply> reply = ReplyTo(ParseCommandLine(*arguments))) {
    ExitProcess(static_cast<UINT>(DeliverReply(*reply)));
  }

  Win32Desktop host([&host](Control control, ControlEvent event, int32_t a, int32_t b) {
    return DispatchControlEvent(host, control, event, a, b);
  });
  const int exitCode = RunProgram(host);
  // Worker threads may still be running: they end with the process, before
  // anything they use is destroyed.
  ExitProcess(static_cast<UINT>(exitCode));
}
