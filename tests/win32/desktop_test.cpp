// The Win32 binding against real windows and the system's own services.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

#include <atomic>
#include <string>
#include <vector>

#include "app/window_description.h"
#include "platform/win32/desktop.h"
#include "platform/win32/hotkeys.h"
#include "platform/win32/window.h"
#include "desktop_fixture.h"
#include "system_calls_fixture.h"

namespace {

RECT PlaceInParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// --- Texts

TEST_F(Win32DesktopTest, GbkTextsSurviveTheWideApiOnANon936System) {
  // Wine's ANSI code page is 1252: the narrow API would garble every text.
  const Text texts[] = {"", "abc 123", "停   止", "  已经开始执行脚本...", "[100,200,50,]\r\n坐标"};
  for (Control c : {Control::窗口, Control::标签1, Control::编辑框3, Control::延时}) {
    for (const Text& t : texts) {
      desktop_->SetControlText(c, t);
      EXPECT_EQ(desktop_->GetControlText(c), t) << "control " << ControlIndex(c);
    }
  }
  desktop_->SetControlText(Control::标签1, "坐标");
  wchar_t shown[16] = {};
  GetWindowTextW(H(Control::标签1), shown, 16);
  EXPECT_STREQ(shown, L"坐标");
}

TEST_F(Win32DesktopTest, ControlsAreBuiltFromTheTable) {
  RECT outer;
  GetWindowRect(H(Control::窗口), &outer);
  EXPECT_EQ(outer.right - outer.left, 440);
  EXPECT_EQ(outer.bottom - outer.top, 287);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - 440) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - 287) / 2);
  EXPECT_EQ(desktop_->GetControlText(Control::窗口), MainWindowSpec().title);
  const LONG style = GetWindowLongW(H(Control::窗口), GWL_STYLE);
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MAXIMIZEBOX));
  EXPECT_TRUE(style & WS_MINIMIZEBOX);

  for (const ControlSpec& entry : ControlTable()) {
    if (entry.kind == ControlKind::Timer) continue;
    SCOPED_TRACE(ControlIndex(entry.name));
    HWND w = H(entry.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetParent(w), H(entry.parent));
    const RECT r = PlaceInParent(w);
    EXPECT_EQ(r.left, entry.left);
    EXPECT_EQ(r.top, entry.top);
    EXPECT_EQ(r.right - r.left, entry.width);
    EXPECT_EQ(r.bottom - r.top, entry.height);
    EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
    EXPECT_EQ((GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP) != 0, entry.takesFocus);
    if (entry.kind != ControlKind::DateTimePicker && entry.kind != ControlKind::PictureBox) {
      EXPECT_EQ(desktop_->GetControlText(entry.name), entry.initialText);
    }
  }
  EXPECT_EQ(GetParent(H(Control::编辑框3)), H(Control::分组框1));
  EXPECT_TRUE(GetWindowLongW(H(Control::标签_句柄1), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  EXPECT_TRUE(GetWindowLongW(H(Control::日期框2), GWL_STYLE) & DTS_UPDOWN);
  EXPECT_FALSE(IsWindowVisible(H(Control::窗口)));

  // The picker starts at the local time of creation, in whole seconds.
  SYSTEMTIME st{};
  SendMessageW(H(Control::日期框2), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
  EXPECT_EQ(st.wMilliseconds, 0);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(st.wYear, now.wYear);
}

TEST_F(Win32DesktopTest, EscClosesTheActiveWindowAndTheLoopEndsWithZero) {
  Show();
  SetFocus(H(Control::编辑框3));
  ASSERT_EQ(GetActiveWindow(), H(Control::窗口));
  PostMessageW(H(Control::编辑框3), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(desktop_->RunEventLoop(), 0);
  EXPECT_FALSE(IsWindow(H(Control::窗口)));
}

TEST_F(Win32DesktopTest, EnterInTheListStartsANewLine) {
  Show();
  SetFocus(H(Control::编辑框3));
  for (WPARAM key : {WPARAM('A'), WPARAM(VK_RETURN), WPARAM('B')}) {
    PostMessageW(H(Control::编辑框3), WM_KEYDOWN, key, 0);
    PostMessageW(H(Control::编辑框3), WM_KEYUP, key, 0xC0000000);
  }
  Pump(100);
  EXPECT_EQ(desktop_->GetControlText(Control::编辑框3), "a\r\nb");
  // Elsewhere Enter does nothing, not even on a focused button.
  SetFocus(H(Control::按钮1));
  PostMessageW(H(Control::按钮1), WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(H(Control::按钮1), WM_KEYUP, VK_RETURN, 0xC0000000);
  Pump(100);
  EXPECT_EQ(Count(Control::按钮1, ControlEvent::Click), 0);
  EXPECT_TRUE(IsWindow(H(Control::窗口)));
}

TEST_F(Win32DesktopTest, TabVisitsEveryFocusableControlAndNothingElse) {
  Show();
  SetFocus(H(Control::按钮2));
  std::vector<Control> visited;
  for (int i = 0; i < 20; ++i) {
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    Pump(30);
    bool found = false;
    const Control c = desktop_->Window().ControlOf(GetFocus(), found);
    // The picker's focus may sit in its own spin control.
    const Control owner = found ? c : desktop_->Window().ControlOf(GetParent(GetFocus()), found);
    ASSERT_TRUE(found) << "focus left the window's controls";
    if (std::find(visited.begin(), visited.end(), owner) == visited.end()) visited.push_back(owner);
  }
  std::vector<Control> focusable;
  for (const ControlSpec& entry : ControlTable()) {
    if (entry.takesFocus) focusable.push_back(entry.name);
  }
  std::sort(visited.begin(), visited.end());
  std::sort(focusable.begin(), focusable.end());
  EXPECT_EQ(visited, focusable);
}

// --- Edit boxes

TEST_F(Win32DesktopTest, AppendEditTextAddsAtTheEndWhateverIsSelected) {
  desktop_->SetControlText(Control::编辑框3, "[1,2,3,]\r\n[4,5,6,]\r\n");
  SendMessageW(H(Control::编辑框3), EM_SETSEL, 3, 12);
  desktop_->AppendEditText(Control::编辑框3, "[7,8,延时,]\r\n");
  EXPECT_EQ(desktop_->GetControlText(Control::编辑框3), "[1,2,3,]\r\n[4,5,6,]\r\n[7,8,延时,]\r\n");
  DWORD start = 0, end = 0;
  SendMessageW(H(Control::编辑框3), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, end);
  EXPECT_EQ(end, static_cast<DWORD>(GetWindowTextLengthW(H(Control::编辑框3))));

  // From a worker thread: it takes effect on this thread while the worker waits.
  std::atomic<bool> done{false};
  desktop_->StartWorkerThread([&] {
    desktop_->AppendEditText(Control::编辑框3, "[9,9,9,]\r\n");
    done = desktop_->GetControlText(Control::编辑框3).ends_with("[7,8,延时,]\r\n[9,9,9,]\r\n");
  });
  PumpUntil(2000, [&] { return done.load(); });
  EXPECT_TRUE(done);
}

// --- Hotkeys

TEST(Win32Hotkeys, ModifierNumbersTranslateToFlags) {
  const struct {
    int32_t logic;
    UINT flags;
  } cases[] = {{0, 0},
               {1, MOD_CONTROL},
               {2, MOD_SHIFT},
               {3, MOD_CONTROL | MOD_SHIFT},
               {4, MOD_ALT},
               {5, MOD_CONTROL | MOD_ALT},
               {6, MOD_SHIFT | MOD_ALT},
               {8, 8},
               {-1, static_cast<UINT>(-1)}};
  // Every hotkey asks for no auto-repeat: a held key acts once. (Wine does
  // not honour the flag, so only the request can be checked here.)
  for (const auto& c : cases) EXPECT_EQ(TranslateHotkeyModifiers(c.logic), c.flags | MOD_NOREPEAT) << c.logic;
}

TEST_F(Win32DesktopTest, HotkeysAreNumberedAndNotifyTheLatestLabel) {
  const WindowHandle window = desktop_->GetWindowHandle(Control::窗口);
  const WindowHandle label1 = desktop_->GetWindowHandle(Control::标签1);
  const WindowHandle label2 = desktop_->GetWindowHandle(Control::标签2);
  EXPECT_EQ(desktop_->RegisterHotkey(window, label2, 0, VK_F9), 33001);
  // The same key again is refused, and still uses up its number.
  EXPECT_EQ(desktop_->RegisterHotkey(window, label2, 0, VK_F9), 0);
  EXPECT_EQ(desktop_->RegisterHotkey(window, label1, 3, VK_F10), 33003);

  for (WPARAM id : {33001, 33002, 33003, 33004}) PostMessageW(H(Control::窗口), WM_HOTKEY, id, 0);
  // WM_HOTKEY still reaches the window's own procedure afterwards.
  PostMessageW(H(Control::窗口), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
               reinterpret_cast<LPARAM>(H(Control::按钮1)));
  Pump(100);
  ASSERT_EQ(Count(Control::标签1, ControlEvent::Notification), 3);  // 33002 was issued too
  EXPECT_EQ(Count(Control::标签2, ControlEvent::Notification), 0);
  std::vector<int32_t> ids;
  for (const Raised& r : raised_) {
    if (r.event == ControlEvent::Notification) {
      ids.push_back(r.a);
      EXPECT_EQ(r.b, 0);
    }
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{33001, 33002, 33003}));
  EXPECT_EQ(Count(Control::按钮1, ControlEvent::Click), 1);
}

TEST_F(Win32DesktopTest, AKeyPressReachesTheLabelThroughTheSystem) {
  Show();
  const WindowHandle window = desktop_->GetWindowHandle(Control::窗口);
  ASSERT_EQ(desktop_->RegisterHotkey(window, desktop_->GetWindowHandle(Control::标签1), 0, VK_F8),
            33001);
  keybd_event(VK_F8, 0, 0, 0);
  keybd_event(VK_F8, 0, KEYEVENTF_KEYUP, 0);
  PumpUntil(2000, [&] { return Count(Control::标签1, ControlEvent::Notification) > 0; });
  ASSERT_EQ(Count(Control::标签1, ControlEvent::Notification), 1);
  EXPECT_EQ(raised_.back().a, 33001);
}

// --- Timer

TEST_F(Win32DesktopTest, TimerTicksKeepTheirPhaseWhenThePeriodIsSetAgain) {
  const DWORD start = GetTickCount();
  desktop_->SetTimerPeriod(Control::定时下单, 60);
  // Setting 60 again every 20 ms would starve a timer that restarts.
  for (int i = 0; i < 20; ++i) {
    Pump(20);
    desktop_->SetTimerPeriod(Control::定时下单, 60);
  }
  const int periods = static_cast<int>((GetTickCount() - start) / 60);
  const int ticks = Count(Control::定时下单, ControlEvent::TimerTick);
  EXPECT_GE(ticks, periods / 2) << "in " << periods << " periods";
  EXPECT_LE(ticks, periods + 1);

  desktop_->SetTimerPeriod(Control::定时下单, -5);
  raised_.clear();
  Pump(200);
  EXPECT_EQ(Count(Control::定时下单, ControlEvent::TimerTick), 0);

  // Worker threads set it too (the arming routine does).
  std::atomic<bool> set{false};
  desktop_->StartWorkerThread([&] {
    desktop_->SetTimerPeriod(Control::定时下单, 10);
    set = true;
  });
  PumpUntil(1000, [&] { return set && Count(Control::定时下单, ControlEvent::TimerTick) >= 3; });
  EXPECT_GE(Count(Control::定时下单, ControlEvent::TimerTick), 3);
}

// --- Waiting

double Milliseconds(LARGE_INTEGER from) {
  LARGE_INTEGER now, f;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(now.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

TEST_F(Win32DesktopTest, DelayPumpingEventsWaitsLongerThanAskedAndServesTheQueue) {
  for (int32_t ms : {0, -1}) {
    PostMessageW(H(Control::窗口), WM_HOTKEY, 1, 0);  // an unregistered id: harmless
    desktop_->DelayPumpingEvents(ms);
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) << "dispatched on " << ms;
  }
  for (int32_t ms : {1, 10, 25}) {
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    desktop_->DelayPumpingEvents(ms);
    const double waited = Milliseconds(t0);
    EXPECT_GT(waited, ms);
  }
  // A message posted meanwhile is dispatched; a WM_QUIT stays queued.
  desktop_->StartWorkerThread([this] {
    Sleep(20);
    PostMessageW(H(Control::窗口), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                 reinterpret_cast<LPARAM>(H(Control::按钮2)));
  });
  desktop_->DelayPumpingEvents(150);
  EXPECT_EQ(Count(Control::按钮2, ControlEvent::Click), 1);
  PostQuitMessage(7);
  desktop_->DelayPumpingEvents(20);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
}

TEST_F(Win32DesktopTest, DelayPumpingEventsSleepsInsteadOfSpinning) {
  FILETIME created, ended, kernel0, user0, kernel1, user1;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel0, &user0);
  for (int i = 0; i < 30; ++i) desktop_->DelayPumpingEvents(10);
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel1, &user1);
  auto ticks = [](FILETIME f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  const double cpuMs =
      static_cast<double>(ticks(kernel1) - ticks(kernel0) + ticks(user1) - ticks(user0)) / 1e4;
  EXPECT_LT(cpuMs, 100.0) << "for 300 ms of waiting";
}

// --- Cursor and clicks

TEST_F(Win32DesktopTest, ClickAtLeavesTheCursorThereAndClicksWhatIsUnderIt) {
  for (auto [x, y] : {std::pair{5, 7}, std::pair{640, 400}, std::pair{1279, 799}}) {
    desktop_->SetCursorPosition(x, y);
    EXPECT_EQ(desktop_->GetCursorX(), x);
    EXPECT_EQ(desktop_->GetCursorY(), y);
  }
  Show();
  RECT r;
  GetWindowRect(H(Control::按钮1), &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  std::atomic<bool> clicked{false}, clickTaken{false};
  desktop_->StartWorkerThread([&] {
    clickTaken = desktop_->ClickAt(x, y);
    clicked = true;
  });
  PumpUntil(2000, [&] { return clicked && Count(Control::按钮1, ControlEvent::Click) > 0; });
  EXPECT_EQ(Count(Control::按钮1, ControlEvent::Click), 1);
  EXPECT_TRUE(clickTaken);
  EXPECT_EQ(desktop_->GetCursorX(), x);
  EXPECT_EQ(desktop_->GetCursorY(), y);
}

TEST_F(Win32DesktopTest, PressAndCapturedReleaseOnThePictureBox) {
  Show();
  RECT r;
  GetWindowRect(H(Control::图片框_捕获), &r);
  SetCursorPos(r.left + 10, r.top + 10);
  Pump(50);
  mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
  PumpUntil(1000, [&] { return Count(Control::图片框_捕获, ControlEvent::LeftButtonPressed) > 0; });
  ASSERT_EQ(Count(Control::图片框_捕获, ControlEvent::LeftButtonPressed), 1);
  desktop_->CaptureMouse(desktop_->GetWindowHandle(Control::图片框_捕获));
  // Released far outside the window: the capture still brings it to the box.
  SetCursorPos(1200, 700);
  mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
  PumpUntil(1000, [&] { return Count(Control::图片框_捕获, ControlEvent::LeftButtonReleased) > 0; });
  EXPECT_EQ(Count(Control::图片框_捕获, ControlEvent::LeftButtonReleased), 1);
  desktop_->ReleaseMouse();
  EXPECT_EQ(GetCapture(), nullptr);
}

// --- Picker

TEST_F(Win32DesktopTest, PickerValueIsTheShownMomentInWholeSeconds) {
  desktop_->SetPickerFormat(Control::日期框2, "yyyy-MM-dd HH:mm:ss");
  const struct {
    SYSTEMTIME set;
    DateTimeValue value;
  } cases[] = {
      {{2023, 9, 0, 10, 12, 0, 1, 999}, 45179 + 43201 / 86400.0},
      {{1970, 1, 0, 1, 8, 0, 0, 0}, TimestampEpoch},
      {{1899, 12, 0, 29, 6, 0, 0, 0}, -1.25},
  };
  for (const auto& c : cases) {
    SendMessageW(H(Control::日期框2), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&c.set));
    EXPECT_EQ(desktop_->GetPickerValue(Control::日期框2), c.value) << c.set.wYear;
  }
  wchar_t shown[32] = {};
  GetWindowTextW(H(Control::日期框2), shown, 32);
  EXPECT_STREQ(shown, L"1899-12-29 06:00:00");
  // A GBK format reaches the picker intact as well.
  desktop_->SetPickerFormat(Control::日期框2, "yyyy年M月d日 HH时");
  GetWindowTextW(H(Control::日期框2), shown, 32);
  EXPECT_STREQ(shown, L"1899年12月29日 06时");
}

// --- Pictures

TEST(Win32Picture, FitDrawsSmallPicturesAsTheyAreAndScalesLargeOnesDown) {
  const struct {
    int w, h, boxW, boxH;
    RECT place;
  } cases[] = {
      {31, 31, 30, 30, {0, 0, 30, 30}},  {20, 10, 30, 30, {5, 10, 25, 20}},
      {30, 30, 30, 30, {0, 0, 30, 30}},  {60, 30, 30, 30, {0, 7, 30, 22}},
      {10, 40, 30, 30, {11, 0, 18, 30}}, {1, 1, 30, 30, {14, 14, 15, 15}},
  };
  for (const auto& c : cases) {
    const RECT r = FitPicture(c.w, c.h, c.boxW, c.boxH);
    EXPECT_EQ(r.left, c.place.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.place.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.place.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.place.bottom) << c.w << "x" << c.h;
  }
}

// A 31 x 31 RGBA picture: transparent, with an opaque blue 11 x 11 square in
// the middle and one half-transparent red pixel at (0, 30).
std::vector<uint8_t> TestPng() {
  std::vector<uint8_t> rgba(31 * 31 * 4, 0);
  for (int y = 10; y < 21; ++y) {
    for (int x = 10; x < 21; ++x) {
      uint8_t* p = &rgba[(y * 31 + x) * 4];
      p[2] = 255;
      p[3] = 255;
    }
  }
  uint8_t* red = &rgba[(30 * 31 + 0) * 4];
  red[0] = 255;
  red[3] = 128;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 31;
  image.height = 31;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::vector<uint8_t> png(size);
  png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr);
  png.resize(size);
  return png;
}

TEST(Win32Picture, DecodingKeepsAlphaPremultiplied) {
  Picture picture;
  ASSERT_TRUE(DecodePng(TestPng(), picture));
  EXPECT_EQ(picture.width, 31);
  EXPECT_EQ(picture.height, 31);
  DIBSECTION dib{};
  ASSERT_TRUE(GetObjectW(picture.bitmap, sizeof dib, &dib));
  const auto* bgra = static_cast<const uint8_t*>(dib.dsBm.bmBits);
  const uint8_t* red = bgra + (30 * 31 + 0) * 4;
  EXPECT_EQ(red[2], 128);
  EXPECT_EQ(red[3], 128);
  const uint8_t* blue = bgra + (15 * 31 + 15) * 4;
  EXPECT_EQ(blue[0], 255);
  EXPECT_EQ(blue[3], 255);
  DeleteObject(picture.bitmap);

  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(DecodePng(junk, picture));
  EXPECT_FALSE(DecodePng({}, picture));
}

TEST_F(Win32DesktopTest, ThePictureBoxShowsThePictureOnWhite) {
  Show();
  desktop_->SetPictureImage(Control::图片框_捕获, TestPng());
  UpdateWindow(H(Control::图片框_捕获));
  Pump(50);
  HDC dc = GetDC(H(Control::图片框_捕获));
  const COLORREF corner = GetPixel(dc, 1, 1);
  const COLORREF middle = GetPixel(dc, 15, 15);
  ReleaseDC(H(Control::图片框_捕获), dc);
  EXPECT_EQ(corner, RGB(255, 255, 255));
  EXPECT_EQ(middle, RGB(0, 0, 255));
}

// --- The runtime-error box

BOOL CALLBACK CollectTexts(HWND child, LPARAM out) {
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(text);
  return TRUE;
}

TEST_F(Win32DesktopTest, RuntimeErrorBoxHasNoOwnerAndOnlyItsThreadWaits) {
  Show();
  std::atomic<bool> returned{false};
  desktop_->StartWorkerThread([&] {
    desktop_->ShowRuntimeErrorBox("运行时出错!\r\n坐标格式不对");
    returned = true;
  });
  HWND box = nullptr;
  PumpUntil(3000, [&] { return (box = FindWindowW(L"#32770", L"错误")) != nullptr; });
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
  std::vector<std::wstring> texts;
  EnumChildWindows(box, &CollectTexts, reinterpret_cast<LPARAM>(&texts));
  EXPECT_NE(std::find(texts.begin(), texts.end(), L"运行时出错!\r\n坐标格式不对"), texts.end());
  // The window stays live meanwhile.
  desktop_->SetControlText(Control::标签1, "1,2");
  EXPECT_EQ(desktop_->GetControlText(Control::标签1), "1,2");
  EXPECT_FALSE(returned);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  PumpUntil(2000, [&] { return returned.load(); });
  EXPECT_TRUE(returned);
}

// A run waits on the box: it must not open behind the window in front.
// (Wine keeps no box on top, so the style is seen on its way to the system.)
UINT boxStyle = 0;
int WINAPI StyleRecordingMessageBox(HWND, const wchar_t*, const wchar_t*, UINT style) {
  boxStyle = style;
  return IDOK;
}

TEST_F(Win32DesktopTest, TheRuntimeErrorBoxComesToTheFrontOnTop) {
  RestoreSystemCalls restore;
  SystemCalls().messageBoxW = &StyleRecordingMessageBox;
  desktop_->ShowRuntimeErrorBox("x");
  EXPECT_EQ(boxStyle, static_cast<UINT>(MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND));
}

// The manifest built into the program: the rights of whoever starts it and
// no elevation prompt.
TEST(Win32Program, RunsAsInvoker) {
#ifndef CLICKREPLAY_EXE_PATH
  GTEST_SKIP() << "the program is not part of this build";
#else
  // The build's path on the Linux side; Wine's drive Z: is its root.
  HMODULE exe = LoadLibraryExA("Z:" CLICKREPLAY_EXE_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr) << GetLastError();
  HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(exe, found)));
  const std::string manifest(bytes, SizeofResource(exe, found));
  EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker")"), std::string::npos) << manifest;
  FreeLibrary(exe);
#endif
}

}  // namespace
