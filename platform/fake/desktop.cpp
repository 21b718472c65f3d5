#include "platform/fake/desktop.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "app/window_description.h"
#include "runner/runtime_error.h"

namespace {

constexpr WindowHandle kFirstHandle = 0x1000;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

SystemTime CivilFromMs(int64_t ms) {
  int64_t days = ms / 86400000;
  int64_t rest = ms % 86400000;
  if (rest < 0) {
    rest += 86400000;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  SystemTime t;
  t.year = static_cast<uint16_t>(y);
  t.month = static_cast<uint16_t>(m);
  t.day = static_cast<uint16_t>(d);
  t.dayOfWeek = static_cast<uint16_t>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday (4)
  t.hour = static_cast<uint16_t>(rest / 3600000);
  t.minute = static_cast<uint16_t>(rest / 60000 % 60);
  t.second = static_cast<uint16_t>(rest / 1000 % 60);
  t.milliseconds = static_cast<uint16_t>(rest % 1000);
  return t;
}

// The code page (GBK) and UTF-8 forms of the few characters the fake knows.
struct CodePageCharacter {
  std::string_view codePage, utf8;
};
constexpr CodePageCharacter kFakeCodePage[] = {
    {"\xD6\xD0", "\xE4\xB8\xAD"},  // 中
    {"\xCE\xC4", "\xE6\x96\x87"},  // 文
    {"\xD7\xF8", "\xE5\x9D\x90"},  // 坐
    {"\xB1\xEA", "\xE6\xA0\x87"},  // 标
};

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

FakeDesktop::FakeDesktop() {
  for (const ControlSpec& entry : ControlTable()) texts_[ControlIndex(entry.name)] = entry.initialText;
  texts_[ControlIndex(Control::窗口)] = MainWindowSpec().title;
}

int32_t FakeDesktop::GetCursorX() {
  if (!cursorScript_.empty()) {
    cursor_ = cursorScript_.front();
    cursorScript_.pop_front();
  }
  return cursor_.x;
}

int32_t FakeDesktop::GetCursorY() { return cursor_.y; }

void FakeDesktop::SetCursorPosition(int32_t x, int32_t y) {
  cursor_ = {x, y};
  Log("SetCursorPosition " + std::to_string(x) + " " + std::to_string(y));
}

bool FakeDesktop::ClickAt(int32_t x, int32_t y) {
  ++clickAttempts_;
  if (refuseClicksFrom_ > 0 && clickAttempts_ >= refuseClicksFrom_) {
    Log("ClickAt refused " + std::to_string(x) + " " + std::to_string(y));
    return false;
  }
  cursor_ = {x, y};
  clicks_.push_back({x, y, nowUs_});
  Log("ClickAt " + std::to_string(x) + " " + std::to_string(y));
  return true;
}

WindowHandle FakeDesktop::GetWindowHandle(Control control) {
  return kFirstHandle + ControlIndex(control);
}

void FakeDesktop::CaptureMouse(WindowHandle window) {
  captured_ = window;
  Log("CaptureMouse");
}

void FakeDesktop::ReleaseMouse() {
  captured_ = 0;
  Log("ReleaseMouse");
}

void FakeDesktop::DelayPumpingEvents(int32_t ms) {
  if (ms <= 0) return;
  // "More than ms": one microsecond past the deadline.
  nowUs_ += static_cast<int64_t>(ms) * 1000 + 1;
}

void FakeDesktop::SleepMs(int32_t ms) {
  if (ms > 0) nowUs_ += static_cast<int64_t>(ms) * 1000;
}

void FakeDesktop::SleepUntilLocalTime(const SystemTime& moment) {
  Log("SleepUntilLocalTime");
  const int64_t momentMs = DaysFromCivil(moment.year, moment.month, moment.day) * 86400000 +
                           ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000LL +
                           moment.milliseconds;
  const int64_t wakeUs = (momentMs - wallBaseMs_) * 1000 - earlyWakeUs_;
  earlyWakeUs_ = 0;
  if (wakeUs > nowUs_) nowUs_ = wakeUs;
}

void FakeDesktop::SpinTurn() {
  // Logged once per spin, not per turn: a spin takes a hundred turns.
  if (calls_.empty() || calls_.back() != "SpinTurn") Log("SpinTurn");
  ++spinTurns_;
  if (spinActionIn_ > 0 && --spinActionIn_ == 0) {
    std::function<void()> action = std::move(spinAction_);
    spinAction_ = nullptr;
    action();
  }
  nowUs_ += kSpinTurnUs;
}

bool FakeDesktop::RaiseThreadPriority() {
  Log(grantPriority_ ? "RaiseThreadPriority" : "RaiseThreadPriority refused");
  priorityRaised_ = grantPriority_;
  return grantPriority_;
}

void FakeDesktop::RestoreThreadPriority() {
  if (!priorityRaised_) return;
  Log("RestoreThreadPriority");
  priorityRaised_ = false;
}

void FakeDesktop::PrepareThreadForClicks() { Log("PrepareThreadForClicks"); }

void FakeDesktop::HoldPointerReports(bool held) { Log(held ? "HoldPointerReports" : "HoldPointerReports off"); }

void FakeDesktop::PrepareClickAt(int32_t x, int32_t y) {
  Log("PrepareClickAt " + std::to_string(x) + " " + std::to_string(y));
}

void FakeDesktop::StartWorkerThread(WorkerRoutine routine) {
  Log("StartWorkerThread");
  workers_.push_back(std::move(routine));
}

int32_t FakeDesktop::RegisterHotkey(WindowHandle window, WindowHandle label, int32_t modifiers,
                                    int32_t keyCode) {
  Log("RegisterHotkey " + std::to_string(keyCode));
  hotkeyTarget_ = label;
  const int32_t identifier = 33000 + ++hotkeyCount_;
  const bool taken = takenKeys_.count(keyCode) != 0;
  hotkeys_.push_back({window, label, modifiers, keyCode, taken ? 0 : identifier});
  return taken ? 0 : identifier;
}

void FakeDesktop::SetPickerFormat(Control, const Text& format) {
  Log("SetPickerFormat");
  pickerFormat_ = format;
}

void FakeDesktop::AppendEditText(Control edit, const Text& text) {
  texts_[ControlIndex(edit)] += text;
  if (edit == Control::编辑框3) Dispatch(edit, ControlEvent::Changed);
}

Text FakeDesktop::GetControlText(Control control) { return texts_[ControlIndex(control)]; }

void FakeDesktop::SetControlText(Control control, const Text& text) {
  texts_[ControlIndex(control)] = text;
  if (control == Control::标签1) labelHistory_.push_back(text);
  if (control == Control::编辑框3) Dispatch(control, ControlEvent::Changed);
}

void FakeDesktop::SetControlVisible(Control control, bool visible) {
  visible_[ControlIndex(control)] = visible;
}

void FakeDesktop::SetTimerPeriod(Control, int32_t ms) {
  if (ms < 0) ms = 0;
  if (ms == timerPeriod_) return;
  timerPeriod_ = ms;
  timerPhaseUs_ = nowUs_;
  timerTicksSincePhase_ = 0;
  Log("SetTimerPeriod " + std::to_string(ms));
  if (ms > 0 && tickAsSoonAsStarted_) {
    ++timerTicks_;
    Dispatch(Control::定时下单, ControlEvent::TimerTick);
  }
}

void FakeDesktop::SetPictureImage(Control, std::span<const uint8_t> png) { picture_ = png; }

DateTimeValue FakeDesktop::GetPickerValue(Control) { return picker_; }

void FakeDesktop::SetStayAwake(bool awake) {
  // The state it already has changes nothing, and is not worth a record.
  if (awake == stayAwake_) return;
  stayAwake_ = awake;
  Log(awake ? "SetStayAwake 1" : "SetStayAwake 0");
  if (stayAwakeAction_) {
    const std::function<void()> action = std::move(stayAwakeAction_);
    stayAwakeAction_ = nullptr;
    action();
  }
}

SystemTime FakeDesktop::GetLocalTime() { return CivilFromMs(wallBaseMs_ + nowUs_ / 1000); }

Text FakeDesktop::DateTimeToLocaleText(DateTimeValue value, const Text& datePicture,
                                       const Text& timePicture, bool force24Hour,
                                       uint32_t locale) {
  if (timeFormatterFails_) return Text();
  return ::DateTimeToLocaleText(value, datePicture, timePicture, force24Hour, locale);
}

FileRead FakeDesktop::ReadWholeFile(const std::string& path, uint64_t limit) {
  Log("ReadWholeFile " + path);
  FileRead read;
  const auto found = files_.find(path);
  if (found == files_.end()) {
    read.status = FileRead::Status::Missing;
  } else if (found->second.folder) {
    read.status = FileRead::Status::Folder;
  } else if (!found->second.readError.empty()) {
    read.status = FileRead::Status::Failed;
    read.reason = found->second.readError;
  } else if (found->second.bytes.size() > limit) {
    read.status = FileRead::Status::TooLarge;
  } else {
    read.status = FileRead::Status::Read;
    read.bytes = found->second.bytes;
    read.writable = found->second.writable;
  }
  return read;
}

std::string FakeDesktop::ReplaceFileAtomically(const std::string& path, std::string_view bytes) {
  Log("ReplaceFileAtomically " + path);
  if (!writeError_.empty()) return writeError_;
  files_[path] = FakeFile{std::string(bytes)};
  writes_.push_back({path, std::string(bytes), nowUs_});
  return {};
}

FileLock FakeDesktop::LockFileForWriting(const std::string& path) {
  Log("LockFileForWriting " + path);
  if (!lockError_.empty()) return {FileLock::Status::Failed, lockError_};
  if (locksElsewhere_.count(path) != 0) return {FileLock::Status::HeldElsewhere, {}};
  heldLock_ = path;
  return {FileLock::Status::Held, {}};
}

void FakeDesktop::ReleaseFileLock() {
  Log("ReleaseFileLock");
  heldLock_.clear();
}

Text FakeDesktop::TextFromUtf8(std::string_view utf8) {
  Text out;
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = std::min(Utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const std::string_view one = utf8.substr(i, length);
    i += length;
    if (length == 1 && static_cast<unsigned char>(one[0]) < 0x80) {
      out += one;
      continue;
    }
    std::string_view form = "?";
    for (const CodePageCharacter& c : kFakeCodePage) {
      if (c.utf8 == one) form = c.codePage;
    }
    out += form;
  }
  return out;
}

std::string FakeDesktop::TextToUtf8(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80 || i + 1 == text.size()) {
      out += text[i++];
      continue;
    }
    const std::string_view one = text.substr(i, 2);
    i += 2;
    std::string_view form = "?";
    for (const CodePageCharacter& c : kFakeCodePage) {
      if (c.codePage == one) form = c.utf8;
    }
    out += form;
  }
  return out;
}

void FakeDesktop::RunLater(int32_t ms, std::function<void()> routine) {
  Log("RunLater " + std::to_string(ms));
  later_.push_back({nowUs_ + static_cast<int64_t>(std::max(ms, 0)) * 1000, std::move(routine)});
}

std::optional<std::string> FakeDesktop::FileBytes(const std::string& path) const {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second.bytes;
}

void FakeDesktop::ShowRuntimeErrorBox(const Text& message) {
  Log("ShowRuntimeErrorBox");
  errorBoxes_.push_back(message);
}

void FakeDesktop::EndProcess(int exitCode) { throw FakeProcessEnded{exitCode}; }

void FakeDesktop::CreateMainWindow() {
  Log("CreateMainWindow");
  for (const ControlSpec& entry : ControlTable()) {
    visible_[ControlIndex(entry.name)] = entry.kind != ControlKind::Timer;
  }
}

void FakeDesktop::ShowMainWindow() {
  Log("ShowMainWindow");
  visible_[ControlIndex(Control::窗口)] = true;
}

void FakeDesktop::SetWallClock(int year, int month, int day, int hour, int minute, int second,
                               int ms) {
  const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  wallBaseMs_ = days * 86400000 + ((hour * 60 + minute) * 60 + second) * 1000LL + ms - nowUs_ / 1000;
}

void FakeDesktop::AdvanceTime(int64_t us) {
  const int64_t end = nowUs_ + us;
  for (;;) {
    // The next due tick after the phase; one that fell due while a worker
    // held the clock comes late, as it would on a busy user-interface thread.
    const int64_t periodUs = static_cast<int64_t>(timerPeriod_) * 1000;
    const int64_t tickDue =
        timerPeriod_ > 0 ? timerPhaseUs_ + periodUs * (timerTicksSincePhase_ + 1) : INT64_MAX;
    // The earliest routine asked for with RunLater, the first asked of equals.
    auto later = later_.end();
    for (auto it = later_.begin(); it != later_.end(); ++it) {
      if (later == later_.end() || it->dueUs < later->dueUs) later = it;
    }
    if (later != later_.end() && later->dueUs <= end && later->dueUs < tickDue) {
      if (later->dueUs > nowUs_) nowUs_ = later->dueUs;
      std::function<void()> routine = std::move(later->routine);
      later_.erase(later);
      RunGuarded(*this, routine);
      continue;
    }
    const int64_t due = tickDue;
    if (due > end) break;
    if (due > nowUs_) nowUs_ = due;
    ++timerTicksSincePhase_;
    ++timerTicks_;
    Dispatch(Control::定时下单, ControlEvent::TimerTick);
    if (runWorkersOnTick_) RunWorkers();
  }
  if (nowUs_ < end) nowUs_ = end;
}

void FakeDesktop::RunWorkers() {
  while (!workers_.empty()) {
    WorkerRoutine routine = std::move(workers_.front());
    workers_.pop_front();
    routine();
  }
}

void FakeDesktop::ScriptCursor(std::vector<ScreenPoint> points) {
  cursorScript_.insert(cursorScript_.end(), points.begin(), points.end());
}

void FakeDesktop::PressKey(int32_t keyCode) {
  for (const FakeHotkey& hotkey : hotkeys_) {
    if (hotkey.keyCode == keyCode && hotkey.identifier != 0) {
      for (std::size_t i = 0; i < kControlCount; ++i) {
        if (GetWindowHandle(static_cast<Control>(i)) == hotkeyTarget_) {
          Dispatch(static_cast<Control>(i), ControlEvent::Notification, hotkey.identifier, 0);
        }
      }
    }
  }
}

void FakeDesktop::Click(Control button) { Dispatch(button, ControlEvent::Click); }

void FakeDesktop::TypeText(Control edit, const Text& text) {
  texts_[ControlIndex(edit)] = text;
  if (edit == Control::编辑框3) Dispatch(edit, ControlEvent::Changed);
}

void FakeDesktop::PressCrosshair() {
  Dispatch(Control::图片框_捕获, ControlEvent::LeftButtonPressed);
}

void FakeDesktop::ReleaseCrosshair() {
  Dispatch(Control::图片框_捕获, ControlEvent::LeftButtonReleased);
}

void FakeDesktop::Dispatch(Control control, ControlEvent event, int32_t arg1, int32_t arg2) {
  DispatchControlEvent(*this, control, event, arg1, arg2);
}
