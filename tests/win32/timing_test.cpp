// What keeps the schedule's timing and the machine's wakefulness on real
// Windows: power throttling opted out of, timers that are neither coalesced
// nor tied to the scheduler's tick, a time-critical last stretch, and the
// idle timers reset while a schedule is armed.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "desktop_fixture.h"
#include "schedule/timestamps.h"
#include "system_calls_fixture.h"

namespace {

struct ThrottlingRequest {
  int informationClass;
  PowerThrottlingState state;
  DWORD size;
};
std::vector<ThrottlingRequest> throttlingRequests;
// The control bits the stand-in system knows; a request with any other is
// refused whole, as Windows answers one it does not know.
ULONG knownThrottlingBits = 0;

BOOL WINAPI RecordingSetProcessInformation(HANDLE process, int informationClass, void* information,
                                           DWORD size) {
  EXPECT_EQ(process, GetCurrentProcess());
  ThrottlingRequest request{informationClass, {}, size};
  if (size == sizeof(PowerThrottlingState)) request.state = *static_cast<PowerThrottlingState*>(information);
  throttlingRequests.push_back(request);
  if (size != sizeof(PowerThrottlingState) || (request.state.controlMask & ~knownThrottlingBits) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

TEST(Win32Timing, TheProgramOptsOutOfPowerThrottlingAsFarAsTheSystemKnowsIt) {
  RestoreSystemCalls restore;
  SystemCalls().setProcessInformation = &RecordingSetProcessInformation;
  const ULONG both = kPowerThrottlingExecutionSpeed | kPowerThrottlingIgnoreTimerResolution;
  struct Case {
    const char* system;
    ULONG known;
    std::vector<ULONG> asked;  // the control masks, in order
  };
  const Case cases[] = {
      {"Windows 11", both, {both}},
      // Throttles execution speed but has no timer-resolution setting.
      {"Windows 10 1709 to 22H2", kPowerThrottlingExecutionSpeed, {both, kPowerThrottlingExecutionSpeed}},
      {"Windows 10 before 1709", 0, {both, kPowerThrottlingExecutionSpeed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    throttlingRequests.clear();
    knownThrottlingBits = c.known;
    Win32Desktop desktop([](Control, ControlEvent, int32_t, int32_t) { return true; });
    std::vector<ULONG> asked;
    for (const ThrottlingRequest& r : throttlingRequests) {
      EXPECT_EQ(r.informationClass, kProcessPowerThrottling);
      ASSERT_EQ(r.size, sizeof(PowerThrottlingState));
      EXPECT_EQ(r.state.version, kPowerThrottlingVersion);
      EXPECT_EQ(r.state.stateMask, 0u) << "opted in instead of out";
      asked.push_back(r.state.controlMask);
    }
    EXPECT_EQ(asked, c.asked);
    // Refused or not, the window is made all the same.
    desktop.CreateMainWindow();
    EXPECT_NE(desktop.Window().Main(), nullptr);
  }
}

std::vector<ULONG> timerTolerances;

UINT_PTR WINAPI RecordingSetCoalescableTimer(HWND window, UINT_PTR id, UINT ms, TIMERPROC proc,
                                             ULONG tolerance) {
  timerTolerances.push_back(tolerance);
  return RealSystemCalls().setCoalescableTimer(window, id, ms, proc, tolerance);
}

TEST_F(Win32DesktopTest, TheScheduleTimerIsNeverCoalescedAndStillTicks) {
  if (RealSystemCalls().setCoalescableTimer == nullptr) GTEST_SKIP() << "no coalescable timers here";
  RestoreSystemCalls restore;
  SystemCalls().setCoalescableTimer = &RecordingSetCoalescableTimer;
  timerTolerances.clear();
  desktop_->SetTimerPeriod(Control::定时下单, 10);
  ASSERT_EQ(timerTolerances, std::vector<ULONG>{kNoCoalescing});
  PumpUntil(5000, [&] { return Count(Control::定时下单, ControlEvent::TimerTick) >= 3; });
  EXPECT_GE(Count(Control::定时下单, ControlEvent::TimerTick), 3);
  desktop_->SetTimerPeriod(Control::定时下单, 0);
}

std::vector<DWORD> timerFlags;

HANDLE WINAPI RecordingCreateWaitableTimerEx(SECURITY_ATTRIBUTES* attributes, const wchar_t* name,
                                             DWORD flags, DWORD access) {
  timerFlags.push_back(flags);
  return RealSystemCalls().createWaitableTimerEx(attributes, name, flags, access);
}

DWORD WINAPI SleepOnANewThread(LPVOID desktop) {
  static_cast<Win32Desktop*>(desktop)->SleepMs(5);
  return 0;
}

TEST_F(Win32DesktopTest, ThePauseAfterAClickSleepsOnAHighResolutionTimer) {
  RestoreSystemCalls restore;
  SystemCalls().createWaitableTimerEx = &RecordingCreateWaitableTimerEx;
  timerFlags.clear();
  // A thread of its own: each thread makes its timer once.
  HANDLE thread = CreateThread(nullptr, 0, &SleepOnANewThread, desktop_.get(), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10'000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ASSERT_FALSE(timerFlags.empty()) << "no timer: the pause slept on the scheduler's tick";
  EXPECT_EQ(timerFlags[0], kHighResolutionTimer);
}

TEST_F(Win32DesktopTest, TheLastStretchWaitsAtTimeCriticalPriorityThenDropsBack) {
  std::atomic<HANDLE> waiter{nullptr};
  std::atomic<int> after{THREAD_PRIORITY_ERROR_RETURN};
  std::atomic<bool> done{false};
  desktop_->StartWorkerThread([&] {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    waiter = self;
    const int64_t now = TextToInt64(CurrentTimestampText(*desktop_));
    desktop_->SleepUntilLocalTime(LocalTimeOfTimestamp(now + 2000));
    after = GetThreadPriority(GetCurrentThread());
    done = true;
  });
  // The highest priority the waiting thread is seen at.
  int seen = THREAD_PRIORITY_IDLE;
  PumpUntil(10'000, [&] {
    HANDLE h = waiter.load();
    if (h != nullptr && !done) seen = std::max(seen, GetThreadPriority(h));
    return done.load();
  });
  ASSERT_TRUE(done);
  EXPECT_EQ(seen, THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(after, THREAD_PRIORITY_NORMAL);
  CloseHandle(waiter.load());
}

std::atomic<int> awakeRequests{0};
std::atomic<EXECUTION_STATE> awakeFlags{0};

EXECUTION_STATE WINAPI RecordingSetThreadExecutionState(EXECUTION_STATE flags) {
  awakeFlags = flags;
  ++awakeRequests;
  return ES_SYSTEM_REQUIRED;
}

TEST_F(Win32DesktopTest, StayingAwakeIsAskedEverySecondFromTheWindowsThreadUntilOff) {
  RestoreSystemCalls restore;
  SystemCalls().setThreadExecutionState = &RecordingSetThreadExecutionState;
  awakeRequests = 0;
  std::atomic<bool> asked{false};
  // Armed from a worker, as arming is; the request must not die with it.
  desktop_->StartWorkerThread([&] {
    desktop_->SetStayAwake(true);
    asked = true;
  });
  PumpUntil(5000, [&] { return asked && awakeRequests >= 3; });
  EXPECT_GE(awakeRequests, 3);
  EXPECT_EQ(awakeFlags, static_cast<EXECUTION_STATE>(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED))
      << "ES_CONTINUOUS would outlive the arming; no display flag lets the screen go dark";

  desktop_->SetStayAwake(false);
  // Off: the refreshing timer is gone (killing it again fails).
  EXPECT_FALSE(KillTimer(H(Control::窗口), 1001));
  desktop_->SetStayAwake(false);  // twice changes nothing
  const int before = awakeRequests;
  desktop_->SetStayAwake(true);
  EXPECT_EQ(awakeRequests, before + 1);
  desktop_->SetStayAwake(true);
  EXPECT_EQ(awakeRequests, before + 1);
  desktop_->SetStayAwake(false);
}

// --- A lock that staying awake does not hold off

struct LockSettings {
  BOOL screenSaverActive;
  BOOL screenSaverSecure;
  bool settingsReadable;
  LSTATUS limitFound;  // of the machine's inactivity limit
  DWORD limitSeconds;
};
LockSettings lockSettings{};

BOOL WINAPI ScreenSaverSettings(UINT action, UINT, void* value, UINT) {
  if (!lockSettings.settingsReadable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (action == SPI_GETSCREENSAVEACTIVE) {
    *static_cast<BOOL*>(value) = lockSettings.screenSaverActive;
  } else if (action == SPI_GETSCREENSAVESECURE) {
    *static_cast<BOOL*>(value) = lockSettings.screenSaverSecure;
  } else {
    ADD_FAILURE() << "asked for setting " << action;
    return FALSE;
  }
  return TRUE;
}

LSTATUS WINAPI InactivityLimitPolicy(HKEY key, const wchar_t* subKey, const wchar_t* name, DWORD flags,
                                     DWORD* type, void* data, DWORD* size) {
  EXPECT_EQ(key, HKEY_LOCAL_MACHINE);
  EXPECT_STREQ(subKey, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System");
  EXPECT_STREQ(name, L"InactivityTimeoutSecs");
  EXPECT_EQ(flags & RRF_RT_REG_DWORD, static_cast<DWORD>(RRF_RT_REG_DWORD));
  if (lockSettings.limitFound != ERROR_SUCCESS) return lockSettings.limitFound;
  if (type != nullptr) *type = REG_DWORD;
  if (data == nullptr || size == nullptr || *size < sizeof(DWORD)) return ERROR_MORE_DATA;
  *static_cast<DWORD*>(data) = lockSettings.limitSeconds;
  *size = sizeof(DWORD);
  return ERROR_SUCCESS;
}

TEST_F(Win32DesktopTest, ASecureScreenSaverOrAnInactivityLimitLocksTheSessionWhileAwake) {
  RestoreSystemCalls restore;
  SystemCalls().systemParametersInfoW = &ScreenSaverSettings;
  SystemCalls().regGetValueW = &InactivityLimitPolicy;
  struct Case {
    const char* what;
    LockSettings settings;
    bool locks;
  };
  const Case cases[] = {
      {"no screen saver, no limit", {FALSE, FALSE, true, ERROR_FILE_NOT_FOUND, 0}, false},
      {"a screen saver without a password", {TRUE, FALSE, true, ERROR_FILE_NOT_FOUND, 0}, false},
      {"a secure screen saver", {TRUE, TRUE, true, ERROR_FILE_NOT_FOUND, 0}, true},
      {"the password set, the screen saver off", {FALSE, TRUE, true, ERROR_FILE_NOT_FOUND, 0}, false},
      {"settings that cannot be read", {TRUE, TRUE, false, ERROR_FILE_NOT_FOUND, 0}, false},
      {"an inactivity limit of 15 minutes", {FALSE, FALSE, true, ERROR_SUCCESS, 900}, true},
      {"an inactivity limit of 0 (none)", {FALSE, FALSE, true, ERROR_SUCCESS, 0}, false},
      {"a policy that cannot be read", {FALSE, FALSE, true, ERROR_ACCESS_DENIED, 900}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lockSettings = c.settings;
    EXPECT_EQ(desktop_->SessionLocksWhileAwake(), c.locks);
  }
}

}  // namespace
