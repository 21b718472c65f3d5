// The one way the logic reaches the desktop: the cursor, synthetic clicks,
// mouse capture, global hotkeys, waiting, worker threads, the local clock and
// the controls of the main window.
//
// Every binding (Win32, X11, the recording fake) implements all of it. The
// logic calls it from the user-interface thread, the tracker thread, runner
// threads and arming threads; an operation on a control called from a worker
// thread takes effect on the user-interface thread while the caller waits.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "convert/datetime.h"
#include "convert/text.h"
#include "platform/controls.h"

// An opaque native window handle; 0 for none.
using WindowHandle = std::uintptr_t;

// A routine run by a worker thread.
using WorkerRoutine = std::function<void()>;

// What reading a whole file gave.
struct FileRead {
  enum class Status {
    Read,      // bytes holds the whole file
    Missing,   // no file (nor anything else) by that name
    TooLarge,  // larger than the limit asked for; nothing read
    Folder,    // the name is a folder
    Failed,    // the system refused: reason says why
  };
  Status status = Status::Failed;
  std::string bytes;
  // With Read: whether the user may change the file (it is not read-only for
  // them). A list is never put in place of a file its owner made read-only.
  bool writable = false;
  // With Failed: the system's reason, one line of UTF-8 without a full stop.
  std::string reason;
};

// What asking for the one-writer lock of a file gave.
struct FileLock {
  enum class Status {
    Held,           // this process now holds it, until it ends
    HeldElsewhere,  // another process holds it
    Failed,         // the lock could not be made: reason says why
  };
  Status status = Status::Failed;
  std::string reason;  // with Failed: the system's reason, as in FileRead
};

class DesktopServices : public LocalClock {
 public:
  DesktopServices() = default;
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;
  ~DesktopServices() override = default;

  // --- Cursor and clicks (virtual-desktop pixels, X-server / GetCursorPos space)

  // Cursor x, from a query of its own.
  virtual int32_t GetCursorX() = 0;
  // Cursor y, from a query of its own (x and y may come from two moments).
  virtual int32_t GetCursorY() = 0;
  // Places the cursor at the point. Never interleaves with ClickAt.
  virtual void SetCursorPosition(int32_t x, int32_t y) = 0;
  // One left click at the point: move, press, release, with the move
  // processed before the press and no pause; the cursor stays there. No
  // SetCursorPosition of another thread can land between the three steps.
  // "Left" is the primary button, whichever physical button the user's
  // mapping makes it. False when the system refused the input (locked or
  // secure desktop, no way to synthesise it): then no press was sent, or
  // not the whole click.
  [[nodiscard]] virtual bool ClickAt(int32_t x, int32_t y) = 0;
  // The calling thread's next ClickAt is to be at the point: what that click
  // can have made ahead (the messages a desktop is sent) is made now, before a
  // wait, so that at its moment the click only sends. Nothing is clicked; a
  // next click elsewhere, or none, is as right as without it.
  virtual void PrepareClickAt(int32_t x, int32_t y) = 0;

  // --- Mouse capture

  // Handle of the control, or of the main window for `窗口`.
  virtual WindowHandle GetWindowHandle(Control control) = 0;
  // While the pressed button stays down, mouse input, its release included,
  // goes to that window wherever the pointer is.
  virtual void CaptureMouse(WindowHandle window) = 0;
  // Ends the capture.
  virtual void ReleaseMouse() = 0;

  // --- Waiting and threads

  // Returns once more than ms milliseconds have passed (0 or negative: at
  // once), having dispatched the calling thread's own queued messages
  // meanwhile. Waits by sleeping, never by spinning.
  virtual void DelayPumpingEvents(int32_t ms) = 0;
  // Blocks the caller; a negative ms counts as 0.
  virtual void SleepMs(int32_t ms) = 0;
  // Blocks the calling worker until the local wall clock reads the moment
  // (with its milliseconds) or later. The deadline is absolute wall-clock
  // time, so a clock adjustment during the wait is honoured. May return a
  // little early; callers that must not be early read the clock again.
  virtual void SleepUntilLocalTime(const SystemTime& moment) = 0;
  // Runs the routine at once on a new detached thread; nobody waits for it.
  virtual void StartWorkerThread(WorkerRoutine routine) = 0;
  // One turn of a busy wait on the clock: returns at once, keeping the
  // processor (at most a hint to the processor that the caller spins). Only
  // the last millisecond before a scheduled moment is waited out this way,
  // between clock reads; every other wait sleeps.
  virtual void SpinTurn() = 0;
  // Raises the calling thread's scheduling priority as far as the system
  // grants without asking the user (real-time where permitted), so that its
  // wake-up is not kept waiting for a processor. False when it stays as it
  // was. RestoreThreadPriority on the same thread undoes it.
  virtual bool RaiseThreadPriority() = 0;
  // Puts the calling thread back to the priority it had before
  // RaiseThreadPriority; nothing when it was not raised.
  virtual void RestoreThreadPriority() = 0;
  // Readies the calling thread to click without delay: what the system sets
  // up on a thread's first pointer call is done now, before a wait, instead
  // of at the moment the first click is due.
  virtual void PrepareThreadForClicks() = 0;
  // While held, the desktop is spared work of the program's own that every
  // pointer move costs it: on KDE Plasma, KWin runs a report of each move to
  // the program in the same turn as the move, the moves of a click included.
  // Held from before the wait for a scheduled moment until its first click
  // has gone; captures meanwhile take the place last reported. Nothing
  // where a move costs the desktop nothing of the program's.
  virtual void HoldPointerReports(bool held) = 0;

  // --- Hotkeys

  // Registers a global hotkey (modifiers 0 = none, 1 Ctrl, 2 Shift, 3
  // Ctrl+Shift, 4 Alt, 5 Ctrl+Alt, 6 Shift+Alt) held by window. Returns 33000
  // + n for the n-th registration, or 0 when the key cannot be had (a failed
  // registration still uses up its number). Each later press raises the
  // notification event of the label with (identifier, 0) on the
  // user-interface thread; the label of the latest registration receives all.
  virtual int32_t RegisterHotkey(WindowHandle window, WindowHandle label, int32_t modifiers,
                                 int32_t keyCode) = 0;

  // --- Controls

  // The date-time picker shows its value in that format.
  virtual void SetPickerFormat(Control picker, const Text& format) = 0;
  // Adds the text at the very end of the edit box whatever was selected; the
  // selection is lost and the caret stands after the new text, in view.
  virtual void AppendEditText(Control edit, const Text& text) = 0;
  // The current text of an edit box (CR LF between the lines of a multi-line
  // box), a label's caption or the window title.
  virtual Text GetControlText(Control control) = 0;
  // Replaces an edit box's text, a label's caption or the window title.
  virtual void SetControlText(Control control, const Text& text) = 0;
  // Shows (true) or hides (false) the window.
  virtual void SetControlVisible(Control control, bool visible) = 0;
  // The timer ticks every ms milliseconds on the user-interface thread; 0 or
  // negative stops it. The stored period again changes nothing, so a running
  // timer keeps its phase.
  virtual void SetTimerPeriod(Control timer, int32_t ms) = 0;
  // The picture box shows the PNG picture encoded in the bytes.
  virtual void SetPictureImage(Control pictureBox, std::span<const uint8_t> png) = 0;
  // The picker's date and time in whole seconds; 0.0 when it has no date.
  virtual DateTimeValue GetPickerValue(Control picker) = 0;

  // --- Staying awake

  // On: the system neither sleeps nor turns the display off for want of
  // input, as long as the process lives (a scheduled run is waiting). Off
  // gives that up again. Setting the state it already has changes nothing;
  // where the system offers no way to ask, nothing happens and nothing fails.
  // It never waits for another process to answer: arming, stopping and
  // firing call it on their way.
  virtual void SetStayAwake(bool awake) = 0;
  // Whether the session will still lock itself after a spell without input
  // while the program stays awake (a screen saver that asks for the password,
  // an inactivity limit the machine's administrator sets), so that clicks at
  // a scheduled moment would be refused. False where staying awake holds the
  // lock off as well, or where the system cannot tell.
  virtual bool SessionLocksWhileAwake() = 0;

  // --- Local clock and date formatting

  // The local wall clock with milliseconds (LocalClock).
  SystemTime GetLocalTime() override = 0;
  // The value formatted by the system's date and time formatters with the
  // two pictures, joined without a separator; the empty text when the value
  // cannot be converted or the system's time formatter fails.
  virtual Text DateTimeToLocaleText(DateTimeValue value, const Text& datePicture,
                                    const Text& timePicture, bool force24Hour,
                                    uint32_t locale) = 0;

  // --- Files and text encodings (the list file of --list)
  // Paths are UTF-8. Called on the user-interface thread.

  // The whole file at path when it is no larger than limit bytes.
  virtual FileRead ReadWholeFile(const std::string& path, uint64_t limit) = 0;
  // Puts a file with exactly these bytes in place of path (made if missing)
  // so that a crash or a power cut at any moment leaves either the old file
  // or the new one, whole: the bytes go to a new file in the same folder,
  // reach the disk, and only then that file is renamed over path. The
  // replaced file's permissions are kept. Returns the system's reason when it
  // failed (path is then as it was), the empty text when done.
  virtual std::string ReplaceFileAtomically(const std::string& path, std::string_view bytes) = 0;
  // Takes the lock that makes this process the one writer of path, through
  // the system's own locking, so that a process that dies gives it up. The
  // lock is kept in a small file of its own beside path (path + ".lock"),
  // since the list file itself is replaced by each save. Asked for once.
  virtual FileLock LockFileForWriting(const std::string& path) = 0;
  // Gives up the lock at a clean end, removing its file; nothing when none is
  // held.
  virtual void ReleaseFileLock() = 0;
  // UTF-8 to the program's code page: a character without a form there
  // becomes "?", a byte sequence that is not UTF-8 one "?" per byte.
  virtual Text TextFromUtf8(std::string_view utf8) = 0;
  // The program's code page to UTF-8.
  virtual std::string TextToUtf8(std::string_view text) = 0;
  // Runs the routine once on the user-interface thread when ms milliseconds
  // have passed; called on that thread.
  virtual void RunLater(int32_t ms, std::function<void()> routine) = 0;

  // --- Fatal errors and the end of the process

  // Shows the runtime-error box (no owner, title "错误", error icon, one OK
  // button) with the message, and returns when the user has closed it. Only
  // the calling thread waits; the window stays live.
  virtual void ShowRuntimeErrorBox(const Text& message) = 0;
  // Ends the process with the exit code; every thread ends with it.
  [[noreturn]] virtual void EndProcess(int exitCode) = 0;
};
