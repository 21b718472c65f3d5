#include "capture/list_format.h"

#include <optional>

#include <gtest/gtest.h>

namespace {

struct Step {
  int32_t x, y, delay;
  bool operator==(const Step&) const = default;
};

// What the runner takes from a line: the first three fields, or nothing when
// there are fewer.
std::optional<Step> ReadStep(const TextSequence& fields) {
  if (fields.size() < 3) return std::nullopt;
  return Step{TextToInt(fields[0]), TextToInt(fields[1]), TextToInt(fields[2])};
}

TEST(FormatListLine, WritesOneBracketedLine) {
  struct Case {
    int32_t x, y;
    const char* delay;
    const char* expected;
  } cases[] = {
      {512, 384, "280", "[512,384,280,]\r\n"},
      {-1280, -20, "0", "[-1280,-20,0,]\r\n"},
      {512, 384, "", "[512,384,,]\r\n"},
      {512, 384, " 2,80x", "[512,384, 2,80x,]\r\n"},
      {INT32_MIN, INT32_MAX, "延时", "[-2147483648,2147483647,延时,]\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatListLine(c.x, c.y, c.delay), c.expected) << c.expected;
}

TEST(SplitStepFields, CleansThenCutsAtAsciiCommas) {
  struct Case {
    const char* line;
    TextSequence fields;
    std::optional<Step> step;
  } cases[] = {
      {"[512,384,280,]", {"512", "384", "280"}, Step{512, 384, 280}},
      {"[512,384,280]", {"512", "384", "280"}, Step{512, 384, 280}},
      {"512,384,280", {"512", "384", "280"}, Step{512, 384, 280}},
      {"  [512, 384, 50,]  ", {"512", " 384", " 50"}, Step{512, 384, 50}},
      {"\t[1,2,3,]", {"\t1", "2", "3"}, Step{1, 2, 3}},
      {"[-1280,20,0,]", {"-1280", "20", "0"}, Step{-1280, 20, 0}},
      {"[1,2,3,4,5,]", {"1", "2", "3", "4", "5"}, Step{1, 2, 3}},
      {"[1,[2],3]", {"1", "2", "3"}, Step{1, 2, 3}},
      {"[1,,280,]", {"1", "", "280"}, Step{1, 0, 280}},
      {"[512,384,,]", {"512", "384", ""}, Step{512, 384, 0}},
      {"[512,384,2,80,]", {"512", "384", "2", "80"}, Step{512, 384, 2}},
      {"[a,b,c,]", {"a", "b", "c"}, Step{0, 0, 0}},
      {"[12px,34,1e3,]", {"12px", "34", "1e3"}, Step{12, 34, 1}},
      {"[0x10,5,280,]", {"0x10", "5", "280"}, Step{0, 5, 280}},
      {"[１２,３４,２８０,]", {"１２", "３４", "２８０"}, Step{12, 34, 280}},
      {"[１２，３４，２８０，]", {"１２，３４，２８０，"}, std::nullopt},
      {"[4294967297,2,3,]", {"4294967297", "2", "3"}, Step{1, 2, 3}},
      {"　[7,8,9,]　", {"7", "8", "9"}, Step{7, 8, 9}},
      {"[\x81[,2,3]", {"\x81[", "2", "3"}, Step{0, 2, 3}},  // "[" as a second byte stays
      {"[512,384,]", {"512", "384"}, std::nullopt},
      {"[512]", {"512"}, std::nullopt},
      {"", {}, std::nullopt},
      {"[]", {}, std::nullopt},
      {"   ", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const TextSequence fields = SplitStepFields(c.line);
    EXPECT_EQ(fields, c.fields) << c.line;
    EXPECT_EQ(ReadStep(fields), c.step) << c.line;
  }
}

TEST(SplitListLines, EveryCrLfEndsALine) {
  struct Case {
    const char* list;
    TextSequence lines;
  } cases[] = {
      {"", {}},
      {"[1,2,280,]\r\n[3,4,280,]\r\n", {"[1,2,280,]", "[3,4,280,]"}},
      {"[1,2,280,]\r\n[3,4,280,]", {"[1,2,280,]", "[3,4,280,]"}},
      {"[1,2,280,]\r\n\r\n[3,4,280,]\r\n", {"[1,2,280,]", "", "[3,4,280,]"}},
      {"[1,2,280,]\r\n[3,4,280,]\r\n\r\n", {"[1,2,280,]", "[3,4,280,]", ""}},
      {"\r\n", {""}},
      {"[1,2,280,]\n[3,4,280,]\n", {"[1,2,280,]\n[3,4,280,]\n"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitListLines(c.list), c.lines) << c.list;

  const TextSequence lfFields = SplitStepFields("[1,2,280,]\n[3,4,280,]\n");
  EXPECT_EQ(lfFields, (TextSequence{"1", "2", "280", "\n3", "4", "280", "\n"}));
}

TEST(ListFormat, CapturedPointsReadBackOneStepEach) {
  const Step points[] = {{512, 384, 280}, {-1280, -1, 0}, {0, 2147483647, 50}};
  Text list;
  for (const Step& p : points) list += FormatListLine(p.x, p.y, IntToText(p.delay));
  const TextSequence lines = SplitListLines(list);
  ASSERT_EQ(lines.size(), std::size(points));
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(ReadStep(SplitStepFields(lines[k])), points[k]);
}

}  // namespace
