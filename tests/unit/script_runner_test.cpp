#include <new>

#include "fake_fixture.h"
#include "runner/runtime_error.h"
#include "runner/script_runner.h"

namespace {

using ScriptRunnerTest = FakeDesktopTest;

TEST_F(ScriptRunnerTest, CapturedListClicksEachLineThenWaitsDelayPlusPause) {
  desktop.TypeText(Control::编辑框3, "[10,20,280,]\r\n[30,40,0,]\r\n[-50,60,abc,]\r\n[70,80,-5,]\r\n");
  desktop.Click(Control::按钮2);
  ASSERT_EQ(desktop.PendingWorkers(), 1u);  // the run is on a worker, not the UI thread
  ASSERT_TRUE(desktop.Clicks().empty());
  desktop.RunWorkers();

  const auto& clicks = desktop.Clicks();
  ASSERT_EQ(clicks.size(), 4u);
  const int expected[][2] = {{10, 20}, {30, 40}, {-50, 60}, {70, 80}};
  for (size_t i = 0; i < clicks.size(); ++i) {
    EXPECT_EQ(clicks[i].x, expected[i][0]);
    EXPECT_EQ(clicks[i].y, expected[i][1]);
  }
  EXPECT_EQ(clicks[0].atUs, 0);  // no wait before the first click
  // More than 280 ms, then the 100 ms pause.
  EXPECT_GT(clicks[1].atUs - clicks[0].atUs, 380'000);
  EXPECT_LT(clicks[1].atUs - clicks[0].atUs, 381'000);
  // No delay (0, text, negative): only the pause.
  EXPECT_EQ(clicks[2].atUs - clicks[1].atUs, 100'000);
  EXPECT_EQ(clicks[3].atUs - clicks[2].atUs, 100'000);
  EXPECT_EQ(desktop.NowUs() - clicks[3].atUs, 100'000);
  EXPECT_EQ(desktop.GetControlText(Control::窗口), "Torvan 专用  Vantri");
  EXPECT_TRUE(desktop.Visible(Control::窗口));
  EXPECT_EQ(desktop.Cursor().x, 70);
}

TEST_F(ScriptRunnerTest, EmptyListSetsTheTitleAtOnce) {
  ASSERT_TRUE(RunScript(desktop));
  EXPECT_TRUE(desktop.Clicks().empty());
  EXPECT_EQ(desktop.NowUs(), 0);
  EXPECT_EQ(desktop.GetControlText(Control::窗口), "Torvan 专用  Vantri");
}

TEST_F(ScriptRunnerTest, MalformedLineShowsTheBoxAndEndsOnlyThatRun) {
  struct Case {
    const char* list;
    size_t clicks;  // clicks that happen before the box
    const char* position;
  };
  const Case cases[] = {
      {"[1,2,3,]\r\n[4,5,6,]\r\n[7,8,]\r\n[9,9,9,]\r\n", 3, "594"},  // the two-field line's click happens
      {"[1,2,3,]\r\n[512]\r\n", 1, "534"},
      {"[1,2,3,]\r\n[4,5,6,]\r\n\r\n", 2, "502"},  // two final CR LF: an empty last line
      {"\r\n", 0, "502"},
      {"[１２，３４，２８０，]", 0, "534"},  // full-width commas do not separate
      {"  \r\n", 0, "502"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    FakeDesktop d;
    d.TypeText(Control::编辑框3, c.list);
    EXPECT_FALSE(RunScript(d));
    EXPECT_EQ(d.Clicks().size(), c.clicks);
    ASSERT_EQ(d.ErrorBoxes().size(), 1u);
    EXPECT_EQ(d.ErrorBoxes()[0], JoinText({"运行时出错!\r\n\r\n错误代码：1\r\n\r\n错误信息：数组成员引用下标超出定义范围\r\n\r\n67186677, ",
                                           c.position, "\r\n"}));
    // The user's list and window stay as they were.
    EXPECT_EQ(d.GetControlText(Control::编辑框3), c.list);
    EXPECT_EQ(d.GetControlText(Control::窗口), " Vantri  Olmsquay");
  }
}

TEST_F(ScriptRunnerTest, TheProgramGoesOnAfterAMalformedRun) {
  desktop.TypeText(Control::编辑框3, "[1,2]\r\n");
  desktop.Click(Control::按钮2);
  desktop.RunWorkers();  // a fatal end would throw FakeProcessEnded here
  EXPECT_EQ(desktop.ErrorBoxes().size(), 1u);
  desktop.TypeText(Control::编辑框3, "[5,6,0,]\r\n");
  desktop.Click(Control::按钮2);
  desktop.RunWorkers();
  ASSERT_EQ(desktop.Clicks().size(), 2u);
  EXPECT_EQ(desktop.Clicks()[1].x, 5);
  EXPECT_EQ(desktop.GetControlText(Control::窗口), "Torvan 专用  Vantri");
}

TEST_F(ScriptRunnerTest, ARefusedClickEndsTheRunWithItsOwnBoxAndNoCompletionTitle) {
  // The point is named as the list writes it.
  const Text list = "[10,20,0,]\r\n[030,-4,0,]\r\n[50,60,0,]\r\n";
  desktop.TypeText(Control::编辑框3, list);
  desktop.RefuseClicksFrom(2);
  desktop.Click(Control::按钮2);
  desktop.RunWorkers();  // a fatal end would throw FakeProcessEnded here
  ASSERT_EQ(desktop.Clicks().size(), 1u);
  ASSERT_EQ(desktop.ErrorBoxes().size(), 1u);
  EXPECT_EQ(desktop.ErrorBoxes()[0],
            "无法在 [030 ,-4] 处点击：系统拒绝了模拟输入（屏幕已锁定或目标窗口权限更高）。本次执行已停止。");
  // Nothing after the refused click: no third click, no pause, no title.
  const auto& calls = desktop.Calls();
  EXPECT_EQ(calls.back(), "ShowRuntimeErrorBox");
  EXPECT_EQ(desktop.GetControlText(Control::窗口), " Vantri  Olmsquay");
  EXPECT_EQ(desktop.GetControlText(Control::编辑框3), list);

  // The first click of a run refused: same, and RunScript reports it.
  FakeDesktop d;
  d.TypeText(Control::编辑框3, "[7,8,0,]\r\n");
  d.RefuseClicksFrom(1);
  EXPECT_FALSE(RunScript(d));
  EXPECT_TRUE(d.Clicks().empty());
  EXPECT_EQ(d.ErrorBoxes().size(), 1u);
}

TEST_F(ScriptRunnerTest, RunningOutOfMemoryEndsTheProcessWithTheSizeInTheBox) {
  const std::size_t huge = (std::size_t{1} << 44) + 12345;
  try {
    RunGuarded(desktop, [&] {
      // Kept in a volatile so that an optimised build cannot drop the pair.
      char* volatile p = new char[huge];
      delete[] p;
    });
    FAIL() << "the process should have ended";
  } catch (const FakeProcessEnded& ended) {
    EXPECT_EQ(ended.exitCode, -1);
  }
  ASSERT_EQ(desktop.ErrorBoxes().size(), 1u);
  EXPECT_EQ(desktop.ErrorBoxes()[0], "运行时出错!\r\n\r\n错误信息：分配 17592186056761 字节内存失败!\r\n\r\n0, 0\r\n");
}

}  // namespace
