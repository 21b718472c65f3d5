#include <windows.h>

#include "app/command_line.h"
#include "app/events.h"
#include "app/startup.h"
#include "app/window_description.h"
#include "listfile/list_file.h"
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
  // With a list file (--list FILE, or a file dropped on the program): read
  // before the window opens; one that cannot be kept ends the program with 1,
  // said on the console the program was started from, or else in a box.
  ListFile* listFile = nullptr;
  if (!commandLine.list_file.empty()) {
    listFile = new ListFile(host, commandLine.list_file, LineEnd::CrLf,
                            [](const std::string& sentence) { TellOnConsole(sentence); });
    const std::string refusal = listFile->Open();
    if (!refusal.empty()) {
      if (!TellOnConsole(refusal)) {
        const std::optional<std::wstring> wide = WideFromUtf8(refusal);
        MessageBoxW(nullptr, wide ? wide->c_str() : L"clickreplay: the list file cannot be used", L"clickreplay",
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
      }
      ExitProcess(1);
    }
    UseListFile(listFile);
  }
  const int exitCode = RunProgram(host, [watch, listFile] {
    if (listFile) listFile->ShowInListBox();
    if (watch) watch->Start();
  });
  // Worker threads may still be running: they end with the process, before
  // anything they use is destroyed.
  ExitProcess(static_cast<UINT>(exitCode));
}
