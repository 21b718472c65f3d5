#include "schedule/timestamps.h"

#include <gtest/gtest.h>

namespace {

// Answers every reading with the same moment and counts the readings, so a
// second look at the clock (which could land in the next second) shows.
class FixedClock : public LocalClock {
 public:
  explicit FixedClock(SystemTime now) : now_(now) {}
  SystemTime GetLocalTime() override {
    ++readings;
    return now_;
  }
  int readings = 0;

 private:
  SystemTime now_;
};

TEST(TargetTimestampText, SecondsFromTheEpochThenThreeZeros) {
  struct Case {
    DateTimeValue moment;
    const char* expected;
  } cases[] = {
      {MakeDateTimeValue(2023, 9, 10, 12, 0, 1), "1694318401000"},
      {TimestampEpoch, "0000"},
      {MakeDateTimeValue(1970, 1, 1, 7, 59, 58), "-1000"},
      {MakeDateTimeValue(2001, 9, 9, 9, 46, 39), "999999999000"},
      {MakeDateTimeValue(2038, 1, 19, 11, 14, 8), "2147483648000"},
      {MakeDateTimeValue(2040, 1, 1, 8, 0, 0), "2208988800000"},
  };
  for (const Case& c : cases) EXPECT_EQ(TargetTimestampText(c.moment), c.expected) << c.expected;
  EXPECT_EQ(TextToDateTime("1970-01-01 08:00:00"), TimestampEpoch);
}

TEST(CurrentTimestampText, OneReadingOfTheClock) {
  struct Case {
    SystemTime now;  // year, month, day of week, day, hour, minute, second, milliseconds
    const char* expected;
  } cases[] = {
      {{2023, 9, 0, 10, 12, 0, 1, 7}, "1694318401007"},
      {{2023, 9, 0, 10, 12, 0, 1, 50}, "1694318401050"},
      {{2023, 9, 0, 10, 12, 0, 1, 0}, "1694318401000"},
      {{2023, 9, 0, 10, 12, 0, 0, 999}, "1694318400999"},
      {{2001, 9, 0, 9, 9, 46, 39, 123}, "9999999991230"},
      {{2040, 1, 0, 1, 8, 0, 0, 5}, "2208988800005"},
  };
  for (const Case& c : cases) {
    FixedClock clock(c.now);
    EXPECT_EQ(CurrentTimestampText(clock), c.expected);
    EXPECT_EQ(clock.readings, 1) << c.expected;
    EXPECT_EQ(CurrentTimestampText(c.now), c.expected);
  }
}

TEST(CurrentTimestampText, ComparesWithTheTargetAsNumbers) {
  // The schedule fires when now reaches the target less the advance.
  const DateTimeValue target = MakeDateTimeValue(2023, 9, 10, 12, 0, 1);
  const int64_t targetMs = TextToInt64(TargetTimestampText(target));
  EXPECT_EQ(TextToInt64(CurrentTimestampText({2023, 9, 0, 10, 12, 0, 0, 899})), targetMs - 101);
  EXPECT_EQ(TextToInt64(CurrentTimestampText({2023, 9, 0, 10, 12, 0, 1, 0})), targetMs);
}

TEST(PadLeftZeros, PadsButNeverShortens) {
  struct Case {
    const char* text;
    int32_t width;
    const char* expected;
  } cases[] = {
      {"5", 3, "005"}, {"50", 3, "050"},   {"1234", 3, "1234"},
      {"", 2, "00"},   {"7", 0, "7"},      {"7", INT32_MIN, "7"},
  };
  for (const Case& c : cases) EXPECT_EQ(PadLeftZeros(c.text, c.width), c.expected) << c.text;
}

}  // namespace

TEST(LocalTimeOfTimestamp, IsTheWallClockMomentOfTheCount) {
  struct Case {
    int64_t timestamp;
    SystemTime expected;  // year, month, day of week, day, hour, minute, second, ms
  };
  const Case cases[] = {
      {1694318400900, {2023, 9, 0, 10, 12, 0, 0, 900}},
      {0, {1970, 1, 4, 1, 8, 0, 0, 0}},
      {-1, {1970, 1, 4, 1, 7, 59, 59, 999}},
      {2208988800000, {2040, 1, 0, 1, 8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    const SystemTime t = LocalTimeOfTimestamp(c.timestamp);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
    // And back, for present-day counts (13 digits): the clock at that moment
    // reads the same count.
    if (c.timestamp >= 1'000'000'000'000) {
      EXPECT_EQ(TextToInt64(CurrentTimestampText(t)), c.timestamp);
    }
  }
}
