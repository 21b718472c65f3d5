// The pointer and the clicks when the system answers as only a real Windows
// does: a locked or secure desktop refuses to read, move or click, a
// left-handed user has swapped the buttons, a scaled display scales every
// pointer call of a DPI-unaware thread, a move lands elsewhere. The answers come through the
// binding's system-call seam; everything else is Wine's.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "desktop_fixture.h"
#include "system_calls_fixture.h"

namespace {

// --- Readings through a locked desktop

std::atomic<bool> desktopLocked{false};

BOOL WINAPI LockableGetCursorPos(POINT* p) {
  if (desktopLocked) {
    *p = POINT{};
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return RealSystemCalls().getCursorPos(p);
}

BOOL WINAPI LockableSetCursorPos(int x, int y) {
  if (desktopLocked) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return RealSystemCalls().setCursorPos(x, y);
}

TEST_F(Win32DesktopTest, ALockedDesktopGivesTheLastGoodReadingNeverTheOrigin) {
  RestoreSystemCalls restore;
  SystemCalls().getCursorPos = &LockableGetCursorPos;
  SystemCalls().setCursorPos = &LockableSetCursorPos;
  desktopLocked = false;
  desktop_->SetCursorPosition(321, 234);
  EXPECT_EQ(desktop_->GetCursorX(), 321);
  EXPECT_EQ(desktop_->GetCursorY(), 234);

  desktopLocked = true;
  // Reads and a refused move: still the point last seen.
  EXPECT_EQ(desktop_->GetCursorX(), 321);
  EXPECT_EQ(desktop_->GetCursorY(), 234);
  desktop_->SetCursorPosition(5, 6);
  EXPECT_EQ(desktop_->GetCursorX(), 321);
  EXPECT_EQ(desktop_->GetCursorY(), 234);

  // Unlocked: the readings follow the pointer again.
  desktopLocked = false;
  desktop_->SetCursorPosition(400, 300);
  EXPECT_EQ(desktop_->GetCursorX(), 400);
  EXPECT_EQ(desktop_->GetCursorY(), 300);
}

// --- What a click sends
//
// Wine reports swapped buttons in SM_SWAPBUTTON but delivers a sent right
// press as a right press: the swap is shown through the seam.

struct Sent {
  UINT count;
  std::vector<DWORD> flags;
};
std::vector<Sent> sent;
int swappedButtons = 0;
// How many of the events SendInput says it took: -1 for all of them.
int inputsTaken = -1;

UINT WINAPI RecordingSendInput(UINT count, INPUT* inputs, int size) {
  Sent s{count, {}};
  for (UINT i = 0; i < count; ++i) {
    s.flags.push_back(inputs[i].type == INPUT_MOUSE && size == sizeof(INPUT) ? inputs[i].mi.dwFlags : 0);
  }
  sent.push_back(s);
  if (inputsTaken < 0) return count;
  SetLastError(ERROR_ACCESS_DENIED);
  return static_cast<UINT>(inputsTaken);
}

int WINAPI SwappableSystemMetrics(int index) {
  return index == SM_SWAPBUTTON ? swappedButtons : RealSystemCalls().getSystemMetrics(index);
}

class ClickSeamTest : public Win32DesktopTest {
 protected:
  void SetUp() override {
    Win32DesktopTest::SetUp();
    sent.clear();
    swappedButtons = 0;
    inputsTaken = -1;
    desktopLocked = false;
    SystemCalls().sendInput = &RecordingSendInput;
    SystemCalls().getSystemMetrics = &SwappableSystemMetrics;
    SystemCalls().setCursorPos = &LockableSetCursorPos;
  }
  RestoreSystemCalls restore_;
};

TEST_F(ClickSeamTest, PressAndReleaseOfThePrimaryButtonGoInOneCall) {
  struct Case {
    int swapped;
    DWORD down, up;
  };
  const Case cases[] = {{0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                        {1, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                        {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}};  // read at each click
  for (const Case& c : cases) {
    SCOPED_TRACE(c.swapped);
    sent.clear();
    swappedButtons = c.swapped;
    EXPECT_TRUE(desktop_->ClickAt(210, 120));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].count, 2u);
    EXPECT_EQ(sent[0].flags, (std::vector<DWORD>{c.down, c.up}));
    EXPECT_EQ(desktop_->GetCursorX(), 210);
    EXPECT_EQ(desktop_->GetCursorY(), 120);
  }
}

TEST_F(ClickSeamTest, RefusedInputIsReportedAndARefusedMovePressesNothing) {
  inputsTaken = 0;  // a locked or secure desktop takes none
  EXPECT_FALSE(desktop_->ClickAt(50, 60));
  inputsTaken = 1;  // only the press: the click is not whole
  EXPECT_FALSE(desktop_->ClickAt(50, 60));
  EXPECT_EQ(sent.size(), 2u);

  sent.clear();
  inputsTaken = -1;
  desktopLocked = true;
  EXPECT_FALSE(desktop_->ClickAt(70, 80));
  EXPECT_TRUE(sent.empty()) << "a press was sent where the pointer happened to be";
}

// --- Where the pointer lands
//
// SetCursorPos succeeds while putting the pointer at the nearest point it may
// go to: a point past every monitor, or outside a clip a game or a remote
// desktop window holds. Wine clamps so too. A click there would land
// elsewhere and claim success.

TEST_F(ClickSeamTest, APointerThatCannotGetThereClicksNothing) {
  const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  EXPECT_FALSE(desktop_->ClickAt(right + 50, 100)) << "past the right edge";
  EXPECT_FALSE(desktop_->ClickAt(100, bottom + 50)) << "below the bottom edge";
  EXPECT_TRUE(sent.empty()) << "a press was sent where the pointer was stopped";

  const RECT clip{100, 100, 300, 300};
  ASSERT_TRUE(ClipCursor(&clip));
  const bool outside = desktop_->ClickAt(500, 500);
  const bool inside = desktop_->ClickAt(150, 160);
  ClipCursor(nullptr);
  EXPECT_FALSE(outside) << "outside the cursor clip";
  EXPECT_TRUE(inside);
  EXPECT_EQ(sent.size(), 1u) << "only the click inside the clip";
  EXPECT_EQ(desktop_->GetCursorX(), 150);
  EXPECT_EQ(desktop_->GetCursorY(), 160);
}

// Mixed-DPI set-ups have been seen placing the pointer at a wrong x on the
// first call and right on the second. The stand-in lands its first
// `wrongPlacements` moves 40 pixels to the right.
int wrongPlacements = 0;
int placements = 0;

BOOL WINAPI MisplacingSetCursorPos(int x, int y) {
  ++placements;
  const bool wrong = wrongPlacements > 0;
  if (wrong) --wrongPlacements;
  return RealSystemCalls().setCursorPos(wrong ? x + 40 : x, y);
}

BOOL WINAPI UnreadableGetCursorPos(POINT* p) {
  *p = POINT{};
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(ClickSeamTest, AMisplacedPointerIsPlacedOnceMoreThenTheClickIsRefused) {
  SystemCalls().setCursorPos = &MisplacingSetCursorPos;
  struct Case {
    int wrong;  // moves that land wrong
    bool clicked;
    int moves;
  };
  const Case cases[] = {{0, true, 1}, {1, true, 2}, {2, false, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrong);
    sent.clear();
    placements = 0;
    wrongPlacements = c.wrong;
    EXPECT_EQ(desktop_->ClickAt(200, 150), c.clicked);
    EXPECT_EQ(placements, c.moves);
    EXPECT_EQ(sent.size(), c.clicked ? 1u : 0u);
  }
  // Where the pointer cannot be read back, where it is cannot be known.
  sent.clear();
  SystemCalls().getCursorPos = &UnreadableGetCursorPos;
  EXPECT_FALSE(desktop_->ClickAt(210, 150));
  EXPECT_TRUE(sent.empty());
}

// --- Physical pixels

using GetContextFn = DpiContext(WINAPI*)();
using AwarenessFn = int(WINAPI*)(DpiContext);
constexpr int kPerMonitorAware = 2;  // DPI_AWARENESS_PER_MONITOR_AWARE

GetContextFn getThreadContext = nullptr;
AwarenessFn awarenessOf = nullptr;

int ThreadAwareness() { return awarenessOf(getThreadContext()); }

std::vector<int> awarenessSeen;

BOOL WINAPI AwarenessOfGetCursorPos(POINT* p) {
  awarenessSeen.push_back(ThreadAwareness());
  return RealSystemCalls().getCursorPos(p);
}
BOOL WINAPI AwarenessOfSetCursorPos(int x, int y) {
  awarenessSeen.push_back(ThreadAwareness());
  return RealSystemCalls().setCursorPos(x, y);
}
UINT WINAPI AwarenessOfSendInput(UINT count, INPUT*, int) {
  awarenessSeen.push_back(ThreadAwareness());
  return count;
}

TEST_F(Win32DesktopTest, PointerCallsWorkInPhysicalPixelsAndTheThreadKeepsItsAwareness) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  getThreadContext = reinterpret_cast<GetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  awarenessOf = reinterpret_cast<AwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (getThreadContext == nullptr || awarenessOf == nullptr) GTEST_SKIP() << "no DPI awareness here";
  RestoreSystemCalls restore;
  SystemCalls().getCursorPos = &AwarenessOfGetCursorPos;
  SystemCalls().setCursorPos = &AwarenessOfSetCursorPos;
  SystemCalls().sendInput = &AwarenessOfSendInput;
  // The program's threads start unaware (it has no DPI manifest entry); the
  // test program may not, so this thread is made so.
  const DpiContext unaware = reinterpret_cast<DpiContext>(-1);  // DPI_AWARENESS_CONTEXT_UNAWARE
  const DpiContext previous = RealSystemCalls().setThreadDpiAwarenessContext(unaware);
  ASSERT_NE(previous, nullptr);
  const int before = ThreadAwareness();
  ASSERT_EQ(before, 0);  // DPI_AWARENESS_UNAWARE

  awarenessSeen.clear();
  desktop_->SetCursorPosition(33, 44);
  (void)desktop_->GetCursorX();
  (void)desktop_->GetCursorY();
  EXPECT_TRUE(desktop_->ClickAt(55, 66));
  // Move; two reads; the click's move, its read-back and press-release.
  EXPECT_EQ(awarenessSeen, (std::vector<int>(6, kPerMonitorAware)));
  EXPECT_EQ(ThreadAwareness(), before);
  RealSystemCalls().setThreadDpiAwarenessContext(previous);
}

}  // namespace
