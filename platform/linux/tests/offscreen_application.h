// The application the binary's tests share: widgets on Qt's offscreen
// platform, made once by whichever test needs it first.
#pragma once

#include <QApplication>
#include <cstdlib>

inline void EnsureOffscreenApplication() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "linux_program_tests";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}
