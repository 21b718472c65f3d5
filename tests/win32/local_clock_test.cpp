// The local time read in the last stretch's spin: cheap, but never an hour
// off across a daylight-saving switch.
#include "platform/win32/local_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "system_calls_fixture.h"

namespace {

constexpr int64_t kTicksPerMs = 10'000;
constexpr int64_t kTicksPerHour = 3'600'000 * kTicksPerMs;

// A stand-in clock and zone: UTC+8 before the switch, UTC+9 from it on.
int64_t clockTicks = 0;
int64_t switchTicks = 0;
int conversions = 0;

int64_t TicksOf(const SYSTEMTIME& time) {
  FILETIME file{};
  EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
  return static_cast<int64_t>((static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

SYSTEMTIME SystemTimeOf(int64_t ticks) {
  const FILETIME file{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  SYSTEMTIME time{};
  EXPECT_TRUE(FileTimeToSystemTime(&file, &time));
  return time;
}

void WINAPI StandInClock(FILETIME* now) {
  now->dwLowDateTime = static_cast<DWORD>(clockTicks);
  now->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(clockTicks) >> 32);
}

BOOL WINAPI StandInZone(const TIME_ZONE_INFORMATION*, const SYSTEMTIME* utc, SYSTEMTIME* local) {
  ++conversions;
  const int64_t ticks = TicksOf(*utc);
  *local = SystemTimeOf(ticks + (ticks < switchTicks ? 8 : 9) * kTicksPerHour);
  return TRUE;
}

// 2026-03-29 00:00:00 UTC, in ticks.
int64_t Day() {
  SYSTEMTIME day{};
  day.wYear = 2026;
  day.wMonth = 3;
  day.wDay = 29;
  return TicksOf(day);
}

TEST(Win32LocalClock, ReadingsAcrossAZoneSwitchTakeTheOffsetOfTheirOwnInstant) {
  RestoreSystemCalls restore;
  SystemCalls().getSystemTimePreciseAsFileTime = &StandInClock;
  SystemCalls().systemTimeToTzSpecificLocalTime = &StandInZone;
  struct Case {
    const char* what;
    int64_t switchMs;              // after the day's start
    int64_t readingsMs[3];         // in order, after the day's start
  };
  // Each case on a day of its own, so that no offset kept by one reaches
  // into the next.
  const Case cases[] = {
      {"switch half a second after a reading", 2'000'000, {1'999'500, 1'999'900, 2'000'100}},
      {"switch at .999 of a second", 3'000'999, {3'000'000, 3'000'998, 3'000'999}},
      {"readings a second apart, the switch between", 4'000'000, {3'998'800, 3'999'900, 4'000'000}},
  };
  int64_t day = Day();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    day += 24 * kTicksPerHour;
    switchTicks = day + c.switchMs * kTicksPerMs;
    for (int64_t ms : c.readingsMs) {
      clockTicks = day + ms * kTicksPerMs;
      SYSTEMTIME local{};
      ASSERT_TRUE(ReadPreciseLocalTime(local));
      const int64_t expected = clockTicks + (clockTicks < switchTicks ? 8 : 9) * kTicksPerHour;
      EXPECT_EQ(TicksOf(local), expected) << "reading at " << ms << " ms";
    }
  }
}

TEST(Win32LocalClock, WithinAQuietSecondTheZoneIsNotAskedAgain) {
  RestoreSystemCalls restore;
  SystemCalls().getSystemTimePreciseAsFileTime = &StandInClock;
  SystemCalls().systemTimeToTzSpecificLocalTime = &StandInZone;
  const int64_t start = Day() + 10 * 24 * kTicksPerHour;
  switchTicks = start + 24 * kTicksPerHour;
  conversions = 0;
  for (int64_t us = 0; us < 3000; us += 5) {
    clockTicks = start + us * 10;
    SYSTEMTIME local{};
    ASSERT_TRUE(ReadPreciseLocalTime(local));
    // SYSTEMTIME holds whole milliseconds.
    EXPECT_EQ(TicksOf(local), (clockTicks + 8 * kTicksPerHour) / kTicksPerMs * kTicksPerMs);
  }
  EXPECT_LE(conversions, 2) << "the spin's reads converted to the zone one by one";
}

BOOL WINAPI FailingZone(const TIME_ZONE_INFORMATION*, const SYSTEMTIME*, SYSTEMTIME*) { return FALSE; }

TEST(Win32LocalClock, AZoneThatCannotBeConvertedToGivesNoReading) {
  RestoreSystemCalls restore;
  SystemCalls().getSystemTimePreciseAsFileTime = &StandInClock;
  SystemCalls().systemTimeToTzSpecificLocalTime = &FailingZone;
  clockTicks = Day() + 20 * 24 * kTicksPerHour;
  SYSTEMTIME local{};
  EXPECT_FALSE(ReadPreciseLocalTime(local));
}

}  // namespace
