// The Win32 binding: DesktopServices and WindowHost on one main window.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/desktop_services.h"
#include "platform/win32/window.h"
#include "platform/window_host.h"

// DateTimeToLocaleText of the system's own formatters (GetDateFormatA and
// GetTimeFormatA); the empty text when the value has no SYSTEMTIME or the
// time formatter fails.
Text SystemDateTimeToLocaleText(DateTimeValue value, const Text& datePicture,
                                const Text& timePicture, bool force24Hour, uint32_t locale);

class Win32Desktop final : public DesktopServices, public WindowHost {
 public:
  // The sink receives the window's control events (the program passes them
  // to DispatchControlEvent with this desktop).
  explicit Win32Desktop(ControlEventSink sink);
  ~Win32Desktop() override;

  // WindowHost
  DesktopServices& Desktop() override { return *this; }
  void CreateMainWindow() override;
  void ShowMainWindow() override;
  int RunEventLoop() override;

  // DesktopServices
  int32_t GetCursorX() override;
  int32_t GetCursorY() override;
  void SetCursorPosition(int32_t x, int32_t y) override;
  bool ClickAt(int32_t x, int32_t y) override;
  void PrepareClickAt(int32_t x, int32_t y) override;
  WindowHandle GetWindowHandle(Control control) override;
  void CaptureMouse(WindowHandle window) override;
  void ReleaseMouse() override;
  void DelayPumpingEvents(int32_t ms) override;
  void SleepMs(int32_t ms) override;
  void SleepUntilLocalTime(const SystemTime& moment) override;
  void StartWorkerThread(WorkerRoutine routine) override;
  void SpinTurn() override;
  bool RaiseThreadPriority() override;
  void RestoreThreadPriority() override;
  void PrepareThreadForClicks() override;
  // Windows reports no pointer move to the program.
  void HoldPointerReports(bool) override {}
  int32_t RegisterHotkey(WindowHandle window, WindowHandle label, int32_t modifiers,
                         int32_t keyCode) override;
  void SetPickerFormat(Control picker, const Text& format) override;
  void AppendEditText(Control edit, const Text& text) override;
  Text GetControlText(Control control) override;
  void SetControlText(Control control, const Text& text) override;
  void SetControlVisible(Control control, bool visible) override;
  void SetTimerPeriod(Control timer, int32_t ms) override;
  void SetPictureImage(Control pictureBox, std::span<const uint8_t> png) override;
  DateTimeValue GetPickerValue(Control picker) override;
  void SetStayAwake(bool awake) override;
  bool SessionLocksWhileAwake() override;
  SystemTime GetLocalTime() override;
  Text DateTimeToLocaleText(DateTimeValue value, const Text& datePicture, const Text& timePicture,
                            bool force24Hour, uint32_t locale) override;
  FileRead ReadWholeFile(const std::string& path, uint64_t limit) override;
  std::string ReplaceFileAtomically(const std::string& path, std::string_view bytes) override;
  FileLock LockFileForWriting(const std::string& path) override;
  void ReleaseFileLock() override;
  Text TextFromUtf8(std::string_view utf8) override;
  std::string TextToUtf8(std::string_view text) override;
  void RunLater(int32_t ms, std::function<void()> routine) override;
  void ShowRuntimeErrorBox(const Text& message) override;
  [[noreturn]] void EndProcess(int exitCode) override;

  Win32Window& Window() { return window_; }

 private:
  // Dispatches the calling thread's queued messages, leaving a WM_QUIT queued.
  void DispatchPending();
  // The pointer now, or where it was last seen while the system refuses to
  // say (see GetCursorPos failures at a locked desktop).
  POINT ReadCursor();

  Win32Window window_;
  // Serialises cursor moves with the three steps of a click.
  std::mutex pointerLock_;
  std::atomic<POINT> lastCursor_{POINT{}};
  std::atomic<bool> haveCursor_{false};
};
