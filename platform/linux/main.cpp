// Start-up of the Linux program: on an X11 desktop, or on a Wayland one with
// the input backend that desktop allows. With an action argument (--run,
// --arm, --disarm, --capture) it only hands that to the running instance.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/events.h"
#include "app/startup.h"
#include "app/window_description.h"
#include "listfile/list_file.h"
#include "platform/linux/action_channel.h"
#include "platform/linux/input/open_input.h"
#include "platform/linux/window/desktop.h"
#include "platform/linux/window/polite_end.h"
#include "platform/linux/window/program_keys.h"
#include "platform/linux/window/server_loss.h"
#include "platform/udp_transport.h"
#include "timesync/clock_watch.h"

// Last: Xlib macros clash with names in Qt headers.
#include <X11/Xlib.h>

namespace {

// How long the end of the program waits for the screen saver and logind to
// take back what they held for an armed schedule.
constexpr std::chrono::milliseconds kStayAwakeEndWait{1000};

// Qt settings from the environment that would change sizes, fonts or the
// platform; the window is laid out in fixed pixels and talks to X directly.
void FixQtEnvironment(bool wayland) {
  setenv("QT_QPA_PLATFORM", wayland ? "wayland" : "xcb", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_QPA_PLATFORMTHEME",
                           "QT_STYLE_OVERRIDE", "QT_FONT_DPI"}) {
    unsetenv(name);
  }
}

int SendActionAndEnd(Action action) {
  std::string message;
  const int code = SendAction(action, message);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  return code;
}

// Says why in one sentence and ends with 1. Without static destructors: the
// D-Bus library's thread may still be busy with the portal's bus, and its
// teardown would add complaints of its own to the sentence.
[[noreturn]] int EndWithSentence(const std::string& whyNot) {
  std::fprintf(stderr, "%s\n", whyNot.c_str());
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // --help, --version and a command line that is not understood are answered
  // here, before anything touches the display.
  const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
  if (const std::optional<CommandLineReply> reply = ReplyTo(commandLine)) {
    std::FILE* stream = reply->to_stderr ? stderr : stdout;
    // A reply that cannot be written (closed or full output) is a failure.
    const bool written = std::fputs(reply->text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
    return written ? reply->exit_code : 1;
  }
  // One malloc arena for all threads. Each run and each arming has a worker
  // of its own, and glibc would give workers that overlap arenas of their
  // own; over hours of runs each arena creeps up to its own high-water mark
  // (measured: 18 kB a minute against 3 with one arena). The program's
  // threads allocate little, so they do not queue for the one arena. Before
  // any thread starts; a failure keeps glibc's default.
  mallopt(M_ARENA_MAX, 1);
  if (!commandLine.send.empty()) {
    const std::optional<Action> action = ActionOfArgument("--" + commandLine.send);
    if (action) return SendActionAndEnd(*action);
  }
  char* program = argc > 0 ? argv[0] : const_cast<char*>("clickreplay");

  // Several threads use connections of their own (pointer, hotkeys).
  XInitThreads();
  std::string whyNot, notice;
  std::unique_ptr<DesktopInput> input = OpenDesktopInput(InputKindNamed(commandLine.input), whyNot, notice);
  if (!input) return EndWithSentence(whyNot);
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  // The window goes where the input goes: an X11 input clicks on the X
  // server, so the window lives there too (XWayland included). The portal
  // serves whichever display the session has.
  const std::string_view kind = input->Name();
  const bool wayland = kind == "wlroots" || (kind == "portal" && SessionIsWayland());

  FixQtEnvironment(wayland);
  // The application id of the desktop entry and the metainfo: Qt makes it the
  // class of WM_CLASS (matched by the entry's StartupWMClass) and the Wayland
  // app id.
  QCoreApplication::setApplicationName(QStringLiteral("org.clickreplay.ClickReplay"));
  // The arguments are the program's own (read above); Qt must not read any.
  int qtArgc = 1;
  char* qtArgv[] = {program, nullptr};
  QApplication app(qtArgc, qtArgv);
  // On X11 the program ends with its server; Qt ends it on a lost Wayland
  // display itself.
  if (!wayland) EndOnLostServer();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.clickreplay.ClickReplay"));
  QFont font = QApplication::font();
  font.setFamilies({font.family(), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  QApplication::setFont(font);
  // The portal's approval is answered through the event loop, and no window
  // shows before it is given. Keys a desktop binds for the session must be
  // known by then.
  input->PlanHotkeys(PlannedProgramHotkeys());
  if (!input->FinishOpening(whyNot)) return EndWithSentence(whyNot);

  UseWindowLayout({commandLine.schedule, commandLine.time_server.has_value()});
  auto* desktop = new LinuxDesktop(std::move(input));  // never destroyed: detached workers may still use it
  // Like the desktop, the clock watch lives as long as the process: its
  // worker never ends.
  ClockWatch* watch = nullptr;
  if (commandLine.time_server) {
    watch = new ClockWatch(*desktop, *new UdpTransport, *commandLine.time_server,
                           RandomRequestBits);
    UseClockReference(watch);
  }
  // With --list: the list is read before the window opens and saved at every
  // end, a polite kill included; a file that cannot be kept ends the program.
  ListFile* listFile = nullptr;
  if (!commandLine.list_file.empty()) {
    listFile = new ListFile(*desktop, commandLine.list_file, LineEnd::Lf,
                            [](const std::string& sentence) { std::fprintf(stderr, "%s\n", sentence.c_str()); });
    const std::string refusal = listFile->Open();
    if (!refusal.empty()) return EndWithSentence(refusal);
    UseListFile(listFile);
    EndPolitelyOnSignals([desktop] {
      DispatchControlEvent(*desktop, Control::窗口, ControlEvent::Ending, kEndedBySession, 0);
      QCoreApplication::exit(0);
    });
    // A logout may take the X server away before any signal comes.
    SetLastWordsOnLostServer(
        [desktop] { DispatchControlEvent(*desktop, Control::窗口, ControlEvent::Ending, kEndedBySession, 0); });
  }
  const int code = RunProgram(*desktop, [watch, listFile] {
    if (listFile) listFile->ShowInListBox();
    if (watch) watch->Start();
  });
  // RunProgram gave up staying awake. A service slow to hear it loses what it
  // held for the program anyway once the program's bus connections close.
  desktop->WaitForStayAwake(kStayAwakeEndWait);
  // Worker threads may still be running; no static destructor may race them.
  std::fflush(nullptr);
  _exit(code);
}
