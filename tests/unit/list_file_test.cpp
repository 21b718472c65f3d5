// The list kept in a file: read at start, saved after changes and at the end,
// bad files refused untouched, text and line ends both ways, the one-writer
// lock.
#include "listfile/list_file.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window_created.h"
#include "capture/capture_handlers.h"
#include "fake_fixture.h"

namespace {

constexpr char kPath[] = "/home/u/list.txt";
constexpr int64_t kDelayUs = ListFile::kSaveDelayMs * 1000LL;

class ListFileTest : public FakeDesktopTest {
 protected:
  ~ListFileTest() override { UseListFile(nullptr); }

  // A list file for kPath on d, opened and in use, its window made; returns
  // Open's answer.
  std::string Open(FakeDesktop& d, LineEnd lineEnd = LineEnd::Lf) {
    UseListFile(nullptr);
    ResetProcessState();
    list = std::make_unique<ListFile>(d, kPath, lineEnd, [this](const std::string& s) { said.push_back(s); });
    const std::string refusal = list->Open();
    if (refusal.empty()) {
      UseListFile(list.get());
      OnMainWindowCreated(d);
      d.DropOldestWorker();  // the cursor tracker
      list->ShowInListBox();
    }
    return refusal;
  }
  std::string Open(LineEnd lineEnd = LineEnd::Lf) { return Open(desktop, lineEnd); }
  Text ListBox() { return desktop.GetControlText(Control::编辑框3); }

  std::unique_ptr<ListFile> list;
  std::vector<std::string> said;
};

TEST_F(ListFileTest, StartShowsTheFileHoldsTheLockAndWritesNothing) {
  desktop.PutFile(kPath, {"[1,2,,]\n[3,4,,]\n"});
  ASSERT_EQ(Open(), "");
  EXPECT_EQ(ListBox(), "[1,2,,]\r\n[3,4,,]\r\n");
  EXPECT_EQ(desktop.HeldLock(), kPath);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(kPath), std::string::npos);
  // Showing the file is no change of the user's: a GBK or CR LF file stays
  // as it was until the list is edited.
  desktop.AdvanceTime(10 * kDelayUs);
  EXPECT_TRUE(desktop.Writes().empty());
}

TEST_F(ListFileTest, MissingFileStartsEmptyAndIsMadeAtTheFirstChange) {
  ASSERT_EQ(Open(), "");
  EXPECT_EQ(ListBox(), "");
  desktop.AdvanceTime(10 * kDelayUs);
  desktop.End(kEndedByUser);
  EXPECT_FALSE(desktop.FileBytes(kPath)) << "no change, no file";

  FakeDesktop d;
  ASSERT_EQ(Open(d), "");
  d.TypeText(Control::编辑框3, "[5,6,,]");
  d.AdvanceTime(kDelayUs);
  EXPECT_EQ(d.FileBytes(kPath), "[5,6,,]");
}

// Every way the list changes is saved, one delay after the change.
TEST_F(ListFileTest, EachKindOfChangeIsSaved) {
  struct Case {
    const char* name;
    void (*change)(FakeDesktop&);
    const char* file;
  };
  const Case cases[] = {
      {"typing or pasting", [](FakeDesktop& d) { d.TypeText(Control::编辑框3, "[1,1,,]\r\n[9,9,,]"); },
       "[1,1,,]\n[9,9,,]"},
      {"F1", [](FakeDesktop& d) { d.PressKey(kKeyF1); }, "[1,1,,]\n[70,80,280,]\n"},
      {"crosshair",
       [](FakeDesktop& d) {
         d.PressCrosshair();
         d.ReleaseCrosshair();
         d.RunWorkers();
       },
       "[1,1,,]\n[70,80,280,]\n"},
      {"clear button", [](FakeDesktop& d) { d.Click(Control::按钮1); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop d;
    d.PutFile(kPath, {"[1,1,,]\n"});
    ASSERT_EQ(Open(d), "");
    LastCursorPos.x = 70;
    LastCursorPos.y = 80;
    c.change(d);
    d.AdvanceTime(kDelayUs - 1);
    EXPECT_TRUE(d.Writes().empty()) << "saved before its delay";
    d.AdvanceTime(1);
    EXPECT_EQ(d.FileBytes(kPath), c.file);
    EXPECT_EQ(d.Writes().size(), 1u);
  }
}

// Changes in a row ride along with the save already asked for; steady typing
// is saved every delay, never later than one delay after a change.
TEST_F(ListFileTest, ChangesWithinTheDelayShareOneSave) {
  ASSERT_EQ(Open(), "");
  desktop.TypeText(Control::编辑框3, "[1");
  desktop.AdvanceTime(kDelayUs / 5);
  desktop.TypeText(Control::编辑框3, "[1,");
  desktop.AdvanceTime(kDelayUs / 2);
  desktop.TypeText(Control::编辑框3, "[1,2");
  desktop.AdvanceTime(kDelayUs / 2);
  ASSERT_EQ(desktop.Writes().size(), 1u);
  EXPECT_EQ(desktop.Writes()[0].bytes, "[1,2");
  EXPECT_EQ(desktop.Writes()[0].atUs, kDelayUs);
  // Undone back to what the file holds: nothing to write.
  desktop.TypeText(Control::编辑框3, "[1,");
  desktop.TypeText(Control::编辑框3, "[1,2");
  desktop.AdvanceTime(kDelayUs);
  EXPECT_EQ(desktop.Writes().size(), 1u);
}

TEST_F(ListFileTest, EveryEndSavesAtOnceAndNothingAfter) {
  for (const int32_t cause : {kEndedByUser, kEndedBySession}) {
    SCOPED_TRACE(cause);
    FakeDesktop d;
    ASSERT_EQ(Open(d), "");
    d.TypeText(Control::编辑框3, "[1,2,,]");
    d.End(cause);
    EXPECT_EQ(d.FileBytes(kPath), "[1,2,,]") << "saved without waiting for the delay";
    EXPECT_EQ(d.HeldLock(), "");
    // The controls may be gone now: a save asked for before is dropped.
    d.TypeText(Control::编辑框3, "");
    d.AdvanceTime(10 * kDelayUs);
    EXPECT_EQ(d.Writes().size(), 1u);
  }
}

// A bad file is refused with a sentence naming it and the reason; the file is
// not touched and the lock is given back.
TEST_F(ListFileTest, BadFilesAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    FakeFile file;
    const char* lockElsewhere;  // non-null: the lock is held by another process
    const char* lockError;
    const char* why;
  };
  const std::string large(ListFile::kLargestFile + 1, 'x');
  const Case cases[] = {
      {"folder", {"", true, true}, nullptr, nullptr, "it is a folder"},
      {"too large", {large}, nullptr, nullptr, "larger than 64 MB"},
      {"unreadable", {"[1,1,,]", true, false, "Permission denied"}, nullptr, nullptr,
       "cannot read it (Permission denied)"},
      {"not text", {std::string("[1,1,,]\0\0", 9)}, nullptr, nullptr, "not a text file"},
      {"read-only", {"[1,1,,]", false}, nullptr, nullptr, "it is read-only"},
      {"open elsewhere", {"[1,1,,]"}, kPath, nullptr, "is open in another clickreplay"},
      {"folder not writable", {"[1,1,,]"}, nullptr, "Permission denied",
       "cannot write in its folder (Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDesktop d;
    d.PutFile(kPath, c.file);
    if (c.lockElsewhere) d.LockElsewhere(c.lockElsewhere);
    if (c.lockError) d.FailLocks(c.lockError);
    const std::string refusal = Open(d);
    EXPECT_NE(refusal.find(kPath), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.why), std::string::npos) << refusal;
    EXPECT_EQ(d.HeldLock(), "");
    EXPECT_TRUE(d.Writes().empty());
    EXPECT_EQ(d.FileBytes(kPath), c.file.bytes);
  }
}

// Reading: UTF-8 with or without its mark, GBK otherwise, any line ends.
// Writing: UTF-8 without a mark, the system's line ends, nothing added.
TEST_F(ListFileTest, EncodingsAndLineEnds) {
  struct Case {
    const char* name;
    std::string file;
    Text listBox;  // GBK, CR LF
  };
  const Case cases[] = {
      {"ascii LF", "[1,2,,]\n[3,4,,]", "[1,2,,]\r\n[3,4,,]"},
      {"CR LF, CR and LF mixed", "a\r\nb\rc\n\n", "a\r\nb\r\nc\r\n\r\n"},
      {"UTF-8", "\xE4\xB8\xAD\xE6\x96\x87\n[1,2,,]", "\xD6\xD0\xCE\xC4\r\n[1,2,,]"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF\xE5\x9D\x90\xE6\xA0\x87\r\n", "\xD7\xF8\xB1\xEA\r\n"},
      {"GBK", "\xD7\xF8\xB1\xEA\r\n[1,2,,]\r\n", "\xD7\xF8\xB1\xEA\r\n[1,2,,]\r\n"},
      {"empty", "", ""},
      {"only the mark", "\xEF\xBB\xBF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedList decoded = DecodeListFile(desktop, c.file);
    ASSERT_TRUE(decoded.isText);
    EXPECT_EQ(decoded.text, c.listBox);
  }

  struct Written {
    Text listBox;
    LineEnd lineEnd;
    std::string file;
  };
  const Written written[] = {
      {"[1,2,,]\r\n[3,4,,]", LineEnd::Lf, "[1,2,,]\n[3,4,,]"},
      {"[1,2,,]\r\n[3,4,,]", LineEnd::CrLf, "[1,2,,]\r\n[3,4,,]"},
      {"\xD6\xD0\xCE\xC4\r\n", LineEnd::Lf, "\xE4\xB8\xAD\xE6\x96\x87\n"},
      {"\xD6\xD0\xCE\xC4\r\n", LineEnd::CrLf, "\xE4\xB8\xAD\xE6\x96\x87\r\n"},
      {"a\nb\r", LineEnd::CrLf, "a\r\nb\r\n"},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.file);
    EXPECT_EQ(EncodeListFile(desktop, w.listBox, w.lineEnd), w.file);
  }
}

TEST_F(ListFileTest, WindowsLineEndsReachTheFile) {
  ASSERT_EQ(Open(LineEnd::CrLf), "");
  desktop.TypeText(Control::编辑框3, "[1,2,,]\r\n[3,4,,]\r\n");
  desktop.AdvanceTime(kDelayUs);
  EXPECT_EQ(desktop.FileBytes(kPath), "[1,2,,]\r\n[3,4,,]\r\n");
}

TEST(Utf8, ValidAndNot) {
  const std::pair<std::string, bool> cases[] = {
      {"abc", true},
      {"\xE4\xB8\xAD", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xD6\xD0\xCE\xC4", false},  // GBK 中文
      {"\xC0\xAF", false},          // overlong "/"
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE4\xB8", false},          // cut off
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(IsValidUtf8(bytes), valid) << testing::PrintToString(bytes);
}

// A failed save says so once, keeps the list, and is tried again at each
// change; after a success, the next failure is told again.
TEST_F(ListFileTest, FailedSaveIsToldOnceAndRetriedAtEachChange) {
  ASSERT_EQ(Open(), "");
  desktop.FailWrites("No space left on device");
  desktop.TypeText(Control::编辑框3, "[1,2,,]");
  desktop.AdvanceTime(kDelayUs);
  // The box waits on a worker: the window (and its saves) go on meanwhile.
  EXPECT_TRUE(desktop.ErrorBoxes().empty());
  desktop.RunWorkers();
  ASSERT_EQ(desktop.ErrorBoxes().size(), 1u);
  const Text& box = desktop.ErrorBoxes()[0];
  EXPECT_NE(box.find(kPath), std::string::npos) << box;
  EXPECT_NE(box.find("No space left on device"), std::string::npos) << box;
  EXPECT_EQ(ListBox(), "[1,2,,]");

  desktop.TypeText(Control::编辑框3, "[1,2,,]\r\n[3,4,,]");
  desktop.AdvanceTime(kDelayUs);
  desktop.RunWorkers();
  EXPECT_EQ(desktop.ErrorBoxes().size(), 1u) << "told once";
  EXPECT_EQ(std::count(desktop.Calls().begin(), desktop.Calls().end(),
                       std::string("ReplaceFileAtomically ") + kPath),
            2);

  desktop.FailWrites("");
  desktop.TypeText(Control::编辑框3, "[1,2,,]\r\n[3,4,,]\r\n");
  desktop.AdvanceTime(kDelayUs);
  EXPECT_EQ(desktop.FileBytes(kPath), "[1,2,,]\n[3,4,,]\n");

  desktop.FailWrites("Read-only file system");
  desktop.TypeText(Control::编辑框3, "");
  desktop.AdvanceTime(kDelayUs);
  desktop.RunWorkers();
  EXPECT_EQ(desktop.ErrorBoxes().size(), 2u);
  // At a session's end nobody looks at a box: the reason goes to stderr.
  desktop.TypeText(Control::编辑框3, "x");
  desktop.End(kEndedBySession);
  desktop.RunWorkers();
  EXPECT_EQ(desktop.ErrorBoxes().size(), 2u);
  EXPECT_NE(said.back().find("Read-only file system"), std::string::npos);
}

// Closed by the user with a save failing: the box is shown before the
// window goes, even after an earlier one.
TEST_F(ListFileTest, FailedSaveAtTheUsersEndIsShownBeforeTheWindowGoes) {
  ASSERT_EQ(Open(), "");
  desktop.FailWrites("No space left on device");
  desktop.TypeText(Control::编辑框3, "[1,2,,]");
  desktop.AdvanceTime(kDelayUs);
  desktop.RunWorkers();
  ASSERT_EQ(desktop.ErrorBoxes().size(), 1u);
  desktop.TypeText(Control::编辑框3, "[1,2,,]\r\n");
  desktop.End(kEndedByUser);
  EXPECT_EQ(desktop.PendingWorkers(), 0u);
  ASSERT_EQ(desktop.ErrorBoxes().size(), 2u);
  EXPECT_NE(desktop.ErrorBoxes()[1].find("No space left on device"), std::string::npos);
}

// Without --list no list file exists: the events change nothing.
TEST_F(FakeDesktopTest, WithoutAListFileNothingIsReadOrWritten) {
  OnMainWindowCreated(desktop);
  desktop.TypeText(Control::编辑框3, "[1,2,,]");
  desktop.PressKey(kKeyF1);
  desktop.AdvanceTime(10'000'000);
  desktop.End(kEndedByUser);
  for (const std::string& call : desktop.Calls()) {
    EXPECT_EQ(call.find("File"), std::string::npos) << call;
    EXPECT_EQ(call.find("RunLater"), std::string::npos) << call;
  }
}

}  // namespace
