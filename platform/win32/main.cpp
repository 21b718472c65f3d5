#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/events.h"
#include "app/startup.h"
#include "app/window_description.h"
#include "platform/win32/desktop.h"
#include "platform/win32/udp_transport.h"
#include "timesync/clock_watch.h"

namespace {

// The arguments after the program name, as UTF-8. Nothing when the system
// cannot split the command line.
bool ReadArguments(std::vector<std::string>& arguments) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  bool ok = true;
  for (int i = 1; i < count && ok; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
      ok = false;
      break;
    }
    std::string text(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr) != size) {
      ok = false;
      break;
    }
    text.resize(static_cast<size_t>(size) - 1);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return ok;
}

// A windows program has no console of its own: the answer goes into a box.
void ShowReply(const CommandLineReply& reply) {
  const std::string& text = reply.text;
  std::wstring wide(text.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
  MessageBoxW(nullptr, wide.c_str(), L"clickreplay", reply.to_stderr ? MB_ICONERROR : MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::vector<std::string> arguments;
  if (!ReadArguments(arguments)) ExitProcess(2);
  const CommandLine commandLine = ParseCommandLine(arguments);
  if (const auto reply = ReplyTo(commandLine)) {
    ShowReply(*reply);
    ExitProcess(static_cast<UINT>(reply->exit_code));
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
