#include "convert/text.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

// GBK fixtures. String literals are split after a hex escape so that a
// following letter is not read as another hex digit.
//   "\x81" "d"  one character whose second byte is the letter d
//   "\x81" "["  one character whose second byte is "["
//   "\x81\xA1"  one character whose second byte looks like the lead of A1A1

namespace {

TEST(TextToInt, ReadsLikeTheListAndTheScheduleExpect) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"280", 280},
      {" 12", 12},
      {"12abc", 12},
      {"", 0},
      {"-5", -5},
      {"+7", 7},
      {"0x10", 0},
      {"1e3", 1},
      {"3.9", 3},
      {"- 5", 0},
      {"+-5", 0},
      {"１２", 12},
      {"－５", -5},
      {"＋７", 7},
      {"　8", 8},
      {"\t8", 8},
      {"\r\n\v\f 8", 8},
      {"2147483647", 2147483647},
      {"2147483648", INT32_MIN},
      {"-2147483648", INT32_MIN},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-4294967297", -1},
      {"99999999999", 1215752191},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(TextToInt64, ReadsMillisecondCountsAndWraps) {
  struct Case {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"1702345678123", 1702345678123},
      {"1694318401000", 1694318401000},
      {"-1000", -1000},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MIN},
      {"18446744073709551617", 1},
      {"１７０２", 1702},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInt64(c.text), c.expected) << c.text;
  EXPECT_EQ(TextToInt64(int32_t{-7}), -7);
}

TEST(HalfWidthFold, FoldsOnlyWholeFullWidthCharacters) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"２０２３／９／１０", "2023/9/10"},
      {"！＿￣", "!_~"},  // A3A1, A3DF and A3FE, the ends of the folded block
      {"　", " "},
      {"～☆★", "~**"},
      {"天d", "天d"},
      {"\x81\xA3\xB1", "\x81\xA3\xB1"},  // A3B1 straddles two characters
  };
  for (const Case& c : cases) EXPECT_EQ(HalfWidthFold(c.text), c.expected) << c.text;
}

TEST(NumberToText, WritesPlainDecimals) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToText(INT32_MAX), "2147483647");
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(IntToText(int16_t{7}), "7");

  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0"},
      {2.5, "2.5"},
      {1694318401.0, "1694318401"},
      {2208988800.0, "2208988800"},
      {-59011488000.0, "-59011488000"},
      {9999999999999.0, "9999999999999"},
  };
  for (const Case& c : cases) EXPECT_EQ(RealToText(c.value), c.expected) << c.value;
}

TEST(RepeatText, NeverShortensAndIgnoresNonPositiveCounts) {
  EXPECT_EQ(RepeatText(3, "ab"), "ababab");
  EXPECT_EQ(RepeatText(0, "0"), "");
  EXPECT_EQ(RepeatText(-2, "0"), "");
  EXPECT_EQ(RepeatText(4, ""), "");
  EXPECT_EQ(BlankText(3), "   ");
  EXPECT_EQ(BlankText(-1), "");
  EXPECT_EQ(JoinText({"a", "", "天", "b"}), "a天b");
}

TEST(TruncateToInt64, TowardZeroAndLowestForTheUnrepresentable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int64_t expected;
  } cases[] = {
      {2.9, 2},
      {-2.9, -2},
      {-0.5, 0},
      {2208988800.0, 2208988800},
      {-9223372036854775808.0, INT64_MIN},
      {9223372036854775808.0, INT64_MIN},  // 2^63, one past the top
      {1e300, INT64_MIN},
      {inf, INT64_MIN},
      {-inf, INT64_MIN},
      {std::nan(""), INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TruncateToInt64(c.value), c.expected) << c.value;
}

TEST(RealModulo, KeepsTheSignOfTheDividend) {
  EXPECT_EQ(RealModulo(90061, {86400}), 3661);
  EXPECT_EQ(RealModulo(90061, {86400, 3600}), 61);
  EXPECT_EQ(RealModulo(90061, {86400, 3600, 60}), 1);
  EXPECT_EQ(RealModulo(-90061, {86400}), -3661);
  EXPECT_EQ(RealModulo(7, {0}), 7);
}

TEST(SplitText, PiecesAtCharacterBoundaries) {
  struct Case {
    const char* text;
    const char* delimiter;
    TextSequence expected;
  } cases[] = {
      {"a,b,c", ",", {"a", "b", "c"}},
      {"a,b,c,", ",", {"a", "b", "c"}},
      {"1,2,280,", ",", {"1", "2", "280"}},
      {"1,,280", ",", {"1", "", "280"}},
      {",a", ",", {"", "a"}},
      {",", ",", {""}},
      {"", ",", {}},
      {"abc", "", {"abc"}},
      {"a\r\nb\r\n", "\r\n", {"a", "b"}},
      {"a\r\n\r\n", "\r\n", {"a", ""}},
      {"\r\n", "\r\n", {""}},
      {"a\nb", "\r\n", {"a\nb"}},
      {"x\x81" "dy", "d", {"x\x81" "dy"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, c.delimiter), c.expected) << c.text;
}

TEST(ReplaceSubtext, LeftToRightWithoutOverlapOrRescan) {
  struct Case {
    const char* text;
    const char* sought;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"[1,[2],3]", "[", "", "1,2],3]"},
      {"aaa", "aa", "b", "ba"},
      {"ab", "a", "aa", "aab"},
      {"abc", "", "x", "abc"},
      {"", "a", "x", ""},
      {"\x81[1]", "[", "", "\x81[1]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceSubtext(c.text, c.sought, c.replacement), c.expected) << c.text;
  }
}

TEST(ReplaceTextAt, LimitsPositionAndCountToTheText) {
  struct Case {
    const char* text;
    int32_t position;
    int32_t count;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"d天h小时m分s秒", 1, 1, "2", "2天h小时m分s秒"},
      {"abc", 2, 1, "XY", "aXYc"},
      {"abc", 2, 0, "X", "aXbc"},
      {"abc", 9, 1, "X", "abcX"},
      {"abc", 0, 1, "X", "Xbc"},
      {"abc", INT32_MIN, 1, "X", "Xbc"},
      {"abc", 2, INT32_MAX, "X", "aX"},
      {"abc", 2, -3, "X", "aXbc"},
      {"", 1, 1, "X", "X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceTextAt(c.text, c.position, c.count, c.replacement), c.expected)
        << c.text << " at " << c.position;
  }
}

TEST(TrimBothEnds, RemovesOnlySpacesAndFullWidthSpaces) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  [512, 384, 50,]  ", "[512, 384, 50,]"},
      {"　 a b　 ", "a b"},
      {"\t1 ", "\t1"},
      {" 1\r\n", "1\r\n"},
      {" 　  ", ""},
      {"", ""},
      {"x\x81\xA1\xA1", "x\x81\xA1\xA1"},  // the last A1A1 is not a character
      {"\xB0\xA1\xA1\xA1", "\xB0\xA1"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimBothEnds(c.text), c.expected) << c.text;
}

TEST(FindTextReverse, LastMatchAtACharacterBoundary) {
  struct Case {
    const char* text;
    const char* sought;
    int32_t expected;
  } cases[] = {
      {"d天h小时m分s秒", "d", 1},
      {"d天h小时m分s秒", "h", 4},
      {"d天h小时m分s秒", "m", 9},
      {"d天h小时m分s秒", "s", 12},
      {"abcabc", "bc", 5},
      {"abc", "x", -1},
      {"abc", "", 1},
      {"", "", -1},
      {"", "a", -1},
      {"Dd", "D", 1},
      {"d\x81" "d", "d", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindTextReverse(c.text, c.sought), c.expected) << c.text << " / " << c.sought;
  }
}

// A lead byte that ends the text stands alone. The text lies in a buffer of
// exactly its size, so a scan that looks one byte further shows under the
// address sanitizer.
TEST(CharacterAware, LoneLeadByteAtTheEnd) {
  const auto exact = [](std::string_view bytes) { return std::vector<char>(bytes.begin(), bytes.end()); };
  const auto view = [](const std::vector<char>& v) { return std::string_view(v.data(), v.size()); };
  const std::vector<char> lead = exact("\xA3");
  const std::vector<char> digitThenLead = exact("\xA3\xB1\xA3");  // full-width 1, then A3
  const std::vector<char> listThenLead = exact(" 1[,\xA1");

  EXPECT_EQ(TextToInt(view(lead)), 0);
  EXPECT_EQ(TextToInt(view(digitThenLead)), 1);
  EXPECT_EQ(TextToInt64(view(digitThenLead)), 1);
  EXPECT_EQ(HalfWidthFold(view(digitThenLead)), "1\xA3");
  EXPECT_EQ(SplitText(view(listThenLead), ","), (TextSequence{" 1[", "\xA1"}));
  EXPECT_EQ(SplitText(view(listThenLead), "\xA1\xA1"), (TextSequence{" 1[,\xA1"}));
  EXPECT_EQ(ReplaceSubtext(view(listThenLead), "[", ""), " 1,\xA1");
  EXPECT_EQ(TrimBothEnds(view(listThenLead)), "1[,\xA1");
  EXPECT_EQ(FindTextReverse(view(listThenLead), "\xA1"), 5);
  EXPECT_EQ(FindTextReverse(view(listThenLead), "\xA1\xA1"), -1);
}

}  // namespace
