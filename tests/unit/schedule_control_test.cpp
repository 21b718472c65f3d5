#include "convert/datetime.h"
#include "fake_fixture.h"
#include "one_click_schedule.h"
#include "app/process_state.h"
#include "app/startup.h"
#include "capture/capture_handlers.h"
#include "runner/script_runner.h"
#include "schedule/schedule_control.h"

namespace {

// The wall clock of the fake in ms since 1970-01-01 local, for a virtual time.
int64_t WallMs(const SystemTime& t) {
  const int64_t days = DayNumber(t.year, t.month, t.day) - DayNumber(1970, 1, 1);
  return days * 86400000 + ((t.hour * 60 + t.minute) * 60 + t.second) * 1000LL + t.milliseconds;
}

class ScheduleTest : public FakeDesktopTest {
 protected:
  ScheduleTest() {
    PickOneClickAtNoon(desktop);
  }
  void Arm() {
    desktop.Click(Control::按钮3);
    desktop.RunWorkers();
  }
  // The wall-clock millisecond of the i-th click.
  int64_t ClickWallMs(size_t i) {
    const int64_t nowWall = WallMs(desktop.GetLocalTime());
    return nowWall - (desktop.NowUs() - desktop.Clicks().at(i).atUs) / 1000;
  }
  static int64_t Wall(int h, int m, int s, int ms) {
    return (DayNumber(2023, 9, 10) - DayNumber(1970, 1, 1)) * 86400000LL + ((h * 60 + m) * 60 + s) * 1000LL + ms;
  }
};

TEST_F(ScheduleTest, CountdownWhileEarly) {
  desktop.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
  Arm();
  EXPECT_EQ(desktop.TimerPeriod(), 10);
  EXPECT_EQ(ScheduleAdvanceMs, 100);
  desktop.AdvanceTime(10'000);
  EXPECT_EQ(desktop.GetControlText(Control::倒计时), "0天1小时0分0秒");  // 3600890 ms left
  EXPECT_TRUE(desktop.Clicks().empty());
}

TEST_F(ScheduleTest, FiresOnTheMomentLessTheAdvanceNeverBefore) {
  struct Case {
    const char* advance;
    int64_t fireAt;
  };
  const Case cases[] = {
      {"100", Wall(12, 0, 0, 900)},
      {"abc", Wall(12, 0, 1, 0)},     // not a number: no advance
      {"-500", Wall(12, 0, 1, 500)},  // negative: after the moment
      {"５０", Wall(12, 0, 0, 950)},  // full-width digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advance);
    FakeDesktop d;
    PickOneClickAtNoon(d);
    d.TypeText(Control::提前1, c.advance);
    d.SetWallClock(2023, 9, 10, 11, 59, 59, 3);
    d.Click(Control::按钮3);
    d.RunWorkers();
    for (int i = 0; i < 400 && d.Clicks().empty(); ++i) d.AdvanceTime(7'000);
    ASSERT_EQ(d.Clicks().size(), 1u);
    const int64_t clickWall = WallMs(d.GetLocalTime()) - (d.NowUs() - d.Clicks()[0].atUs) / 1000;
    // The tick before the moment hands the last stretch to a precise wait.
    EXPECT_EQ(clickWall, c.fireAt);
    EXPECT_EQ(d.TimerPeriod(), 0);
    EXPECT_EQ(d.GetControlText(Control::倒计时), "0天0小时0分0秒");  // left as the last tick wrote it
    d.AdvanceTime(5'000'000);
    EXPECT_EQ(d.Clicks().size(), 1u);  // one run per arming
  }
}

TEST_F(ScheduleTest, AnEarlyWakeSleepsAgainRatherThanFireEarly) {
  desktop.SetWallClock(2023, 9, 10, 12, 0, 0, 3);  // no tick falls on the moment
  Arm();
  desktop.WakeEarlyOnce(4'000);
  desktop.AdvanceTime(1'000'000);
  ASSERT_EQ(desktop.Clicks().size(), 1u);
  EXPECT_EQ(ClickWallMs(0), Wall(12, 0, 0, 900));
  int sleeps = 0;
  for (const std::string& call : desktop.Calls()) sleeps += call == "SleepUntilLocalTime";
  EXPECT_EQ(sleeps, 2);
}

TEST_F(ScheduleTest, DisarmDuringTheLastStretchCancelsTheRun) {
  desktop.SetWallClock(2023, 9, 10, 12, 0, 0, 3);
  desktop.RunWorkersOnTick(false);
  Arm();
  while (desktop.TimerPeriod() != 0) desktop.AdvanceTime(10'000);
  ASSERT_EQ(desktop.PendingWorkers(), 1u);  // the precise wait, not yet run
  desktop.Click(Control::按钮4);
  desktop.RunWorkers();
  desktop.AdvanceTime(2'000'000);
  EXPECT_TRUE(desktop.Clicks().empty());
}

// F2 again while the last stretch is handed over to the precise wait: the
// new arming replaces the pending wait, and the list runs once, on the moment.
TEST_F(ScheduleTest, ReArmingDuringTheLastStretchRunsOnceOnTheMoment) {
  for (const int64_t rearmAfterHandOverUs : {0, 37'000}) {  // 47 and 10 ms before the moment
    SCOPED_TRACE(rearmAfterHandOverUs);
    FakeDesktop d;
    ResetProcessState();
    PickOneClickAtNoon(d);
    d.TypeText(Control::提前1, "100");
    d.SetWallClock(2023, 9, 10, 12, 0, 0, 3);
    d.RunWorkersOnTick(false);
    d.Click(Control::按钮3);
    d.RunWorkers();
    while (d.TimerPeriod() != 0) d.AdvanceTime(10'000);
    ASSERT_EQ(d.PendingWorkers(), 1u);  // the precise wait, still waiting
    d.AdvanceTime(rearmAfterHandOverUs);
    // The arming worker of the second press runs while the wait goes on.
    ArmSchedule(d, ScheduleDisarms);
    while (d.TimerPeriod() != 0) d.AdvanceTime(1'000);
    d.RunWorkers();
    d.AdvanceTime(2'000'000);
    ASSERT_EQ(d.Clicks().size(), 1u);
    EXPECT_EQ(WallMs(d.GetLocalTime()) - (d.NowUs() - d.Clicks()[0].atUs) / 1000, Wall(12, 0, 0, 900));
  }
}

// "停   止" right after "开启定时" or F2, before the arming's worker got to
// the timer (it may wait for a busy processor, or F2's worker for its own
// start), or while it is on its way there: the stop wins, and the first tick,
// which would fire, runs nothing.
TEST_F(ScheduleTest, AStopAfterTheArmingWasAskedForWins) {
  enum class Stop { BeforeTheWorker, BeforeF2sWorkers, WhileTheWorkerArms };
  for (const Stop stop : {Stop::BeforeTheWorker, Stop::BeforeF2sWorkers, Stop::WhileTheWorkerArms}) {
    SCOPED_TRACE(static_cast<int>(stop));
    FakeDesktop d;
    ResetProcessState();
    PickOneClickAtNoon(d);
    d.SetWallClock(2024, 1, 1, 0, 0, 0, 0);
    if (stop == Stop::BeforeF2sWorkers) {
      HotkeyIdF2 = 33002;
      OnHotkeyNotification(d, 33002, 0);
    } else {
      d.Click(Control::按钮3);
    }
    if (stop == Stop::WhileTheWorkerArms) {
      d.AtStayAwakeChange([&d] { d.Click(Control::按钮4); });
    } else {
      d.Click(Control::按钮4);
    }
    d.RunWorkers();
    d.AdvanceTime(1'000'000);
    EXPECT_TRUE(d.Clicks().empty());
    EXPECT_EQ(d.TimerPeriod(), 0);
    EXPECT_FALSE(d.StayingAwake());
    // A new arming after the stop arms as ever.
    d.Click(Control::按钮3);
    d.RunWorkers();
    d.AdvanceTime(10'000);
    EXPECT_EQ(d.Clicks().size(), 1u);
  }
}

TEST_F(ScheduleTest, MomentInThePastFiresAtTheFirstTick) {
  desktop.SetWallClock(2024, 1, 1, 0, 0, 0, 0);
  Arm();
  desktop.AdvanceTime(10'000);
  ASSERT_EQ(desktop.Clicks().size(), 1u);
  EXPECT_EQ(desktop.Clicks()[0].atUs, 10'000);
  EXPECT_EQ(desktop.GetControlText(Control::倒计时), "");
}

TEST_F(ScheduleTest, RearmingKeepsThePhaseAndReplacesTheAdvance) {
  desktop.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
  Arm();
  const int64_t phase = desktop.TimerPhaseUs();
  desktop.AdvanceTime(5'000);
  desktop.TypeText(Control::提前1, "200");
  EXPECT_EQ(ScheduleAdvanceMs, 100);  // edits take effect only at the next arming
  Arm();
  EXPECT_EQ(desktop.TimerPhaseUs(), phase);
  EXPECT_EQ(ScheduleAdvanceMs, 200);
}

TEST_F(ScheduleTest, ReArmingWithANewAdvanceNeverFiresAtTheOldMoment) {
  desktop.SetWallClock(2023, 9, 10, 12, 0, 0, 3);
  Arm();
  desktop.AdvanceTime(1'000'000);
  ASSERT_EQ(desktop.Clicks().size(), 1u);  // 12:00:00.900, the moment less 100 ms
  // The user moves the run to 5 s after the moment and arms again; a tick
  // that comes before the arming has stored the new advance must not run the
  // list at the old moment, which has passed.
  desktop.TypeText(Control::提前1, "-5000");
  desktop.TickAsSoonAsStarted(true);
  Arm();
  desktop.AdvanceTime(4'000'000);
  EXPECT_EQ(desktop.Clicks().size(), 1u);
  desktop.AdvanceTime(2'000'000);
  ASSERT_EQ(desktop.Clicks().size(), 2u);
  EXPECT_EQ(ClickWallMs(1), Wall(12, 0, 6, 0));
}

TEST_F(ScheduleTest, ThePickerIsReadAgainAtEveryTick) {
  desktop.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
  Arm();
  desktop.AdvanceTime(10'000);
  EXPECT_TRUE(desktop.Clicks().empty());
  desktop.SetPicker(MakeDateTimeValue(2023, 9, 10, 10, 0, 0));
  desktop.AdvanceTime(10'000);
  EXPECT_EQ(desktop.Clicks().size(), 1u);
}

TEST_F(ScheduleTest, DisarmClearsTheCountdownAndStopsTheTimer) {
  desktop.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
  desktop.Click(Control::按钮4);  // idle: only empties the countdown
  EXPECT_EQ(desktop.TimerPeriod(), 0);
  Arm();
  desktop.AdvanceTime(30'000);
  EXPECT_FALSE(desktop.GetControlText(Control::倒计时).empty());
  desktop.Click(Control::按钮4);
  EXPECT_EQ(desktop.GetControlText(Control::倒计时), "");
  EXPECT_EQ(desktop.TimerPeriod(), 0);
  desktop.AdvanceTime(int64_t{4000} * 1'000'000);  // past the moment
  EXPECT_TRUE(desktop.Clicks().empty());
}

// A moment the system's formatter cannot write is no moment: read as the
// empty text it would be the earliest date, and fire at once.
TEST_F(ScheduleTest, AFailingTimeFormatterDisarmsWithTheBoxAndNeverFires) {
  desktop.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
  Arm();
  desktop.AdvanceTime(10'000);
  ASSERT_FALSE(desktop.GetControlText(Control::倒计时).empty());
  desktop.FailTimeFormatter(true);
  desktop.AdvanceTime(10'000);
  EXPECT_TRUE(desktop.Clicks().empty());
  EXPECT_EQ(desktop.TimerPeriod(), 0);
  EXPECT_FALSE(desktop.StayingAwake());
  EXPECT_EQ(desktop.GetControlText(Control::倒计时), "");
  EXPECT_EQ(desktop.ErrorBoxes(), std::vector<Text>{kMomentUnreadableText});
  desktop.AdvanceTime(int64_t{4000} * 1'000'000);  // past the moment
  EXPECT_TRUE(desktop.Clicks().empty());
  EXPECT_EQ(desktop.ErrorBoxes().size(), 1u);
}

// Staying awake does not keep every system's lock away: the user hears of it
// when arming, while there is still time to change the setting, and the
// schedule stays armed.
TEST_F(ScheduleTest, ArmingWhereTheSessionLocksAnywaySaysSoAndStaysArmed) {
  for (const bool locks : {false, true}) {
    SCOPED_TRACE(locks);
    FakeDesktop d;
    PickOneClickAtNoon(d);
    d.SetWallClock(2023, 9, 10, 11, 59, 0, 0);
    d.LockSessionWhileAwake(locks);
    const Text title = d.GetControlText(Control::窗口);
    d.Click(Control::按钮3);
    d.RunWorkers();
    EXPECT_EQ(d.GetControlText(Control::窗口), locks ? Text(kSessionLocksTitle) : title);
    EXPECT_EQ(d.TimerPeriod(), kScheduleTickMs);
    d.AdvanceTime(62'000'000);
    EXPECT_EQ(d.Clicks().size(), 1u);
  }
}

TEST_F(ScheduleTest, ArmingKeepsTheMachineAwakeAndEveryWayOutReleasesIt) {
  // Disarmed by the user.
  desktop.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
  EXPECT_FALSE(desktop.StayingAwake());
  Arm();
  EXPECT_TRUE(desktop.StayingAwake());
  desktop.AdvanceTime(30'000);
  EXPECT_TRUE(desktop.StayingAwake());
  desktop.Click(Control::按钮4);
  EXPECT_FALSE(desktop.StayingAwake());

  // Fired, by a tick (moment already past) or through the precise wait of
  // the last stretch.
  struct Fired {
    const char* way;
    int year, month, day, hour, minute, second, ms;
    int64_t runUs;
  };
  const Fired fired[] = {
      {"by a tick", 2024, 1, 1, 0, 0, 0, 0, 10'000},
      {"by the precise wait", 2023, 9, 10, 12, 0, 0, 3, 1'000'000},
  };
  for (const Fired& f : fired) {
    SCOPED_TRACE(f.way);
    FakeDesktop d;
    PickOneClickAtNoon(d);
    d.SetWallClock(f.year, f.month, f.day, f.hour, f.minute, f.second, f.ms);
    d.Click(Control::按钮3);
    d.RunWorkers();
    EXPECT_TRUE(d.StayingAwake());
    d.AdvanceTime(f.runUs);
    EXPECT_EQ(d.Clicks().size(), 1u);
    EXPECT_FALSE(d.StayingAwake());
  }
  // The window closes while armed: the program's end releases it.
  {
    FakeDesktop d;
    d.SetPicker(MakeDateTimeValue(2023, 9, 10, 12, 0, 1));
    d.SetWallClock(2023, 9, 10, 11, 0, 0, 0);
    d.Click(Control::按钮3);
    d.RunWorkers();
    ASSERT_TRUE(d.StayingAwake());
    // The fake's event loop ends at once, as when the window is closed.
    RunProgram(d);
    EXPECT_FALSE(d.StayingAwake());
  }
}

// The last millisecond is waited out on the clock: the run starts at the first
// reading at or past the moment, wherever in its millisecond the arming fell,
// and however early the sleep before it woke.
TEST_F(ScheduleTest, TheLastMillisecondSpinsUpToTheMomentNeverBefore) {
  struct Case {
    int startMs;
    int64_t earlyWakeUs;
  };
  const Case cases[] = {{3, 0}, {855, 0}, {3, 700}, {3, 4'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startMs << " ms, early by " << c.earlyWakeUs << " us");
    FakeDesktop d;
    ResetProcessState();
    PickOneClickAtNoon(d);
    d.SetWallClock(2023, 9, 10, 12, 0, 0, c.startMs);
    d.Click(Control::按钮3);
    d.RunWorkers();
    d.WakeEarlyOnce(c.earlyWakeUs);
    d.AdvanceTime(1'000'000);
    ASSERT_EQ(d.Clicks().size(), 1u);
    // Virtual microseconds of the moment (12:00:00.900, the default advance).
    const int64_t fireAtUs = (900 - c.startMs) * 1000LL;
    EXPECT_GE(d.Clicks()[0].atUs, fireAtUs);
    EXPECT_LT(d.Clicks()[0].atUs, fireAtUs + FakeDesktop::kSpinTurnUs);
    // One spin per arming, and only after a sleep to the margin before.
    int spins = 0;
    for (const std::string& call : d.Calls()) spins += call == "SpinTurn";
    EXPECT_EQ(spins, 1);
    d.AdvanceTime(5'000'000);
    EXPECT_EQ(d.Clicks().size(), 1u);
  }
}

// A disarm or a new arming that comes while the last millisecond spins
// cancels that run; the new arming fires once, never before the moment.
TEST_F(ScheduleTest, DisarmOrReArmDuringTheSpinCancelsIt) {
  for (const bool rearm : {false, true}) {
    SCOPED_TRACE(rearm ? "re-armed" : "disarmed");
    FakeDesktop d;
    ResetProcessState();
    PickOneClickAtNoon(d);
    d.SetWallClock(2023, 9, 10, 12, 0, 0, 3);
    d.Click(Control::按钮3);
    d.RunWorkers();
    d.AtSpinTurn(50, [&d, rearm] {
      if (rearm) {
        ArmSchedule(d, ScheduleDisarms);
      } else {
        DisarmSchedule(d);
      }
    });
    d.AdvanceTime(2'000'000);
    // The spin gives up at once, not at the moment.
    EXPECT_EQ(d.SpinTurns(), 50);
    const int64_t fireAtUs = (900 - 3) * 1000LL;
    if (!rearm) {
      EXPECT_TRUE(d.Clicks().empty());
      EXPECT_EQ(d.TimerPeriod(), 0);
    } else {
      // The old spin gave up; the new arming's first tick finds the moment
      // passed and runs the list, once.
      ASSERT_EQ(d.Clicks().size(), 1u);
      EXPECT_GT(d.Clicks()[0].atUs, fireAtUs + FakeDesktop::kSpinTurnUs);
    }
    EXPECT_FALSE(d.PriorityRaised());
    // The wait that gave up lets the desktop's pointer reports go again.
    std::vector<std::string> holds;
    for (const std::string& call : d.Calls()) {
      if (call.starts_with("HoldPointerReports")) holds.push_back(call);
    }
    EXPECT_EQ(holds, (std::vector<std::string>{"HoldPointerReports", "HoldPointerReports off"}));
  }
}

// The firing thread is set up for input, and its first click made ready,
// before its wait; it waits at raised priority where the system grants it,
// with the desktop's pointer reports held, and both end right after the first
// click; each next click is made ready before the delay that comes ahead of
// it. Without the priority the run is the same.
TEST_F(ScheduleTest, PriorityIsRaisedForTheWaitAndDroppedAfterTheFirstClick) {
  for (const bool granted : {true, false}) {
    SCOPED_TRACE(granted);
    FakeDesktop d;
    ResetProcessState();
    d.SetPicker(MakeDateTimeValue(2023, 9, 10, 12, 0, 1));
    d.TypeText(Control::编辑框3, "[7,8,0,]\r\n[9,10,0,]\r\n");
    d.SetWallClock(2023, 9, 10, 12, 0, 0, 3);
    d.GrantPriority(granted);
    d.Click(Control::按钮3);
    d.RunWorkers();
    d.AdvanceTime(2'000'000);
    ASSERT_EQ(d.Clicks().size(), 2u);
    std::vector<std::string> calls;
    for (const std::string& call : d.Calls()) {
      if (call.starts_with("Prepare") || call.starts_with("Raise") || call.starts_with("Restore") ||
          call.starts_with("Sleep") || call.starts_with("Spin") || call.starts_with("ClickAt") ||
          call.starts_with("Hold")) {
        calls.push_back(call);
      }
    }
    const std::vector<std::string> raised = {
        "PrepareThreadForClicks", "PrepareClickAt 7 8",     "HoldPointerReports",     "RaiseThreadPriority",
        "SleepUntilLocalTime",    "SpinTurn",               "ClickAt 7 8",            "RestoreThreadPriority",
        "HoldPointerReports off", "PrepareClickAt 9 10",    "ClickAt 9 10"};
    const std::vector<std::string> refused = {
        "PrepareThreadForClicks", "PrepareClickAt 7 8",     "HoldPointerReports", "RaiseThreadPriority refused",
        "SleepUntilLocalTime",    "SpinTurn",               "ClickAt 7 8",        "HoldPointerReports off",
        "PrepareClickAt 9 10",    "ClickAt 9 10"};
    EXPECT_EQ(calls, granted ? raised : refused);
    EXPECT_FALSE(d.PriorityRaised());
  }
}

// The list is parsed before the wait, yet a malformed line reports what a
// direct run reports, at the same point: after the clicks before it.
TEST_F(ScheduleTest, AMalformedListFailsAtTheSamePointAsADirectRun) {
  const char* lists[] = {"[7,8,0,]\r\n[9,]\r\n", "[7,8,0,]\r\n[9,10]\r\n", "[]\r\n[7,8,0,]\r\n", "[7,8]\r\n"};
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    FakeDesktop direct;
    ResetProcessState();
    direct.TypeText(Control::编辑框3, list);
    RunScript(direct);

    FakeDesktop d;
    ResetProcessState();
    d.SetPicker(MakeDateTimeValue(2023, 9, 10, 12, 0, 1));
    d.TypeText(Control::编辑框3, list);
    d.SetWallClock(2023, 9, 10, 12, 0, 0, 3);
    d.Click(Control::按钮3);
    d.RunWorkers();
    d.AdvanceTime(2'000'000);
    EXPECT_EQ(d.Clicks().size(), direct.Clicks().size());
    EXPECT_EQ(d.ErrorBoxes(), direct.ErrorBoxes());
    ASSERT_EQ(d.ErrorBoxes().size(), 1u);
    EXPECT_FALSE(d.PriorityRaised());
  }
}

}  // namespace
