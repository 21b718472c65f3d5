// A Win32 desktop with its main window made, the events it raises recorded,
// and a pump for this thread's messages.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win32/desktop.h"

struct Raised {
  Control control;
  ControlEvent event;
  int32_t a, b;
};

class Win32DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<Win32Desktop>([this](Control c, ControlEvent e, int32_t a, int32_t b) {
      raised_.push_back({c, e, a, b});
      return true;
    });
    desktop_->CreateMainWindow();
  }

  void TearDown() override {
    desktop_.reset();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  HWND H(Control c) { return desktop_->Window().Handle(c); }

  void Show() {
    desktop_->ShowMainWindow();
    SetForegroundWindow(H(Control::窗口));
    Pump(100);
  }

  // Serves this thread's messages for about ms milliseconds, or until done().
  template <typename Done>
  void PumpUntil(int ms, Done done) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
    while (!done() && static_cast<int32_t>(end - GetTickCount()) > 0) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
          quit_ = true;
          continue;
        }
        if (desktop_->Window().PreTranslate(m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    }
  }
  void Pump(int ms) { PumpUntil(ms, [] { return false; }); }

  int Count(Control c, ControlEvent e) {
    int n = 0;
    for (const Raised& r : raised_) n += r.control == c && r.event == e;
    return n;
  }

  std::unique_ptr<Win32Desktop> desktop_;
  std::vector<Raised> raised_;
  bool quit_ = false;
};
