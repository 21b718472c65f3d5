#include "platform/win32/desktop.h"

#include <commctrl.h>
#include <oleauto.h>
#include <timeapi.h>

#include <algorithm>
#include <cstring>

#include "app/window_description.h"
#include "runner/runtime_error.h"
#include "platform/click_stamps.h"
#include "platform/win32/hotkeys.h"
#include "platform/win32/list_file_io.h"
#include "platform/win32/local_clock.h"
#include "platform/win32/physical_pixels.h"
#include "platform/win32/system_calls.h"

namespace {

HWND AsHwnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

int64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

int64_t CounterFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return frequency;
}

// The calling thread's waitable timer for DelayPumpingEvents and SleepMs:
// high resolution where the system has it, else an ordinary one (the caller
// then raises the scheduler's resolution while it waits).
struct WaitTimer {
  HANDLE handle = nullptr;
  bool highResolution = false;
  WaitTimer() {
    const auto create = SystemCalls().createWaitableTimerEx;
    handle = create(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    highResolution = handle != nullptr;
    if (handle == nullptr) handle = create(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  ~WaitTimer() {
    if (handle != nullptr) CloseHandle(handle);
  }
};

WaitTimer& ThreadWaitTimer() {
  thread_local WaitTimer timer;
  return timer;
}

// The calling thread's timer for absolute due times, made on its first wait
// and kept: closing it after each wait would put a call between the wake-up
// and the clock reads that follow it (a round trip to the Wine server).
HANDLE ThreadAbsoluteTimer() {
  struct Kept {
    HANDLE handle = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    ~Kept() {
      if (handle != nullptr) CloseHandle(handle);
    }
  };
  thread_local Kept timer;
  return timer.handle;
}

// Windows slows down a process whose window is covered or minimised, which is
// the usual state once the target program is in front: Windows 10 from 1709
// on and Windows 11 lower its speed on battery, and Windows 11 also ignores
// its raised timer resolution. Only Windows 11 knows the timer-resolution
// setting, and older systems refuse a request that names it whole, so they
// are asked for the speed alone. Before 1709 neither exists, nothing throttles,
// and both requests are refused.
void OptOutOfPowerThrottling() {
  const auto set = SystemCalls().setProcessInformation;
  if (set == nullptr) return;
  PowerThrottlingState state{kPowerThrottlingVersion,
                             kPowerThrottlingExecutionSpeed | kPowerThrottlingIgnoreTimerResolution, 0};
  if (set(GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof state)) return;
  state.controlMask = kPowerThrottlingExecutionSpeed;
  set(GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof state);
}

// SetCursorPos succeeds while leaving the pointer at the nearest point it may
// go to when the point lies outside every monitor (a list made before one was
// unplugged or moved) or outside a cursor clip (a game, a remote desktop
// window), and on mixed-DPI set-ups its first move has been seen landing at a
// wrong x. So the pointer is read back, placed once more if it is elsewhere,
// and only a pointer seen at the point is there. The caller holds the DPI
// scope the point is in.
bool PlacePointerAt(int32_t x, int32_t y) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!SystemCalls().setCursorPos(x, y)) return false;
    POINT landed{};
    if (!SystemCalls().getCursorPos(&landed)) return false;
    if (landed.x == x && landed.y == y) return true;
  }
  return false;
}

// The priority the calling thread had before RaiseCallingThread, while raised.
thread_local int priorityBeforeRaise = THREAD_PRIORITY_ERROR_RETURN;

// The calling thread at time-critical priority; true also when it already is
// from an earlier call.
bool RaiseCallingThread() {
  if (priorityBeforeRaise != THREAD_PRIORITY_ERROR_RETURN) return true;
  const int before = GetThreadPriority(GetCurrentThread());
  if (before == THREAD_PRIORITY_ERROR_RETURN ||
      !SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL)) {
    return false;
  }
  priorityBeforeRaise = before;
  return true;
}

void RestoreCallingThread() {
  if (priorityBeforeRaise == THREAD_PRIORITY_ERROR_RETURN) return;
  SetThreadPriority(GetCurrentThread(), priorityBeforeRaise);
  priorityBeforeRaise = THREAD_PRIORITY_ERROR_RETURN;
}

// Raises the calling thread to time-critical priority for its lifetime, so
// that the last stretch before a scheduled moment is not kept waiting for a
// processor once its timer has expired. A thread its caller has raised
// already stays raised afterwards.
class TimeCriticalScope {
 public:
  TimeCriticalScope()
      : raisedHere_(priorityBeforeRaise == THREAD_PRIORITY_ERROR_RETURN && RaiseCallingThread()) {}
  ~TimeCriticalScope() {
    if (raisedHere_) RestoreCallingThread();
  }
  TimeCriticalScope(const TimeCriticalScope&) = delete;
  TimeCriticalScope& operator=(const TimeCriticalScope&) = delete;

 private:
  bool raisedHere_;
};

DWORD WINAPI RunWorker(LPVOID parameter) {
  std::unique_ptr<WorkerRoutine> routine(static_cast<WorkerRoutine*>(parameter));
  (*routine)();
  return 0;
}

}  // namespace

// The text is read back as digits whatever the user's locale: both parts are
// written in the invariant one, and the locale asked for is not used.
Text SystemDateTimeToLocaleText(DateTimeValue value, const Text& datePicture,
                                const Text& timePicture, bool force24Hour, uint32_t /*locale*/) {
  SYSTEMTIME st{};
  if (VariantTimeToSystemTime(value, &st) != 1) return Text();
  // 51 blanks each, of which the formatters may use 50. A failing date
  // formatter leaves its blanks, as it does for years before 1601, which the
  // picker cannot reach.
  Text date(51, ' ');
  // The date is read back as a Gregorian moment, but a locale writes "yyyy"
  // in its own calendar (Thai Buddhist 2567, Hijri, Persian, a Japanese era
  // year): the invariant locale's calendar is always the Gregorian one.
  SystemCalls().getDateFormatA(LOCALE_INVARIANT, 0, &st, datePicture.c_str(), date.data(), 50);
  date.resize(std::strlen(date.c_str()));
  Text time(51, ' ');
  // A failure must not leave the blanks: read back, they would be midnight
  // of the picked day, and the schedule would fire at once.
  if (SystemCalls().getTimeFormatA(LOCALE_INVARIANT, force24Hour ? TIME_FORCE24HOURFORMAT : 0, &st,
                                   timePicture.c_str(), time.data(), 50) == 0) {
    return Text();
  }
  time.resize(std::strlen(time.c_str()));
  return date + time;
}

Win32Desktop::Win32Desktop(ControlEventSink sink) : window_(std::move(sink)) {
  OptOutOfPowerThrottling();
}

Win32Desktop::~Win32Desktop() = default;

void Win32Desktop::CreateMainWindow() { window_.Create(); }

void Win32Desktop::ShowMainWindow() {
  ShowWindow(window_.Main(), SW_SHOW);
  UpdateWindow(window_.Main());
}

int Win32Desktop::RunEventLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window_.PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return message.message == WM_QUIT ? static_cast<int>(message.wParam) : 0;
}

POINT Win32Desktop::ReadCursor() {
  for (;;) {
    POINT p{};
    bool read = false;
    {
      PhysicalPixelScope physical;
      read = SystemCalls().getCursorPos(&p) != FALSE;
    }
    if (read) {
      lastCursor_.store(p);
      haveCursor_.store(true);
      return p;
    }
    // The input desktop is not the user's (locked, a secure prompt, another
    // session): the pointer is where it was last seen. Before any reading
    // there is nothing to give but a made-up point, so wait for the desktop.
    if (haveCursor_.load()) return lastCursor_.load();
    Sleep(10);
  }
}

int32_t Win32Desktop::GetCursorX() { return ReadCursor().x; }

int32_t Win32Desktop::GetCursorY() { return ReadCursor().y; }

void Win32Desktop::SetCursorPosition(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> hold(pointerLock_);
  PhysicalPixelScope physical;
  // A refused move leaves the pointer where it is, which the next read sees.
  SystemCalls().setCursorPos(x, y);
}

// A click's input is a few words on the stack, made as quickly at its moment:
// the button mapping is read then, as the user may change it meanwhile.
void Win32Desktop::PrepareClickAt(int32_t, int32_t) {}

bool Win32Desktop::ClickAt(int32_t x, int32_t y) {
  const ClickStamp stamp;
  std::lock_guard<std::mutex> hold(pointerLock_);
  PhysicalPixelScope physical;
  // Pressing anywhere but at the point would click the wrong place.
  if (!PlacePointerAt(x, y)) return false;
  // SendInput presses physical buttons; with swapped buttons the primary one
  // is the physical right. Read at each click: the user may change it.
  const bool swapped = SystemCalls().getSystemMetrics(SM_SWAPBUTTON) != 0;
  INPUT click[2]{};
  click[0].type = click[1].type = INPUT_MOUSE;
  click[0].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  click[1].mi.dwFlags = swapped ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  // One call: no real input can come between press and release. Fewer than
  // two taken means the system refused them (a locked or secure desktop).
  return SystemCalls().sendInput(2, click, sizeof(INPUT)) == 2;
}

WindowHandle Win32Desktop::GetWindowHandle(Control control) {
  return reinterpret_cast<WindowHandle>(window_.Handle(control));
}

void Win32Desktop::CaptureMouse(WindowHandle window) {
  window_.RunOnUiThread([&] { SetCapture(AsHwnd(window)); });
}

void Win32Desktop::ReleaseMouse() {
  window_.RunOnUiThread([] { ReleaseCapture(); });
}

void Win32Desktop::DispatchPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE) && message.message != WM_QUIT) {
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) break;
    if (window_.OnUiThread() && window_.PreTranslate(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Desktop::DelayPumpingEvents(int32_t ms) {
  if (ms <= 0) return;
  WaitTimer& timer = ThreadWaitTimer();
  const int64_t start = Counter();
  const int64_t needed = static_cast<int64_t>(ms) * CounterFrequency() / 1000;
  if (!timer.highResolution) timeBeginPeriod(1);
  DispatchPending();
  for (;;) {
    const int64_t elapsed = Counter() - start;
    if (elapsed > needed) break;
    // Due a little after the remaining time (in 100 ns units, relative).
    const int64_t remaining100ns = (needed - elapsed) * 10'000'000 / CounterFrequency() + 1;
    LARGE_INTEGER due;
    due.QuadPart = -remaining100ns;
    if (timer.handle == nullptr ||
        !SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
      // No timer at all: sleep the remaining milliseconds in one go.
      Sleep(static_cast<DWORD>(remaining100ns / 10'000 + 1));
      continue;
    }
    // Wakes for the timer or for a message of this thread's queue.
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &timer.handle, INFINITE, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 + 1) DispatchPending();
    CancelWaitableTimer(timer.handle);
  }
  if (!timer.highResolution) timeEndPeriod(1);
}

void Win32Desktop::SleepMs(int32_t ms) {
  if (ms <= 0) {
    Sleep(0);
    return;
  }
  // Sleep wakes on the scheduler's tick (15.6 ms unless raised, and Windows
  // 11 ignores a raised resolution for a covered window): the pause after a
  // click would grow by up to a tick. The high-resolution timer does not.
  WaitTimer& timer = ThreadWaitTimer();
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<int64_t>(ms) * 10'000;
  if (!timer.highResolution) timeBeginPeriod(1);
  if (timer.handle == nullptr || !SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE) ||
      WaitForSingleObject(timer.handle, INFINITE) != WAIT_OBJECT_0) {
    Sleep(static_cast<DWORD>(ms));
  }
  if (!timer.highResolution) timeEndPeriod(1);
}

void Win32Desktop::SleepUntilLocalTime(const SystemTime& moment) {
  SYSTEMTIME local{};
  local.wYear = moment.year;
  local.wMonth = moment.month;
  local.wDay = moment.day;
  local.wHour = moment.hour;
  local.wMinute = moment.minute;
  local.wSecond = moment.second;
  local.wMilliseconds = moment.milliseconds;
  SYSTEMTIME utc{};
  FILETIME due{};
  // The caller reads the clock again after every wait: a wait that cannot be
  // had becomes a short sleep, so that it does not turn into a busy loop at
  // time-critical priority until the moment.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &due)) {
    SleepMs(1);
    return;
  }
  // An absolute due time follows changes of the system clock made while we
  // wait. High-resolution timers take relative times only, so this is an
  // ordinary one with the scheduler's resolution raised meanwhile.
  const HANDLE timer = ThreadAbsoluteTimer();
  if (timer == nullptr) {
    SleepMs(1);
    return;
  }
  LARGE_INTEGER when;
  when.LowPart = due.dwLowDateTime;
  when.HighPart = static_cast<LONG>(due.dwHighDateTime);
  timeBeginPeriod(1);
  {
    TimeCriticalScope critical;
    if (!SetWaitableTimer(timer, &when, 0, nullptr, nullptr, FALSE) ||
        WaitForSingleObject(timer, INFINITE) != WAIT_OBJECT_0) {
      SleepMs(1);
    }
  }
  timeEndPeriod(1);
}

void Win32Desktop::SpinTurn() { YieldProcessor(); }

bool Win32Desktop::RaiseThreadPriority() { return RaiseCallingThread(); }

void Win32Desktop::RestoreThreadPriority() { RestoreCallingThread(); }

// A thread's first pointer call sets the thread up for input: Windows makes
// it a GUI thread, and Wine opens the thread's own X connection, about 15 ms.
// A pointer read does that without moving anything; the reading is not used.
void Win32Desktop::PrepareThreadForClicks() {
  std::lock_guard<std::mutex> hold(pointerLock_);
  PhysicalPixelScope physical;
  POINT unused{};
  SystemCalls().getCursorPos(&unused);
}

void Win32Desktop::StartWorkerThread(WorkerRoutine routine) {
  auto* owned = new WorkerRoutine(std::move(routine));
  HANDLE thread = CreateThread(nullptr, 0, &RunWorker, owned, 0, nullptr);
  if (thread == nullptr) {
    delete owned;
    return;
  }
  CloseHandle(thread);
}

int32_t Win32Desktop::RegisterHotkey(WindowHandle window, WindowHandle label, int32_t modifiers,
                                     int32_t keyCode) {
  int32_t id = 0;
  window_.RunOnUiThread(
      [&] { id = RegisterGlobalHotkey(AsHwnd(window), AsHwnd(label), modifiers, keyCode); });
  return id;
}

void Win32Desktop::SetPickerFormat(Control picker, const Text& format) {
  const std::wstring wide = WideText(format);
  SendMessageW(window_.Handle(picker), DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32Desktop::AppendEditText(Control edit, const Text& text) {
  HWND box = window_.Handle(edit);
  const std::wstring wide = WithCrLf(WideText(text));
  window_.RunOnUiThread([&] {
    const LRESULT end = GetWindowTextLengthW(box);
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide.c_str()));
  });
}

Text Win32Desktop::GetControlText(Control control) {
  HWND window = window_.Handle(control);
  std::wstring wide;
  window_.RunOnUiThread([&] {
    wide.resize(static_cast<size_t>(GetWindowTextLengthW(window)) + 1);
    const int n = GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(std::max(n, 0)));
  });
  // Another program may have put bare line ends into a box (WM_SETTEXT);
  // the logic splits lines at CR LF only.
  if (IsMultiLineEdit(control)) wide = WithCrLf(wide);
  return NarrowText(wide);
}

void Win32Desktop::SetControlText(Control control, const Text& text) {
  const std::wstring wide = IsMultiLineEdit(control) ? WithCrLf(WideText(text)) : WideText(text);
  HWND window = window_.Handle(control);
  window_.RunOnUiThread([&] {
    SetWindowTextW(window, wide.c_str());
    // A multi-line box reports no change for text set this way.
    if (IsMultiLineEdit(control)) window_.ReportChange(control);
  });
}

void Win32Desktop::SetControlVisible(Control control, bool visible) {
  HWND window = window_.Handle(control);
  window_.RunOnUiThread([&] { ShowWindow(window, visible ? SW_SHOW : SW_HIDE); });
}

void Win32Desktop::SetTimerPeriod(Control, int32_t ms) {
  window_.RunOnUiThread([&] { window_.SetTimerPeriod(ms); });
}

void Win32Desktop::SetPictureImage(Control, std::span<const uint8_t> png) {
  Picture picture;
  if (!DecodePng(png, picture)) return;
  window_.RunOnUiThread([&] { window_.SetPicture(picture); });
}

DateTimeValue Win32Desktop::GetPickerValue(Control picker) {
  SYSTEMTIME st{};
  const LRESULT state =
      SendMessageW(window_.Handle(picker), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
  if (state != GDT_VALID) return 0.0;
  return MakeDateTimeValue(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

void Win32Desktop::SetStayAwake(bool awake) {
  window_.RunOnUiThread([&] { window_.SetKeepAwake(awake); });
}

// Staying awake keeps the display on but, as SetThreadExecutionState says,
// does not stop the screen saver; one that asks for the password on resume
// locks the session. So does a managed PC's inactivity limit (the policy
// "Interactive logon: Machine inactivity limit"), whatever the screen saver.
// A setting that cannot be read tells nothing.
bool Win32Desktop::SessionLocksWhileAwake() {
  const auto setting = SystemCalls().systemParametersInfoW;
  BOOL active = FALSE;
  BOOL secure = FALSE;
  if (setting(SPI_GETSCREENSAVEACTIVE, 0, &active, 0) && setting(SPI_GETSCREENSAVESECURE, 0, &secure, 0) &&
      active && secure) {
    return true;
  }
  const wchar_t* policies = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
  DWORD limitSeconds = 0;
  DWORD size = sizeof limitSeconds;
  const LSTATUS read = SystemCalls().regGetValueW(HKEY_LOCAL_MACHINE, policies, L"InactivityTimeoutSecs",
                                                  RRF_RT_REG_DWORD, nullptr, &limitSeconds, &size);
  return read == ERROR_SUCCESS && limitSeconds > 0;
}

SystemTime Win32Desktop::GetLocalTime() {
  SYSTEMTIME st;
  // The precise reading follows the clock to the microsecond; the ordinary
  // one moves only at the scheduler's tick, up to 15.6 ms behind, which
  // would hold up a wait that reads the clock in a loop up to a moment.
  if (!ReadPreciseLocalTime(st)) ::GetLocalTime(&st);
  return SystemTime{st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                    st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
}

Text Win32Desktop::DateTimeToLocaleText(DateTimeValue value, const Text& datePicture,
                                        const Text& timePicture, bool force24Hour,
                                        uint32_t locale) {
  return SystemDateTimeToLocaleText(value, datePicture, timePicture, force24Hour, locale);
}

void Win32Desktop::ShowRuntimeErrorBox(const Text& message) {
  // A run waits on the box: it must not open behind the window in front.
  SystemCalls().messageBoxW(nullptr, WideText(message).c_str(), L"错误",
                            MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND);
}

void Win32Desktop::EndProcess(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

// --- The list file

FileRead Win32Desktop::ReadWholeFile(const std::string& path, uint64_t limit) {
  return ReadWholeFileWin32(path, limit);
}

std::string Win32Desktop::ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  return ReplaceFileWin32(path, bytes);
}

FileLock Win32Desktop::LockFileForWriting(const std::string& path) { return LockFileWin32(path); }

void Win32Desktop::ReleaseFileLock() { ReleaseFileLockWin32(); }

Text Win32Desktop::TextFromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (n <= 0) return Text(utf8.size(), '?');
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return NarrowText(wide);
}

std::string Win32Desktop::TextToUtf8(std::string_view text) {
  const std::wstring wide = WideText(text);
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return std::string(text);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr,
                      nullptr);
  return utf8;
}

void Win32Desktop::RunLater(int32_t ms, std::function<void()> routine) {
  window_.RunLater(std::max(ms, 0), [this, routine = std::move(routine)] { RunGuarded(*this, routine); });
}
