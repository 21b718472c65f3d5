// The coordinate list's box with what real lists bring: more text than an
// edit box takes by default, and line ends of other systems.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "desktop_fixture.h"
#include "runner/script_runner.h"

namespace {

void PutOnClipboard(HWND owner, const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  ASSERT_NE(memory, nullptr);
  memcpy(GlobalLock(memory), text.c_str(), bytes);
  GlobalUnlock(memory);
  ASSERT_NE(SetClipboardData(CF_UNICODETEXT, memory), nullptr);
  CloseClipboard();
}

// Captured lines of the given total length, at least.
Text CapturedLines(size_t atLeast, int first) {
  Text text;
  for (int n = first; text.size() < atLeast; ++n) {
    text += "[" + std::to_string(1000 + n % 900) + "," + std::to_string(100 + n % 600) + ",280,]\r\n";
  }
  return text;
}

TEST_F(Win32DesktopTest, TheListTakesFarMoreThan32767CharactersWholeAndItsLastLineRuns) {
  Show();
  HWND list = H(Control::编辑框3);
  // Appended as captures are, then pasted, well past the default limit.
  const Text appended = CapturedLines(30'000, 0);
  desktop_->AppendEditText(Control::编辑框3, appended);
  RECT r;
  GetWindowRect(H(Control::按钮1), &r);
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  const Text pasted = CapturedLines(20'000, 5000) + "[" + std::to_string(x) + "," + std::to_string(y) + ",0,]\r\n";
  PutOnClipboard(H(Control::窗口), std::wstring(pasted.begin(), pasted.end()));
  SendMessageW(list, EM_SETSEL, static_cast<WPARAM>(GetWindowTextLengthW(list)), -1);
  SendMessageW(list, WM_PASTE, 0, 0);

  const Text whole = desktop_->GetControlText(Control::编辑框3);
  ASSERT_GT(whole.size(), 40'000u);
  EXPECT_TRUE(whole == appended + pasted) << "read back " << whole.size() << " of "
                                          << appended.size() + pasted.size() << " characters";

  // Its last line, clicked as the run would: 清  空 under the pointer.
  const size_t start = whole.rfind("\r\n", whole.size() - 3) + 2;
  std::atomic<bool> ran{false};
  const Text last = whole.substr(start);
  desktop_->StartWorkerThread([&] {
    RunList(*desktop_, last);
    ran = true;
  });
  PumpUntil(5000, [&] { return ran && Count(Control::按钮1, ControlEvent::Click) > 0; });
  EXPECT_EQ(Count(Control::按钮1, ControlEvent::Click), 1);
}

TEST_F(Win32DesktopTest, LinesEndedByLfOrCrAloneBecomeCrLfInTheBoxAndForTheRun) {
  Show();
  HWND list = H(Control::编辑框3);
  struct Case {
    const char* name;
    std::wstring text;
  };
  const Case cases[] = {
      {"LF", L"[1,2,0,]\n[3,4,0,]\n[5,6,0,]\n"},
      {"CR", L"[1,2,0,]\r[3,4,0,]\r[5,6,0,]\r"},
      {"mixed", L"[1,2,0,]\r\n[3,4,0,]\n[5,6,0,]\r"},
  };
  const Text expected = "[1,2,0,]\r\n[3,4,0,]\r\n[5,6,0,]\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pasted by the user.
    desktop_->SetControlText(Control::编辑框3, "");
    PutOnClipboard(H(Control::窗口), c.text);
    SendMessageW(list, WM_PASTE, 0, 0);
    EXPECT_EQ(desktop_->GetControlText(Control::编辑框3), expected);
    EXPECT_EQ(SendMessageW(list, EM_GETLINECOUNT, 0, 0), 4) << "three lines and the empty last one";
    // Undo takes the paste back as one step.
    SendMessageW(list, EM_UNDO, 0, 0);
    EXPECT_EQ(desktop_->GetControlText(Control::编辑框3), "");

    // Put there by another program, or through the binding.
    SetWindowTextW(list, c.text.c_str());
    EXPECT_EQ(desktop_->GetControlText(Control::编辑框3), expected);
    desktop_->SetControlText(Control::编辑框3, Text(c.text.begin(), c.text.end()));
    EXPECT_EQ(SendMessageW(list, EM_GETLINECOUNT, 0, 0), 4);
    desktop_->SetControlText(Control::编辑框3, "");
    desktop_->AppendEditText(Control::编辑框3, Text(c.text.begin(), c.text.end()));
    EXPECT_EQ(SendMessageW(list, EM_GETLINECOUNT, 0, 0), 4);
  }
}

}  // namespace
