// Start-up of the program on an X11 desktop.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/window_description.h"
#include "platform/x11/desktop.h"
#include "platform/x11/server_loss.h"
#include "platform/x11/udp_transport.h"
#include "timesync/clock_watch.h"

// Last: Xlib macros clash with names in Qt headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Qt settings from the environment that would change sizes, fonts or the
// platform; the window is laid out in fixed pixels and talks to X directly.
void FixQtEnvironment() {
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_QPA_PLATFORMTHEME",
                           "QT_STYLE_OVERRIDE", "QT_FONT_DPI"}) {
    unsetenv(name);
  }
}

// The display must answer and offer synthetic input: without XTEST a run
// would move the pointer, click nothing and still report it was done.
// Says why in one sentence when it cannot be used.
bool DisplayIsUsable(const char* name) {
  Display* probe = XOpenDisplay(nullptr);
  if (!probe) {
    std::fprintf(stderr, "clickreplay cannot open the X11 display \"%s\".\n", name);
    return false;
  }
  int event, error, major, minor;
  const bool xtest = XTestQueryExtension(probe, &event, &error, &major, &minor);
  XCloseDisplay(probe);
  if (!xtest) {
    std::fprintf(stderr, "clickreplay cannot click on the X11 display \"%s\": it lacks the XTEST extension.\n",
                 name);
  }
  return xtest;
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
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fputs("clickreplay needs an X11 display, but DISPLAY is not set.\n", stderr);
    return 1;
  }
  // Several threads use connections of their own (pointer, hotkeys).
  XInitThreads();
  if (!DisplayIsUsable(display)) return 1;

  FixQtEnvironment();
  // The application id of the desktop entry and the metainfo: Qt makes it the
  // class of WM_CLASS (matched by the entry's StartupWMClass) and the Wayland
  // app id.
  QCoreApplication::setApplicationName(QStringLiteral("org.clickreplay.ClickReplay"));
  // The arguments are the program's own (read above); Qt must not read any.
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("clickreplay"), nullptr};
  QApplication app(qtArgc, qtArgv);
  EndOnLostServer();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.clickreplay.ClickReplay"));
  QFont font = QApplication::font();
  font.setFamilies({font.family(), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  QApplication::setFont(font);

  UseWindowLayout({commandLine.schedule, commandLine.time_server.has_value()});
  auto* desktop = new X11Desktop;  // never destroyed: detached workers may still use it
  // Like the desktop, the clock watch lives as long as the process: its
  // worker never ends.
  ClockWatch* watch = nullptr;
  if (commandLine.time_server) {
    watch = new ClockWatch(*desktop, *new UdpTransport, *commandLine.time_server,
                           RandomRequestBits);
    UseClockReference(watch);
  }
  const int code = RunProgram(*desktop, [watch] {
    if (watch) watch->Start();
  });
  // Worker threads may still be running; no static destructor may race them.
  std::fflush(nullptr);
  _exit(code);
}
