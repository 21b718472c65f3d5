#include <windows.h>

#include "app/command_line.h"
#include "app/events.h"
#include "app/startup.h"
#include "app/window_description.h"
#include "platform/win32/command_line_reply.h"
#include "platform/win32/desktop.h"
#include "platform/udp_transport.h"
#include "timesync/clock_watch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // --help, --version and a command line that is not understood are answered
  // before any window exists.
  const std::optional<std::vector<std::string>> arguments = ProgramArguments();
  if (!arguments) ExitProcess(DeliverReply({"clickreplay: cannot read the command line\n", true, 2}));
  const CommandLine commandLine = ParseCommandLine(*arguments);
  if (const std::optional<CommandLineReply> reply = ReplyTo(commandLine)) {
    ExitProcess(static_cast<UINT>(DeliverReply(*reply)));
  }
  // The action commands and the choice of input are the Linux program's so
  // far; refused here rather than ignored while a window opens.
  if (!commandLine.send.empty() || !commandLine.input.empty()) {
    const std::string option = commandLine.send.empty() ? "--input" : "--" + commandLine.send;
    ExitProcess(static_cast<UINT>(DeliverReply({"clickreplay: " + option + " is not available on Windows\n", true, 2})));
  }
  UseWindowLayout({commandLine.schedule, commandLine.time_server.has_value()});

  Win32Desktop host([&host](Control control, ControlEvent event, int32_t a, int32_t b) {
    return DispatchControlEvent(host, control, event, a, b);
  });
  // Lives as long as the process: its worker never ends.
  ClockWatch* watch = nullptr;
  if (commandLine.time_server) {
    watch = new ClockWatch(host, *new UdpTransport, *commandLine.time_server,
                           RandomRequestBits);
    UseClockReference(watch);
  }
  const int exitCode = RunProgram(host, [watch] {
    if (watch) watch->Start();
  });
  // Worker threads may still be running: they end with the process, before
  // anything they use is destroyed.
  ExitProcess(static_cast<UINT>(exitCode));
}
