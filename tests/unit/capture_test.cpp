#include "app/main_window_created.h"
#include "app/startup.h"
#include "assets/assets.h"
#include "capture/capture_handlers.h"
#include "capture/cursor_tracker.h"
#include "fake_fixture.h"

namespace {

using CaptureTest = FakeDesktopTest;

TEST_F(CaptureTest, StartupCreatesThenRunsTheCreatedHandlerThenShows) {
  EXPECT_EQ(RunProgram(desktop), 0);
  const std::vector<std::string> expected = {"CreateMainWindow", "SetPickerFormat", "StartWorkerThread",
                                             "RegisterHotkey 112", "RegisterHotkey 113", "ShowMainWindow"};
  EXPECT_EQ(desktop.Calls(), expected);
  EXPECT_EQ(desktop.PickerFormat(), "yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(HotkeyIdF1, 33001);
  EXPECT_EQ(HotkeyIdF2, 33002);
  for (const FakeHotkey& key : desktop.Hotkeys()) {
    EXPECT_EQ(key.window, desktop.GetWindowHandle(Control::窗口));
    EXPECT_EQ(key.label, desktop.GetWindowHandle(Control::标签1));
    EXPECT_EQ(key.modifiers, 0);
  }
  EXPECT_EQ(desktop.GetControlText(Control::延时), "280");
  EXPECT_EQ(desktop.GetControlText(Control::提前1), "100");
  EXPECT_EQ(desktop.GetControlText(Control::标签1), "标签");
  EXPECT_TRUE(desktop.Visible(Control::窗口));
}

// The origin is a place like any other (a flick into the corner, a click
// clamped there), and the tracker never moves the pointer itself.
TEST_F(CaptureTest, TrackerShowsAndStoresEveryReadingWithoutMovingThePointer) {
  desktop.ScriptCursor({{640, 512}, {-1280, 300}, {0, 0}, {0, 7}, {9, 9}});
  TrackCursor(desktop, 5);
  const std::vector<Text> captions = {"[640 ,512]", "[-1280 ,300]", "[0 ,0]", "[0 ,7]", "[9 ,9]"};
  EXPECT_EQ(desktop.LabelHistory(), captions);
  EXPECT_EQ(LastCursorPos.Load().x, 9);
  EXPECT_EQ(LastCursorPos.Load().y, 9);
  for (const std::string& call : desktop.Calls()) EXPECT_NE(call.rfind("SetCursorPosition", 0), 0u) << call;
  EXPECT_EQ(desktop.NowUs(), 5 * 10'001);  // each pass waits its 10 ms
}

TEST_F(CaptureTest, F1AppendsTheTrackedPointWithTheDelayText) {
  struct Case {
    const char* delay;
    const char* line;
  };
  const Case cases[] = {
      {"50", "[100,-200,50,]\r\n"},
      {"", "[100,-200,,]\r\n"},
      {"2,80", "[100,-200,2,80,]\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delay);
    FakeDesktop d;
    ResetProcessState();
    OnMainWindowCreated(d);
    LastCursorPos.x = 100;
    LastCursorPos.y = -200;
    d.TypeText(Control::编辑框3, "[1,1,1,]\r\n");
    d.TypeText(Control::延时, c.delay);
    d.PressKey(112);
    EXPECT_EQ(d.GetControlText(Control::编辑框3), JoinText({"[1,1,1,]\r\n", c.line}));
    EXPECT_EQ(d.GetControlText(Control::窗口), "  正在执行获取坐标位置...");
  }
}

TEST_F(CaptureTest, F2ArmsThroughWorkerThreads) {
  OnMainWindowCreated(desktop);
  desktop.PressKey(113);
  EXPECT_EQ(desktop.GetControlText(Control::窗口), "  已经开始执行脚本...");
  EXPECT_EQ(desktop.TimerPeriod(), 0);  // nothing armed on the UI thread itself
  desktop.DropOldestWorker();            // the tracker, which runs for ever
  desktop.RunWorkers();
  EXPECT_EQ(desktop.TimerPeriod(), 10);
  EXPECT_EQ(ScheduleAdvanceMs, 100);
}

TEST_F(CaptureTest, AKeyTakenElsewhereIsInertAndTheOtherStillWorks) {
  desktop.TakeKeyElsewhere(112);
  OnMainWindowCreated(desktop);
  EXPECT_EQ(HotkeyIdF1, 0);
  EXPECT_EQ(HotkeyIdF2, 33002);  // the failed one still used up its number
  desktop.PressKey(112);
  EXPECT_EQ(desktop.GetControlText(Control::编辑框3), "");
  EXPECT_EQ(desktop.GetControlText(Control::窗口), " Vantri  Olmsquay");
  desktop.PressKey(113);
  EXPECT_EQ(desktop.GetControlText(Control::窗口), "  已经开始执行脚本...");
}

TEST_F(CaptureTest, CrosshairDragCapturesAndAppendsOnRelease) {
  LastCursorPos.x = 33;
  LastCursorPos.y = 44;
  desktop.PressCrosshair();
  EXPECT_TRUE(desktop.MouseCaptured());
  EXPECT_EQ(desktop.Picture().data(), CrosshairDragImage().data());
  EXPECT_EQ(desktop.GetControlText(Control::编辑框3), "");  // nothing on pressing
  desktop.ReleaseCrosshair();
  EXPECT_FALSE(desktop.MouseCaptured());
  EXPECT_EQ(desktop.Picture().data(), CrosshairRestImage().data());
  EXPECT_EQ(desktop.GetControlText(Control::编辑框3), "[33,44,280,]\r\n");
  EXPECT_EQ(desktop.GetControlText(Control::窗口), " Vantri  Olmsquay");  // the title stays
}

TEST_F(CaptureTest, ClearEmptiesTheList) {
  desktop.TypeText(Control::编辑框3, "[1,2,3,]\r\n");
  desktop.Click(Control::按钮1);
  EXPECT_EQ(desktop.GetControlText(Control::编辑框3), "");
  desktop.Click(Control::按钮1);
  EXPECT_EQ(desktop.GetControlText(Control::编辑框3), "");
}

}  // namespace
