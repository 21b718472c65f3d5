// A recording desktop for the unit tests: a virtual clock that only the test
// moves (waits and timers consume virtual time, nothing waits in real time),
// recorded clicks and control texts, a scripted cursor, hotkeys the test can
// press, worker threads that run one after another when the test says so, and
// an error box that the test "closes" at once.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/events.h"
#include "app/process_state.h"
#include "platform/desktop_services.h"
#include "platform/window_host.h"

// Thrown by EndProcess so that a test can see the exit code.
struct FakeProcessEnded {
  int exitCode;
};

struct FakeClick {
  int32_t x;
  int32_t y;
  int64_t atUs;  // virtual time of the click
};

// A file of the fake's file system.
struct FakeFile {
  FakeFile(std::string b = {}, bool w = true, bool f = false, std::string e = {})
      : bytes(std::move(b)), writable(w), folder(f), readError(std::move(e)) {}
  std::string bytes;
  bool writable = true;
  bool folder = false;
  std::string readError;  // non-empty: reading fails with this reason
};

struct FakeWrite {
  std::string path;
  std::string bytes;
  int64_t atUs;
};

struct FakeHotkey {
  WindowHandle window;
  WindowHandle label;
  int32_t modifiers;
  int32_t keyCode;
  int32_t identifier;  // 0 when the key was taken
};

class FakeDesktop final : public DesktopServices, public WindowHost {
 public:
  FakeDesktop();

  // ---- DesktopServices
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
  bool SessionLocksWhileAwake() override { return sessionLocksWhileAwake_; }
  SystemTime GetLocalTime() override;
  Text DateTimeToLocaleText(DateTimeValue value, const Text& datePicture, const Text& timePicture,
                            bool force24Hour, uint32_t locale) override;
  FileRead ReadWholeFile(const std::string& path, uint64_t limit) override;
  std::string ReplaceFileAtomically(const std::string& path, std::string_view bytes) override;
  FileLock LockFileForWriting(const std::string& path) override;
  void ReleaseFileLock() override;
  // The fake knows the code page forms of ASCII and of the characters in
  // kFakeCodePage only; any other character is "?".
  Text TextFromUtf8(std::string_view utf8) override;
  std::string TextToUtf8(std::string_view text) override;
  void RunLater(int32_t ms, std::function<void()> routine) override;
  void ShowRuntimeErrorBox(const Text& message) override;
  [[noreturn]] void EndProcess(int exitCode) override;

  // ---- WindowHost
  DesktopServices& Desktop() override { return *this; }
  void CreateMainWindow() override;
  void ShowMainWindow() override;
  int RunEventLoop() override { return 0; }

  // ---- Driving the fake

  // Virtual time in microseconds since the fake was made.
  int64_t NowUs() const { return nowUs_; }
  // The local wall clock at virtual time 0.
  void SetWallClock(int year, int month, int day, int hour, int minute, int second, int ms);
  // Moves virtual time forward, raising the ticks of a running timer at their
  // due times (each tick followed by the workers it started).
  void AdvanceTime(int64_t us);
  // Runs queued worker routines, in order, until none is left (including
  // those that they start).
  void RunWorkers();
  // Whether AdvanceTime runs the workers a tick starts (default) or leaves
  // them queued for the test.
  void RunWorkersOnTick(bool run) { runWorkersOnTick_ = run; }
  // The next SleepUntilLocalTime wakes this much too early, as a real sleep
  // may when the clock is adjusted.
  void WakeEarlyOnce(int64_t us) { earlyWakeUs_ = us; }
  // Virtual time that one SpinTurn lets pass.
  static constexpr int64_t kSpinTurnUs = 10;
  // The action runs once, in place of the n-th SpinTurn from now (counting
  // from 1), as another thread may act while a worker spins.
  void AtSpinTurn(int n, std::function<void()> action) {
    spinActionIn_ = n;
    spinAction_ = std::move(action);
  }
  // SpinTurn calls so far.
  int SpinTurns() const { return spinTurns_; }
  // The action runs once, right after the next change of the stay-awake
  // state, as another thread may act while a worker is between two calls.
  void AtStayAwakeChange(std::function<void()> action) { stayAwakeAction_ = std::move(action); }
  // Whether RaiseThreadPriority succeeds (default), as where the system
  // permits real-time priority.
  void GrantPriority(bool grant) { grantPriority_ = grant; }
  // Whether a raised priority is in force now.
  bool PriorityRaised() const { return priorityRaised_; }
  // A timer that is started raises one tick at once, as a user-interface
  // thread may while the worker that started it is held up.
  void TickAsSoonAsStarted(bool tick) { tickAsSoonAsStarted_ = tick; }
  size_t PendingWorkers() const { return workers_.size(); }
  // Takes the oldest queued worker off the queue unrun (the tracker, which
  // never returns).
  void DropOldestWorker() {
    if (!workers_.empty()) workers_.pop_front();
  }

  // Cursor readings to come: each GetCursorX takes the next point (and
  // GetCursorY reads the same point); when the script is empty the cursor
  // stays where it is.
  void ScriptCursor(std::vector<ScreenPoint> points);
  ScreenPoint Cursor() const { return cursor_; }

  // Clicks from the n-th on (counting from 1) are refused, as on a locked
  // desktop: nothing is recorded for them and ClickAt says false.
  void RefuseClicksFrom(int n) { refuseClicksFrom_ = n; }

  // Keys that another program holds: their registration fails.
  void TakeKeyElsewhere(int32_t keyCode) { takenKeys_.insert(keyCode); }
  // A press of a global key: the notification event of the target label, if
  // the key is registered.
  void PressKey(int32_t keyCode);

  // User actions on the window: they run the control's handler.
  void Click(Control button);
  void PressCrosshair();
  void ReleaseCrosshair();
  // The user makes the edit box's text this (typing, pasting, deleting).
  void TypeText(Control edit, const Text& text);
  void SetPicker(DateTimeValue value) { picker_ = value; }
  // The system's settings: a screen saver that locks the session while the
  // program stays awake, and a time formatter that fails (its text empty).
  void LockSessionWhileAwake(bool locks) { sessionLocksWhileAwake_ = locks; }
  void FailTimeFormatter(bool fails) { timeFormatterFails_ = fails; }
  // The program ends (Esc, the close button: kEndedByUser; a logout or a
  // polite kill: kEndedBySession) while the controls still exist.
  void End(int32_t cause) { Dispatch(Control::窗口, ControlEvent::Ending, cause, 0); }

  // ---- Files
  void PutFile(const std::string& path, FakeFile file) { files_[path] = std::move(file); }
  // The file's bytes, or nothing when there is no such file.
  std::optional<std::string> FileBytes(const std::string& path) const;
  // Replacing files fails with this reason from now on; empty: it works.
  void FailWrites(std::string reason) { writeError_ = std::move(reason); }
  // Another process holds the lock of the file.
  void LockElsewhere(const std::string& path) { locksElsewhere_.insert(path); }
  // Making a lock fails with this reason (a folder that cannot be written).
  void FailLocks(std::string reason) { lockError_ = std::move(reason); }
  // The path whose lock this process holds; empty when none.
  const std::string& HeldLock() const { return heldLock_; }
  // Every file replaced, in order (failed attempts are not written).
  const std::vector<FakeWrite>& Writes() const { return writes_; }
  size_t PendingLater() const { return later_.size(); }

  // ---- Records
  const std::vector<FakeClick>& Clicks() const { return clicks_; }
  const std::vector<Text>& ErrorBoxes() const { return errorBoxes_; }
  const std::vector<FakeHotkey>& Hotkeys() const { return hotkeys_; }
  // Every operation of note, in call order ("SetPickerFormat", "StartWorkerThread",
  // "RegisterHotkey 112", "SetCursorPosition 3 4", ...).
  const std::vector<std::string>& Calls() const { return calls_; }
  bool Visible(Control control) const { return visible_[ControlIndex(control)]; }
  int32_t TimerPeriod() const { return timerPeriod_; }
  // Virtual time at which the timer was (re)started; its ticks fall at this
  // plus whole periods.
  int64_t TimerPhaseUs() const { return timerPhaseUs_; }
  int TimerTicks() const { return timerTicks_; }
  const Text& PickerFormat() const { return pickerFormat_; }
  // Whether the program currently asks the system to stay awake.
  bool StayingAwake() const { return stayAwake_; }
  bool MouseCaptured() const { return captured_ != 0; }
  // The PNG last shown by the picture box.
  std::span<const uint8_t> Picture() const { return picture_; }
  // Label updates seen, in order (the tracker's live position).
  const std::vector<Text>& LabelHistory() const { return labelHistory_; }

 private:
  void Log(std::string entry) { calls_.push_back(std::move(entry)); }
  void Dispatch(Control control, ControlEvent event, int32_t arg1 = 0, int32_t arg2 = 0);

  int64_t nowUs_ = 0;
  int64_t wallBaseMs_ = 0;  // local wall time at virtual 0, ms since 1970-01-01 00:00

  ScreenPoint cursor_{};
  std::deque<ScreenPoint> cursorScript_;
  std::vector<FakeClick> clicks_;
  int clickAttempts_ = 0;
  int refuseClicksFrom_ = 0;
  bool stayAwake_ = false;
  bool sessionLocksWhileAwake_ = false;
  bool timeFormatterFails_ = false;

  std::array<Text, kControlCount> texts_{};
  std::array<bool, kControlCount> visible_{};
  std::vector<Text> labelHistory_;
  Text pickerFormat_;
  DateTimeValue picker_ = 0.0;
  std::span<const uint8_t> picture_;
  WindowHandle captured_ = 0;

  int32_t timerPeriod_ = 0;
  int64_t timerPhaseUs_ = 0;
  int timerTicks_ = 0;
  int64_t timerTicksSincePhase_ = 0;

  std::set<int32_t> takenKeys_;
  std::vector<FakeHotkey> hotkeys_;
  int32_t hotkeyCount_ = 0;
  WindowHandle hotkeyTarget_ = 0;

  std::deque<WorkerRoutine> workers_;
  bool runWorkersOnTick_ = true;
  int64_t earlyWakeUs_ = 0;
  bool tickAsSoonAsStarted_ = false;
  int spinTurns_ = 0;
  int spinActionIn_ = 0;
  std::function<void()> spinAction_;
  std::function<void()> stayAwakeAction_;
  bool grantPriority_ = true;
  bool priorityRaised_ = false;
  std::vector<Text> errorBoxes_;
  std::vector<std::string> calls_;

  struct Later {
    int64_t dueUs;
    std::function<void()> routine;
  };
  std::vector<Later> later_;
  std::map<std::string, FakeFile> files_;
  std::vector<FakeWrite> writes_;
  std::string writeError_;
  std::set<std::string> locksElsewhere_;
  std::string lockError_;
  std::string heldLock_;
};
