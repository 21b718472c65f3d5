// Start-up of the Linux program: on an X11 desktop, or on a Wayland one with
// the input backend that desktop allows. With an action argument (--run,
// --arm, --disarm, --capture) it only hands that to the running instance.
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/startup.h"
#include "platform/linux/action_channel.h"
#include "platform/linux/input/open_input.h"
#include "platform/x11/desktop.h"

// Last: Xlib macros clash with names in Qt headers.
#include <X11/Xlib.h>

namespace {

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

struct Arguments {
  std::optional<InputKind> input;
  std::optional<Action> action;
  std::string bad;  // the first argument not understood, if any
};

// Arguments other than these are ignored, as they always were.
Arguments ReadArguments(int argc, char** argv) {
  Arguments result;
  constexpr std::string_view kInput = "--input=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, kInput.size()) == kInput) {
      result.input = InputKindNamed(argument.substr(kInput.size()));
      if (!result.input && result.bad.empty()) result.bad = argument;
    } else if (auto action = ActionOfArgument(argument)) {
      result.action = action;
    }
  }
  return result;
}

int SendActionAndEnd(Action action, char* program) {
  int qtArgc = 1;
  char* qtArgv[] = {program, nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  std::string message;
  const int code = SendAction(action, message);
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  return code;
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
  char* program = argc > 0 ? argv[0] : const_cast<char*>("clickreplay");
  const Arguments arguments = ReadArguments(argc, argv);
  if (!arguments.bad.empty()) {
    std::fprintf(stderr, "clickreplay knows no input \"%s\": use --input=x11, --input=wlroots or --input=portal.\n",
                 arguments.bad.c_str());
    return 1;
  }
  if (arguments.action) return SendActionAndEnd(*arguments.action, program);

  // Several threads use connections of their own (pointer, hotkeys).
  XInitThreads();
  std::string whyNot, notice;
  std::unique_ptr<DesktopInput> input = OpenDesktopInput(arguments.input, whyNot, notice);
  if (!input) {
    std::fprintf(stderr, "%s\n", whyNot.c_str());
    return 1;
  }
  if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
  // The window goes where the input goes: an X11 input clicks on the X
  // server, so the window lives there too (XWayland included).
  const bool wayland = std::string_view(input->Name()) != "x11";

  FixQtEnvironment(wayland);
  QCoreApplication::setApplicationName(QStringLiteral("clickreplay"));
  // Qt must not read the program's arguments.
  int qtArgc = 1;
  char* qtArgv[] = {program, nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication::setQuitOnLastWindowClosed(false);
  QGuiApplication::setDesktopFileName(QStringLiteral("clickreplay"));
  QFont font = QApplication::font();
  font.setFamilies({font.family(), QStringLiteral("WenQuanYi Micro Hei")});
  font.setPixelSize(12);
  QApplication::setFont(font);

  auto* desktop = new X11Desktop(std::move(input));  // never destroyed: detached workers may still use it
  const int code = RunProgram(*desktop);
  // Worker threads may still be running; no static destructor may race them.
  std::fflush(nullptr);
  _exit(code);
}
