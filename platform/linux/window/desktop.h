// The desktop services and the window host of the Linux program: Qt widgets,
// on X11 or Wayland.
//
// Controls live on the user-interface thread (the one that made the
// QApplication); an operation called from another thread is carried there and
// the caller waits. The pointer, the synthetic clicks and the global hotkeys
// go through the desktop input (X11, the wlroots virtual pointer or the
// RemoteDesktop portal).
#pragma once

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/action_channel.h"
#include "platform/linux/input/desktop_input.h"
#include "platform/window_host.h"
#include "platform/linux/window/idle_heap_trim.h"
#include "platform/linux/window/settling_capture.h"
#include "platform/linux/window/sleep_inhibitor.h"
#include "platform/linux/window/window.h"

class LinuxDesktop final : public DesktopServices, public WindowHost {
 public:
  // Needs a QApplication on the calling thread, which becomes the
  // user-interface thread, and XInitThreads() before any X call. The pointer,
  // the clicks and the global hotkeys go through input.
  explicit LinuxDesktop(std::unique_ptr<DesktopInput> input);
  ~LinuxDesktop() override;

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
  void HoldPointerReports(bool held) override;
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
  // The screen saver's inhibitor that staying awake holds keeps it from
  // starting, and so from locking the session.
  bool SessionLocksWhileAwake() override { return false; }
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

  // Waits, at most `limit`, until the screen saver and logind have been told
  // the last SetStayAwake: for the end of the process, so that what the
  // schedule held is given back rather than dropped with the connections.
  void WaitForStayAwake(std::chrono::milliseconds limit);

 private:
  bool OnUiThread() const;
  // Runs f on the user-interface thread and returns its result; the caller
  // waits.
  template <typename F>
  auto OnUi(F&& f) -> decltype(f());
  void ReadHotkeys();
  // Hands a press of the capture key (or --capture, with its answer) to the
  // window in its turn: at once, or where the pointer's readings come late
  // once they have settled.
  void Capture(ActionAnswer answer);
  void StartCapture(ActionAnswer answer);
  void DeliverCaptureIfSettled();
  void DeliverCapturePress(const ActionAnswer& answer);
  // Runs action now, or after the capture underway (keys and action commands
  // keep the order they came in).
  void InTurn(std::function<void()> action);
  void FitFrame();
  void CheckPlacement();
  // The control a handle stands for, if any.
  bool ControlOfHandle(WindowHandle handle, Control& control) const;

  std::unique_ptr<MainWindow> window_;
  // Where the frame's top-left corner belongs, whether the window may still
  // have to be put there, and what is known for that (see CheckPlacement).
  FrameCorner placedAt_;
  bool placing_ = false;
  bool mapped_ = false;
  bool frameKnown_ = false;
  int corrections_ = 0;

  // Carries out an action command from another process and answers it once
  // it has been carried out (or could not be).
  void TakeAction(Action action, ActionAnswer answer);
  bool PointerReadable();
  // The window title says that a capture cannot be had here.
  void SayPointerUnreadable();

  std::unique_ptr<DesktopInput> input_;
  SleepInhibitor inhibitor_;
  // A second after the last clicking worker has ended, with no schedule
  // armed.
  IdleHeapTrim heapTrim_{1000};

  // What each label shows, so that setting the text it already shows (the
  // cursor tracker does so a hundred times a second while the pointer rests)
  // costs no trip to the user-interface thread. Labels take no typing: they
  // show what they were last given. Each label has one writer (the tracker
  // its caption, the user-interface thread the countdown), so no other
  // thread's text can slip between the look here and the change.
  std::mutex labelTextsMutex_;
  std::array<std::optional<Text>, kControlCount> labelTexts_;

  std::unique_ptr<QSocketNotifier> hotkeyNotifier_;
  // Registration count, last issued identifier and where presses go; used on
  // the user-interface thread only.
  int32_t registrations_ = 0;
  WindowHandle hotkeyTarget_ = 0;
  // The identifier of the latest registration of the capture key: its
  // presses are captures.
  int32_t captureKeyId_ = 0;
  std::unique_ptr<ActionChannel> actions_;
  // Arm commands waiting for the schedule's timer to start.
  std::vector<ActionAnswer> armAnswers_;
  // A capture waiting for the readings to settle (with its answer, if a
  // command asked for it), and what came after it.
  bool captureUnderway_ = false;
  ActionAnswer captureAnswer_;
  std::optional<SettlingCapture> settling_;
  QElapsedTimer settlingSince_;
  QTimer settlingPoll_;
  std::deque<std::function<void()>> waitingForCapture_;
};
