#include "convert/datetime.h"

#include <array>
#include <cmath>

#include <gtest/gtest.h>

namespace {

class FixedClock : public LocalClock {
 public:
  explicit FixedClock(SystemTime now) : now_(now) {}
  SystemTime GetLocalTime() override { return now_; }

 private:
  SystemTime now_;
};

constexpr DateTimeValue k20230910At120001 = 45179.0 + 43201.0 / 86400.0;

TEST(DayNumber, CountsDaysFromTheEndOf1899) {
  struct Case {
    int year, month, day;
    int32_t expected;
  } cases[] = {
      {1899, 12, 30, 0},      {1899, 12, 29, -1},    {1970, 1, 1, 25569},
      {1900, 2, 28, 60},      {1900, 3, 1, 61},      {2000, 3, 1, 36586},
      {2023, 9, 10, 45179},   {2024, 2, 29, 45351},  {2040, 1, 1, 51136},
      {100, 1, 1, -657434},   {9999, 12, 31, 2958465},
      {2023, 13, 1, 45292},   // a month past December is January of the next year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.year, c.month, c.day), c.expected) << c.year << '-' << c.month << '-' << c.day;
  }
}

TEST(MakeDateTimeValue, SubtractsTheFractionBelowZero) {
  EXPECT_EQ(MakeDateTimeValue(1899, 12, 29, 6, 0, 0), -1.25);
  EXPECT_EQ(MakeDateTimeValue(1970, 1, 1, 8, 0, 0), TimestampEpoch);
  EXPECT_EQ(MakeDateTimeValue(2023, 9, 10, 12, 0, 1), k20230910At120001);
  EXPECT_EQ(MakeDateTimeValue(100, 1, 1, 0, 0, 0), EarliestDateTimeValue);
}

TEST(DateTimeToSystemTime, RoundsToTheSecondWithinTheRange) {
  struct Case {
    DateTimeValue value;
    bool ok;
    SystemTime expected;  // year, month, day of week, day, hour, minute, second
  } cases[] = {
      {k20230910At120001, true, {2023, 9, 0, 10, 12, 0, 1, 0}},
      {45179.0 + 1.0 / 86400.0, true, {2023, 9, 0, 10, 0, 0, 1, 0}},
      {45179.0 - 1e-9, true, {2023, 9, 0, 10, 0, 0, 0, 0}},  // rounds up into the next day
      {-1.25, true, {1899, 12, 5, 29, 6, 0, 0, 0}},
      {-1.0 - (86400.0 - 0.1) / 86400.0, true, {1899, 12, 6, 30, 0, 0, 0, 0}},
      {-0.5, true, {1899, 12, 6, 30, 12, 0, 0, 0}},
      {EarliestDateTimeValue, true, {100, 1, 5, 1, 0, 0, 0, 0}},
      {EarliestDateTimeValue - 0.5, true, {100, 1, 5, 1, 12, 0, 0, 0}},
      {LatestDateTimeValue + 86399.0 / 86400.0, true, {9999, 12, 5, 31, 23, 59, 59, 0}},
      {LatestDateTimeValue + 1.0 - 1e-7, false, {}},  // rounds into the year 10000
      {LatestDateTimeValue + 1.0, false, {}},
      {EarliestDateTimeValue - 1.0, false, {}},
      {std::nan(""), false, {}},
  };
  for (const Case& c : cases) {
    SystemTime t;
    ASSERT_EQ(DateTimeToSystemTime(c.value, t), c.ok) << c.value;
    if (!c.ok) continue;
    const SystemTime& e = c.expected;
    EXPECT_EQ((std::array{t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds}),
              (std::array{e.year, e.month, e.dayOfWeek, e.day, e.hour, e.minute, e.second, e.milliseconds}))
        << c.value;
  }
}

TEST(DateTimeToLocaleText, WritesThePictures) {
  const DateTimeValue jan5 = MakeDateTimeValue(2024, 1, 5, 8, 3, 9);
  const DateTimeValue midnight = MakeDateTimeValue(2024, 1, 5, 0, 5, 0);
  const DateTimeValue year100 = MakeDateTimeValue(100, 3, 4, 13, 0, 0);
  struct Case {
    DateTimeValue value;
    const char* date;
    const char* time;
    bool force24Hour;
    const char* expected;
  } cases[] = {
      {k20230910At120001, "yyyy/M/d ", "HH:mm:ss", false, "2023/9/10 12:00:01"},
      {jan5, "yyyy/M/d ", "HH:mm:ss", false, "2024/1/5 08:03:09"},
      {jan5, "yy-MM-dd", " H:m:s", false, "24-01-05 8:3:9"},
      {jan5, "y", "", false, "24"},
      {year100, "yyyy", " h tt", false, "0100 1 PM"},
      {year100, "", "hh t", true, "13 P"},
      {midnight, "", "h:mm tt", false, "12:05 AM"},
      {jan5, "yyyy年M月d日", "H时", false, "2024年1月5日8时"},
      {jan5, "'d' d ''", "'mm' mm", false, "d 5 '" "mm 03"},
      {jan5, "\x81" "d", "\x81" "m", false, "\x81" "d\x81" "m"},  // GBK characters whose second byte is a letter
      {jan5, "Hms", "yMd", false, "Hmsy" "Md"},  // each part reads only its own letters
      {jan5, "d\xA3", "", false, "5\xA3"},
      {LatestDateTimeValue + 1.0, "yyyy", "HH", false, ""},
      {std::nan(""), "yyyy", "HH", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeToLocaleText(c.value, c.date, c.time, c.force24Hour, 0), c.expected)
        << c.date << c.time;
  }
}

TEST(TextToDateTime, AcceptsTheSixFieldForms) {
  struct Case {
    const char* text;
    DateTimeValue expected;
  } cases[] = {
      {"1970-01-01 08:00:00", TimestampEpoch},
      {"2023/9/10 12:00:01", k20230910At120001},
      {"2023年9月10日12时0分1秒", k20230910At120001},
      {"2023/9/10 12:00:01秒 and the rest", k20230910At120001},
      {"２０２３／９／１０　１２：００：０１", k20230910At120001},
      {"2023.9.10.12.0.1", k20230910At120001},
      {"2023/9/10", 45179.0},
      {"２０２３／９／１０", 45179.0},
      {"2023/9/10 12", 45179.5},
      {"2023/9/1012", 45179.5},  // the day takes two digits, the hour the rest
      {"2024/2/29", 45351.0},
      {"100/1/1", EarliestDateTimeValue},
      {"9999/12/31 23:59:59", LatestDateTimeValue + 86399.0 / 86400.0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToDateTime(c.text), c.expected) << c.text;
}

TEST(TextToDateTime, RejectsWithTheEarliestValue) {
  const char* rejected[] = {
      "",
      " 2023/9/10",
      "23/9/10",
      "2023/2/29",
      "1900/2/29",
      "2023/9/31",
      "2023/13/1",
      "2023/0/1",
      "2023/9/0",
      "2023/9/10 24:00:00",
      "2023/9/10 12:60:00",
      "2023/9/10 12:00:60",
      "2023/9/10 12:00:01 ",
      "2023/9/10 12:00:01 PM",
      "2023/9/10 12:00:001",
      "2023/9/10 12:00:01\xC3",  // half of the character that ends the seconds
      "2023/9/10T12:00:01",
  };
  for (const char* text : rejected) EXPECT_EQ(TextToDateTime(text), EarliestDateTimeValue) << text;
}

TEST(DateTimeDifference, WholeSecondsInSixtyFourBits) {
  struct Case {
    DateTimeValue first;
    DateTimeValue second;
    double expected;
  } cases[] = {
      {k20230910At120001, TimestampEpoch, 1694318401},
      {TimestampEpoch, TimestampEpoch, 0},
      {MakeDateTimeValue(1970, 1, 1, 7, 59, 59), TimestampEpoch, 0},  // one nearer to zero below
      {MakeDateTimeValue(1970, 1, 1, 7, 59, 58), TimestampEpoch, -1},
      {MakeDateTimeValue(2038, 1, 19, 11, 14, 7), TimestampEpoch, 2147483647},
      {MakeDateTimeValue(2038, 1, 19, 11, 14, 8), TimestampEpoch, 2147483648.0},
      {MakeDateTimeValue(2040, 1, 1, 8, 0, 0), TimestampEpoch, 2208988800.0},
      {LatestDateTimeValue, EarliestDateTimeValue, (2958465.0 + 657434.0) * 86400.0},
      {-1.25, -1.0, 21600},  // 06:00 and 00:00 of 1899-12-29
      {0.25, -1.25, 86400},
      {1e9, LatestDateTimeValue, 0},
      {-1e9, EarliestDateTimeValue, 0},
      {std::nan(""), EarliestDateTimeValue, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeDifference(c.first, c.second), c.expected) << c.first << " - " << c.second;
  }
}

TEST(DateTimeToLocaleText, RoundTripsThroughTextToDateTime) {
  // What the schedule does on every tick with the picker's value.
  const DateTimeValue values[] = {k20230910At120001, MakeDateTimeValue(2024, 2, 29, 23, 59, 59),
                                  MakeDateTimeValue(100, 1, 1, 0, 0, 1), TimestampEpoch};
  for (DateTimeValue v : values) {
    EXPECT_EQ(TextToDateTime(DateTimeToLocaleText(v, "yyyy/M/d ", "HH:mm:ss", false, 0)), v) << v;
  }
}

TEST(NowDateTime, DropsTheMilliseconds) {
  FixedClock clock({2023, 9, 0, 10, 12, 0, 0, 999});
  EXPECT_EQ(NowDateTime(clock), MakeDateTimeValue(2023, 9, 10, 12, 0, 0));
  EXPECT_EQ(SystemTimeToDateTime({1899, 12, 5, 29, 6, 0, 0, 500}), -1.25);
}

}  // namespace
