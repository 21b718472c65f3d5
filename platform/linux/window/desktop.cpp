#include "platform/linux/window/desktop.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "assets/assets.h"
#include "capture/cursor_tracker.h"
#include "platform/click_stamps.h"
#include "platform/linux/window/key_codes.h"
#include "platform/linux/window/picker_format.h"
#include "platform/linux/window/program_keys.h"
#include "platform/linux/window/text_codec.h"
#include "platform/linux/window/thread_priority.h"
#include "platform/linux/window/worker_wait.h"
#include "runner/runtime_error.h"

// Last: Xlib defines macros (Status, Bool, None) that Qt headers use as names.
#include <X11/Xlib.h>

namespace {

constexpr int32_t kFirstHotkeyId = 33000;
// Long enough for a window manager on a loaded machine to answer a frame
// request; a slower one is caught up with once the window is shown.
constexpr std::chrono::milliseconds kFrameAnswerWait{500};
// Requests to put the frame back in place, in case the manager keeps the
// window elsewhere for reasons of its own.
constexpr int kMaxPlacementCorrections = 3;

QImage DecodePicture(std::span<const uint8_t> bytes) {
  return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
}

Display* QtDisplay() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->display() : nullptr;
}

// Handles of controls other than the window: small numbers that no X window
// id can take.
WindowHandle HandleOfControl(Control control) { return ControlIndex(control) + 1; }

// Asked on every caption of the cursor tracker: looked up once, not searched
// for each time.
bool IsLabel(Control control) {
  static const std::array<bool, kControlCount> labels = [] {
    std::array<bool, kControlCount> table{};  // the window itself is none
    for (const ControlSpec& entry : ControlTable()) {
      table[ControlIndex(entry.name)] = entry.kind == ControlKind::Label || entry.kind == ControlKind::TransparentLabel;
    }
    return table;
  }();
  return labels[ControlIndex(control)];
}

// Calls handed to the user-interface thread and their callers meet here.
std::mutex handOverMutex;
std::condition_variable handOverDone;

}  // namespace

LinuxDesktop::LinuxDesktop(std::unique_ptr<DesktopInput> input) : input_(std::move(input)) {
  if (input_->HotkeyFd() >= 0) {
    hotkeyNotifier_ = std::make_unique<QSocketNotifier>(input_->HotkeyFd(), QSocketNotifier::Read);
    QObject::connect(hotkeyNotifier_.get(), &QSocketNotifier::activated, [this] { ReadHotkeys(); });
  }
  // A desktop that takes the input away says so where the user looks; the
  // input refuses every click from then on, so a run shows why it stopped.
  input_->WhenEnded([this](const std::string& why) {
    if (window_) window_->setWindowTitle(QString::fromStdString(why));
  });
  settlingPoll_.setInterval(kTrackerPeriodMs);
  QObject::connect(&settlingPoll_, &QTimer::timeout, [this] { DeliverCaptureIfSettled(); });
  actions_ = std::make_unique<ActionChannel>(
      [this](Action action, ActionAnswer answer) { TakeAction(action, std::move(answer)); });
  std::string whyNot;
  if (!actions_->Listen(whyNot)) {
    std::fprintf(stderr, "clickreplay: the action commands will not reach this window: %s.\n", whyNot.c_str());
  }
}

LinuxDesktop::~LinuxDesktop() {
  hotkeyNotifier_.reset();
  window_.reset();
}

bool LinuxDesktop::OnUiThread() const { return QThread::currentThread() == qApp->thread(); }

// Qt's blocking connection would do this too, but it waits on Qt's own
// primitives, which ThreadSanitizer cannot see into (Qt is not built with
// it), so every hand-over would read as a race. Here the caller holds a
// standard mutex from before the post until it waits, and the call takes it
// before anything else: all the caller did, Qt's copy of the call included,
// comes before the call, and the call comes before the caller goes on. A call
// that Qt throws away unrun (only when the application itself goes) leaves
// its caller waiting; the process is ending then.
template <typename F>
auto LinuxDesktop::OnUi(F&& f) -> decltype(f()) {
  using Result = decltype(f());
  if (OnUiThread()) return f();
  std::conditional_t<std::is_void_v<Result>, bool, Result> result{};
  bool done = false;
  // Running out of memory in the call's half on the user-interface thread
  // (Qt copying a large text, say) is the caller's failure: the exception
  // goes back with the size, and the caller's guard shows the box. Thrown
  // into Qt's event loop it would end the process uncaught.
  std::exception_ptr failure;
  std::size_t failedSize = 0;
  std::unique_lock lock(handOverMutex);
  const bool posted = QMetaObject::invokeMethod(
      qApp,
      [&] {
        { std::lock_guard caller(handOverMutex); }
        try {
          if constexpr (std::is_void_v<Result>) {
            f();
          } else {
            result = f();
          }
        } catch (const std::bad_alloc&) {
          failure = std::current_exception();
          failedSize = LastFailedAllocationSize();
        }
        std::lock_guard caller(handOverMutex);
        done = true;
        handOverDone.notify_all();
      },
      Qt::QueuedConnection);
  if (posted) handOverDone.wait(lock, [&] { return done; });
  if (failure) {
    lock.unlock();
    NoteFailedAllocation(failedSize);
    std::rethrow_exception(failure);
  }
  if constexpr (!std::is_void_v<Result>) return result;
}

// --- Window host

void LinuxDesktop::CreateMainWindow() {
  window_ = std::make_unique<MainWindow>(
      [this](Control c, ControlEvent e, int32_t a, int32_t b) {
        // A drag of the crosshair could only add a made-up point where the
        // pointer cannot be read: it does not start, and the title says why.
        if (c == Control::图片框_捕获 && !PointerReadable()) {
          SayPointerUnreadable();
          return;
        }
        DispatchControlEvent(*this, c, e, a, b);
      },
      QDateTime::currentDateTime(), [this](std::size_t bytes) { FatalOutOfMemory(*this, bytes); });

  const QIcon icon(QPixmap::fromImage(DecodePicture(ProgramIcon())));
  qApp->setWindowIcon(icon);
  window_->setWindowIcon(icon);
  const QImage rest = DecodePicture(CrosshairRestImage());
  const QCursor crosshair(QPixmap::fromImage(DecodePicture(CrosshairCursor())), 0, 0);
  for (const ControlSpec& entry : ControlTable()) {
    if (entry.kind != ControlKind::PictureBox) continue;
    window_->SetPicture(entry.name, rest);
    window_->WidgetOf(entry.name)->setCursor(crosshair);
  }

  // The frame is only known for a window that exists on the server.
  const Window id = static_cast<unsigned long>(window_->winId());
  FrameExtents frame;
  if (Display* display = QtDisplay()) {
    const auto predicted = PredictFrameExtents(display, id, kFrameAnswerWait);
    frameKnown_ = predicted.has_value();
    frame = predicted.value_or(FrameExtents{});
    window_->WatchNativeChanges(FrameExtentsAtom(display), [this](MainWindow::Change change) {
      if (change == MainWindow::Change::Frame) FitFrame();
      if (change == MainWindow::Change::Mapped) mapped_ = true;
      CheckPlacement();
    });
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  placedAt_ = window_->Place(frame, screen ? screen->geometry() : QRect(0, 0, 440, 287));
  placing_ = true;
}

void LinuxDesktop::FitFrame() {
  Display* display = QtDisplay();
  if (!display || !window_) return;
  auto frame = ReadFrameExtents(display, static_cast<unsigned long>(window_->winId()));
  if (!frame) return;
  frameKnown_ = true;
  if (*frame == window_->Frame()) return;
  window_->Resize(*frame);
  // A window that grows with its frame (the lower row shown) is centred by
  // its outer height, which the frame has just changed.
  if (placing_) {
    QScreen* screen = QGuiApplication::primaryScreen();
    placedAt_ = window_->CentredCorner(*frame, screen ? screen->geometry() : QRect(0, 0, 440, 287));
  }
}

// A frame that became known late was not allowed for when the window was
// placed, and the window manager may have placed the window while a request
// made for an earlier state of it (the resize for the new frame, with the
// position Qt believed in then) was still on its way. So what counts is
// where the frame really is once the window is shown and its frame known; a
// frame out of place is moved back, checked again when the manager reports
// the window's new geometry, and left alone as soon as it was found in place:
// from then on, where the window goes is the user's business. Qt's own move
// is no use here: it places the client before Qt knows the frame and the
// frame after, and Qt learns the frame at a moment of its own.
void LinuxDesktop::CheckPlacement() {
  Display* display = QtDisplay();
  if (!placing_ || !mapped_ || !frameKnown_ || !display || !window_) return;
  const Window id = static_cast<unsigned long>(window_->winId());
  const FrameExtents frame = window_->Frame();
  const auto corner = CurrentFrameCorner(display, id, frame);
  if (!corner || *corner == placedAt_ || corrections_ >= kMaxPlacementCorrections) {
    placing_ = false;
    return;
  }
  ++corrections_;
  MoveFrame(display, id, frame, placedAt_);
}

void LinuxDesktop::ShowMainWindow() {
  if (window_) window_->show();
}

int LinuxDesktop::RunEventLoop() {
  const int code = QApplication::exec();
  // The controls still hold their texts here, whatever ended the loop.
  DispatchControlEvent(*this, Control::窗口, ControlEvent::Ending, kEndedByUser, 0);
  // Another instance may answer the commands from now on.
  actions_->Close();
  return code;
}

// --- Cursor and clicks

namespace {
// The height read along with the latest GetCursorX of this thread, until a
// GetCursorY takes it: the cursor tracker asks for both every 10 ms, and one
// reading (one trip to the server) answers the pair, with a point the pointer
// really was at.
thread_local std::optional<int32_t> pairedCursorY;
}  // namespace

// Where the pointer cannot be read it stands at the origin; captures do not
// start there, and the window title says why (see SayPointerUnreadable).
int32_t LinuxDesktop::GetCursorX() {
  int32_t x = 0, y = 0;
  input_->ReadPointer(x, y);
  pairedCursorY = y;
  return x;
}
int32_t LinuxDesktop::GetCursorY() {
  if (const std::optional<int32_t> y = std::exchange(pairedCursorY, std::nullopt)) return *y;
  int32_t x = 0, y = 0;
  input_->ReadPointer(x, y);
  return y;
}
// Where the pointer cannot be read, the only caller that puts it back where
// it was read would put it at the origin.
void LinuxDesktop::SetCursorPosition(int32_t x, int32_t y) {
  if (PointerReadable()) input_->MovePointer(x, y);
}

bool LinuxDesktop::PointerReadable() { return input_->CanReadPointer(); }

void LinuxDesktop::SayPointerUnreadable() {
  OnUi([&] {
    if (window_) window_->setWindowTitle(QStringLiteral("This desktop does not let clickreplay read the pointer"));
  });
}
bool LinuxDesktop::ClickAt(int32_t x, int32_t y) {
  const ClickStamp stamp;
  heapTrim_.Clicking();
  return input_->ClickAt(x, y);
}

void LinuxDesktop::PrepareClickAt(int32_t x, int32_t y) { input_->PrepareClickAt(x, y); }

void LinuxDesktop::SetStayAwake(bool awake) { inhibitor_.Set(awake); }

void LinuxDesktop::WaitForStayAwake(std::chrono::milliseconds limit) { inhibitor_.WaitFollowed(limit); }

// --- Mouse capture

bool LinuxDesktop::ControlOfHandle(WindowHandle handle, Control& control) const {
  if (handle >= 1 && handle <= kControlCount) {
    control = static_cast<Control>(handle - 1);
    return true;
  }
  if (window_ && handle != 0 && handle == static_cast<WindowHandle>(window_->winId())) {
    control = Control::窗口;
    return true;
  }
  return false;
}

WindowHandle LinuxDesktop::GetWindowHandle(Control control) {
  if (control != Control::窗口) return HandleOfControl(control);
  return OnUi([&]() -> WindowHandle { return window_ ? static_cast<WindowHandle>(window_->winId()) : 0; });
}

void LinuxDesktop::CaptureMouse(WindowHandle window) {
  OnUi([&] {
    Control control;
    if (window_ && ControlOfHandle(window, control)) window_->SetCapture(control);
  });
}

void LinuxDesktop::ReleaseMouse() {
  OnUi([&] {
    if (window_) window_->SetCapture(Control::窗口);
  });
}

// --- Waiting and threads

void LinuxDesktop::DelayPumpingEvents(int32_t ms) {
  if (ms <= 0) return;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto limit = std::chrono::milliseconds(ms);
  if (!OnUiThread()) {
    // Worker threads own no queue: nothing to dispatch, just wait.
    WaitLongerThan(start, limit);
    return;
  }
  for (auto elapsed = Clock::now() - start; elapsed <= limit; elapsed = Clock::now() - start) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - elapsed);
    QEventLoop loop;
    QTimer::singleShot(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(1)),
                       Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void LinuxDesktop::SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }

void LinuxDesktop::SleepUntilLocalTime(const SystemTime& moment) {
  tm local{};
  local.tm_year = moment.year - 1900;
  local.tm_mon = moment.month - 1;
  local.tm_mday = moment.day;
  local.tm_hour = moment.hour;
  local.tm_min = moment.minute;
  local.tm_sec = moment.second;
  local.tm_isdst = -1;  // whatever the zone says for that wall-clock time
  const time_t seconds = mktime(&local);
  // The caller reads the clock again after every wait: a moment that cannot
  // be converted becomes a short sleep, not a busy loop at raised priority.
  if (seconds == static_cast<time_t>(-1)) {
    SleepMs(1);
    return;
  }
  // An absolute deadline on the real-time clock: if the clock is set while we
  // sleep, the kernel wakes us at the new wall-clock moment.
  const timespec deadline{seconds, static_cast<long>(moment.milliseconds) * 1'000'000L};
  // The kernel may otherwise let a sleeper's wake-up slide by its timer slack
  // (50 us by default) to batch it with others; this wait is the one the
  // user times, so it asks for none. Failing, it keeps the default.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

// The clock read between turns is the pause; nothing else is needed.
void LinuxDesktop::SpinTurn() {}

bool LinuxDesktop::RaiseThreadPriority() { return RaiseCallingThreadPriority(); }

void LinuxDesktop::RestoreThreadPriority() { RestoreCallingThreadPriority(); }

// The heap is left alone from now on; the desktop input readies the thread.
void LinuxDesktop::PrepareThreadForClicks() {
  heapTrim_.Clicking();
  input_->PrepareThread();
}

void LinuxDesktop::HoldPointerReports(bool held) { input_->HoldPointerReports(held); }

void LinuxDesktop::StartWorkerThread(WorkerRoutine routine) {
  try {
    std::thread([this, routine = std::move(routine)] { heapTrim_.RunWorker(routine); }).detach();
  } catch (const std::system_error&) {
    // No thread could be had; as with the other system, nothing is reported.
  }
}

// --- Hotkeys

int32_t LinuxDesktop::RegisterHotkey(WindowHandle, WindowHandle label, int32_t modifiers, int32_t keyCode) {
  return OnUi([&] {
    hotkeyTarget_ = label;
    const int32_t id = kFirstHotkeyId + ++registrations_;
    const auto keysym = KeysymOfVirtualKey(keyCode);
    const auto mask = ModifierMaskOf(modifiers);
    // Where no client may hold keys for the whole desktop, the key is bound
    // to an action command in the desktop's settings instead: it is had.
    const bool held = keysym && mask &&
                      (!input_->HasGlobalHotkeys() || input_->GrabHotkey(*keysym, *mask, id));
    if (modifiers == kCaptureKey.modifiers && keyCode == kCaptureKey.keyCode) captureKeyId_ = held ? id : 0;
    // Waiting for the grab's answer may have queued events the socket
    // notifier will not announce again.
    QTimer::singleShot(0, qApp, [this] { ReadHotkeys(); });
    return held ? id : 0;
  });
}

void LinuxDesktop::ReadHotkeys() {
  for (int32_t id : input_->ReadHotkeyPresses()) {
    if (id == captureKeyId_) {
      Capture(nullptr);
    } else if (id > kFirstHotkeyId && id <= kFirstHotkeyId + registrations_) {
      InTurn([this, id] {
        Control target;
        if (ControlOfHandle(hotkeyTarget_, target)) {
          DispatchControlEvent(*this, target, ControlEvent::Notification, id, 0);
        }
      });
    }
  }
}

void LinuxDesktop::InTurn(std::function<void()> action) {
  if (captureUnderway_) {
    waitingForCapture_.push_back(std::move(action));
    return;
  }
  action();
}

void LinuxDesktop::Capture(ActionAnswer answer) {
  InTurn([this, answer = std::move(answer)]() mutable { StartCapture(std::move(answer)); });
}

namespace {
PointerReading ReadingOf(DesktopInput& input, uint64_t count) {
  PointerReading reading;
  reading.count = count;
  reading.have = input.ReadPointer(reading.x, reading.y);
  return reading;
}

void Answer(const ActionAnswer& answer, const std::string& refusal = {}) {
  if (answer) answer(refusal);
}

constexpr char kNoWindowYet[] = "its window is not ready yet";
}  // namespace

void LinuxDesktop::StartCapture(ActionAnswer answer) {
  if (!PointerReadable()) {
    SayPointerUnreadable();
    Answer(answer, "this desktop does not let it read the pointer");
    return;
  }
  const std::optional<uint64_t> count = input_->LateReadings();
  if (!count) {
    DeliverCapturePress(answer);
    return;
  }
  captureUnderway_ = true;
  captureAnswer_ = std::move(answer);
  settling_.emplace(ReadingOf(*input_, *count));
  settlingSince_.start();
  settlingPoll_.start();
}

void LinuxDesktop::DeliverCaptureIfSettled() {
  const std::optional<uint64_t> count = input_->LateReadings();
  if (!settling_ || !count || !settling_->Settled(settlingSince_.elapsed(), ReadingOf(*input_, *count))) return;
  settlingPoll_.stop();
  settling_.reset();
  // The capture takes what the cursor tracker read last: give it two of its
  // turns to read the settled place.
  QTimer::singleShot(2 * kTrackerPeriodMs, &settlingPoll_, [this] {
    DeliverCapturePress(std::exchange(captureAnswer_, nullptr));
    captureUnderway_ = false;
    // What came meanwhile, in the order it came, until the next capture
    // waits in its turn.
    while (!captureUnderway_ && !waitingForCapture_.empty()) {
      std::function<void()> next = std::move(waitingForCapture_.front());
      waitingForCapture_.pop_front();
      next();
    }
  });
}

// What a press of the capture key does, also where the key could not be held
// (another program has it): the command stands in for the key, not for its
// registration.
void LinuxDesktop::DeliverCapturePress(const ActionAnswer& answer) {
  if (hotkeyTarget_ == 0) {
    Answer(answer, kNoWindowYet);
    return;
  }
  DispatchKeyAction(*this, KeyAction::Capture);
  Answer(answer);
}

// The run and disarm commands stand for their buttons, capture and arm for
// their keys, whether or not the keys are held. Each waits for a capture
// asked for before it, so that a run or an arming takes the list with the
// captured line; only stopping never waits. Arming is answered once the
// schedule's timer runs (see SetTimerPeriod), which a worker starts.
void LinuxDesktop::TakeAction(Action action, ActionAnswer answer) {
  switch (action) {
    case Action::Run:
      InTurn([this, answer] {
        DispatchControlEvent(*this, Control::按钮2, ControlEvent::Click);
        Answer(answer);
      });
      return;
    case Action::Disarm:
      DispatchControlEvent(*this, Control::按钮4, ControlEvent::Click);
      Answer(answer);
      return;
    case Action::Capture:
      Capture(std::move(answer));
      return;
    case Action::Arm:
      InTurn([this, answer] {
        if (hotkeyTarget_ == 0) {
          Answer(answer, kNoWindowYet);
          return;
        }
        armAnswers_.push_back(answer);
        DispatchKeyAction(*this, KeyAction::Arm);
      });
      return;
  }
}

// --- Controls

void LinuxDesktop::SetPickerFormat(Control picker, const Text& format) {
  const QString qtFormat = QtPickerFormat(FromGbk(format));
  OnUi([&] {
    if (window_) window_->SetPickerFormat(picker, qtFormat);
  });
}

void LinuxDesktop::AppendEditText(Control edit, const Text& text) {
  const QString unicode = FromGbk(text);
  OnUi([&] {
    if (window_) window_->AppendEditText(edit, unicode);
  });
}

Text LinuxDesktop::GetControlText(Control control) {
  const QString unicode = OnUi([&] { return window_ ? window_->ControlText(control) : QString(); });
  return ToGbk(unicode);
}

void LinuxDesktop::SetControlText(Control control, const Text& text) {
  const bool label = IsLabel(control);
  if (label) {
    std::lock_guard lock(labelTextsMutex_);
    if (labelTexts_[ControlIndex(control)] == text) return;
  }
  const QString unicode = FromGbk(text);
  OnUi([&] {
    if (!window_) return;
    window_->SetControlText(control, unicode);
    // Noted on the one thread that changes labels, with the change, so the
    // note always tells what the label shows.
    if (label) {
      std::lock_guard lock(labelTextsMutex_);
      labelTexts_[ControlIndex(control)] = text;
    }
  });
}

void LinuxDesktop::SetControlVisible(Control control, bool visible) {
  OnUi([&] {
    if (window_) window_->SetControlVisible(control, visible);
  });
}

void LinuxDesktop::SetTimerPeriod(Control timer, int32_t ms) {
  OnUi([&] {
    if (window_) window_->SetTimerPeriod(timer, ms);
    if (timer == Control::定时下单) heapTrim_.ScheduleRunning(ms > 0);
    // The schedule is armed once its timer runs.
    if (timer == Control::定时下单 && ms > 0 && window_) {
      for (const ActionAnswer& answer : std::exchange(armAnswers_, {})) Answer(answer);
    }
  });
}

void LinuxDesktop::SetPictureImage(Control pictureBox, std::span<const uint8_t> png) {
  const QImage image = DecodePicture(png);
  OnUi([&] {
    if (window_) window_->SetPicture(pictureBox, image);
  });
}

DateTimeValue LinuxDesktop::GetPickerValue(Control picker) {
  return OnUi([&] { return window_ ? window_->PickerValue(picker) : 0.0; });
}

// --- Local clock and date formatting

SystemTime LinuxDesktop::GetLocalTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  SystemTime t;
  t.year = static_cast<uint16_t>(local.tm_year + 1900);
  t.month = static_cast<uint16_t>(local.tm_mon + 1);
  t.dayOfWeek = static_cast<uint16_t>(local.tm_wday);
  t.day = static_cast<uint16_t>(local.tm_mday);
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  // A leap second reads as the last ordinary one.
  t.second = static_cast<uint16_t>(std::min(local.tm_sec, 59));
  t.milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return t;
}

Text LinuxDesktop::DateTimeToLocaleText(DateTimeValue value, const Text& datePicture, const Text& timePicture,
                                      bool force24Hour, uint32_t locale) {
  return ::DateTimeToLocaleText(value, datePicture, timePicture, force24Hour, locale);
}

// --- Fatal errors and the end of the process

void LinuxDesktop::ShowRuntimeErrorBox(const Text& message) {
  const QString text = FromCrLf(FromGbk(message));
  auto closed = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::atomic<bool>>(false);
  // No owner and not modal: the main window goes on answering meanwhile.
  auto open = [text, closed, once] {
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral(u"错误"), text, QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    box->button(QMessageBox::Ok)->setIcon(QIcon());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QDialog::finished, [closed, once] {
      if (!once->exchange(true)) closed->set_value();
    });
    box->show();
    return box;
  };
  if (OnUiThread()) {
    QEventLoop loop;
    QMessageBox* box = open();
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop also ends when the main window closes; the program ends then,
    // with its code, not with whatever the caller does after the box.
    if (!once->load()) {
      std::fflush(nullptr);
      _exit(0);
    }
    return;
  }
  std::future<void> done = closed->get_future();
  OnUi([&open] { open(); });
  done.wait();
}

void LinuxDesktop::EndProcess(int exitCode) {
  // Ending from the user-interface thread keeps Qt from complaining about
  // timers of a thread that is torn down under it; _exit runs no destructor a
  // worker could still be using.
  auto end = [this, exitCode] {
    actions_->Close();
    std::fflush(nullptr);
    _exit(exitCode);
  };
  OnUi(end);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
