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

BOOL WINAPI RecordingSetProcessInformation(HANDLE process, int informationClass, void* information,
                                           DWORD size) {
  EXPECT_EQ(process, GetCurrentProcess());
  ThrottlingRequest request{informationClass, {}, size};
  if (size == sizeof(PowerThrottlingState)) request.state = *static_cast<PowerThrottlingState*>(information);
  throttlingRequests.push_back(request);
  SetLastError(ERROR_INVALID_PARAMETER);  // as Windows 10 before 1709 answers
  return FALSE;
}

TEST(Win32Timing, TheProgramOptsOutOfPowerThrottlingAndLivesWithARefusal) {
  RestoreSystemCalls restore;
  SystemCalls().setProcessInformation = &RecordingSetProcessInformation;
  throttlingRequests.clear();
  Win32Desktop desktop([](Control, ControlEvent, int32_t, int32_t) { return true; });
  ASSERT_EQ(throttlingRequests.size(), 1u);
  const ThrottlingRequest& r = throttlingRequests[0];
  EXPECT_EQ(r.informationClass, kProcessPowerThrottling);
  ASSERT_EQ(r.size, sizeof(PowerThrottlingState));
  EXPECT_EQ(r.state.version, kPowerThrottlingVersion);
  EXPECT_EQ(r.state.controlMask, kPowerThrottlingExecutionSpeed | kPowerThrottlingIgnoreTimerResolution);
  EXPECT_EQ(r.state.stateMask, 0u);
  // Refused, and the window is made all the same.
  desktop.CreateMainWindow();
  EXPECT_NE(desktop.Window().Main(), nullptr);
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

}  // namespace
