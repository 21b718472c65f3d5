// Start-up of the program on an X11 desktop.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "platform/x11/desktop.h"
#include "platform/x11/server_loss.h"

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
  QCoreApplication::setApplicationName(QStringLiteral("clickreplay"));
  // The program takes no arguments; Qt must not read any either.
  int qtArgc = 1;
  char* qtArgv[] = {argc > 0 ? argv[0] : const_cast<char*>("clickreplay"), nullptr};
  QApplication app(qtArgc, qtArgv);
  EndOnLostServer();
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("clickreplay"));
  QFont font = QApplication::font();
  font.setFamilies({font.family(), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  QApplication::setFont(font);

  auto* desktop = new X11Desktop;  // never destroyed: detached workers may still use it
  const int code = RunProgram(*desktop);
  // Worker threads may still be running; no static destructor may race them.
  std::fflush(nullptr);
  _exit(code);
}
