// The main window built from the shared control table, its controls, and the
// routing of their events.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "app/events.h"
#include "convert/text.h"
#include "platform/controls.h"

// Texts are GBK bytes; windows get and give them through the wide API,
// converted with code page 936 whatever the system's ANSI code page is.
std::wstring WideText(std::string_view text);
Text NarrowText(std::wstring_view text);

// The text with every line end (CR LF, a lone LF, a lone CR) as CR LF, the
// only line end a multi-line edit box shows as one.
std::wstring WithCrLf(std::wstring_view text);

// Whether the control is a multi-line edit box (the coordinate list).
bool IsMultiLineEdit(Control control);

// Receives every control event the window sees, on the user-interface
// thread; returns whether a handler ran.
using ControlEventSink = std::function<bool(Control, ControlEvent, int32_t, int32_t)>;

// Where a picture of the given size goes in a box: drawn at its natural size
// when it fits, else scaled down keeping its proportions; centred either way.
RECT FitPicture(int pictureWidth, int pictureHeight, int boxWidth, int boxHeight);

// A decoded picture: premultiplied 32-bit BGRA, top-down, in a DIB section.
struct Picture {
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
};

// Decodes PNG bytes; false (and no bitmap) when they are not a picture.
bool DecodePng(std::span<const uint8_t> png, Picture& out);

class Win32Window {
 public:
  explicit Win32Window(ControlEventSink sink);
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;
  ~Win32Window();

  // Creates the hidden main window and every control of the table.
  void Create();
  HWND Main() const { return main_; }
  // The control's window; the main window for `窗口`, none for the timer.
  HWND Handle(Control control) const;
  Control ControlOf(HWND window, bool& found) const;

  // Runs the routine on the user-interface thread, waiting for it when
  // called from another thread.
  void RunOnUiThread(const std::function<void()>& routine);
  bool OnUiThread() const { return GetCurrentThreadId() == uiThread_; }

  // What every message loop of the user-interface thread does before
  // translating a message: Esc closes the window while it is active, Tab and
  // Shift+Tab move the focus among the controls that take it. True when the
  // message has been dealt with.
  bool PreTranslate(MSG& message);

  // Replaces the picture box's picture (ownership passes to the window).
  void SetPicture(const Picture& picture);

  // The schedule timer, as system timer 1000 of the main window.
  void SetTimerPeriod(int32_t ms);

  // Runs the routine once, ms milliseconds from now, on the user-interface
  // thread (called there), with a system timer of its own.
  void RunLater(int32_t ms, std::function<void()> routine);

  // Raises the Changed event of the list box, for a change it did not
  // report itself.
  void ReportChange(Control control) { Raise(control, ControlEvent::Changed); }

  // While on, the system and the display are kept from idling: asked at
  // once and again every second from this thread (a worker's request would
  // die with the worker).
  void SetKeepAwake(bool on);

 private:
  static LRESULT CALLBACK MainProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK PictureProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT CALLBACK ControlSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT CALLBACK ListSubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  LRESULT HandleMain(HWND, UINT, WPARAM, LPARAM);
  LRESULT ColourControl(HDC dc, HWND control);
  void PaintPicture(HWND box);
  void CreateControls();
  void Raise(Control control, ControlEvent event, int32_t a = 0, int32_t b = 0);

  ControlEventSink sink_;
  DWORD uiThread_ = 0;
  // The routines of RunLater by their timer identifiers.
  std::map<UINT_PTR, std::function<void()>> later_;
  UINT_PTR nextLaterId_ = 2000;
  HWND main_ = nullptr;
  std::array<HWND, kControlCount> handles_{};
  std::array<HFONT, kControlCount> ownFonts_{};
  HBRUSH white_ = nullptr;
  Picture picture_;
  int32_t timerPeriod_ = 0;
  bool timerRunning_ = false;
  bool keepingAwake_ = false;
};
