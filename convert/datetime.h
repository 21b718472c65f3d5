// Local wall-clock date-times as OLE automation dates.
//
// A DateTimeValue is days since 1899-12-30 00:00:00 with the time of day as
// the fraction; below zero the fraction is subtracted (1899-12-29 06:00 is
// -1.25). Values are local wall time and never converted between zones.
#pragma once

#include <cstdint>
#include <string_view>

#include "convert/text.h"

using DateTimeValue = double;

inline constexpr DateTimeValue EarliestDateTimeValue = -657434.0;  // 0100-01-01 00:00:00
inline constexpr DateTimeValue LatestDateTimeValue = 2958465.0;    // 9999-12-31 00:00:00
// 1970-01-01 08:00:00, the epoch of the millisecond timestamps.
inline constexpr DateTimeValue TimestampEpoch = 25569.0 + 28800.0 / 86400.0;

// The platform's clock record: year, month 1-12, day of week, day, hour,
// minute, second, milliseconds.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// Where the current local time comes from: the desktop bindings read the
// system clock, the tests supply a fixed or virtual one.
class LocalClock {
 public:
  LocalClock() = default;
  LocalClock(const LocalClock&) = delete;
  LocalClock& operator=(const LocalClock&) = delete;
  virtual ~LocalClock() = default;

  // The local wall clock, with milliseconds.
  virtual SystemTime GetLocalTime() = 0;
};

// a / b rounded toward minus infinity (b nonzero), for moments before an epoch.
int64_t FloorDivide(int64_t a, int64_t b);

// Day number of a Gregorian date (1899-12-30 is 0) and the value of a
// date-time; no range check, and months outside 1..12 roll over into the
// neighbouring years.
int32_t DayNumber(int year, int month, int day);
DateTimeValue MakeDateTimeValue(int year, int month, int day, int hour, int minute, int second);

// The fields of a value, rounded to the nearest second (milliseconds 0);
// false for NaN and for values whose date, once rounded, lies outside
// 0100-01-01 .. 9999-12-31 (on either side of zero the whole day counts, so
// -657434.5 is 0100-01-01 12:00:00).
bool DateTimeToSystemTime(DateTimeValue value, SystemTime& out);

// Portable formatter for the pictures the program uses: y, yy, yyyy, M, MM, d,
// dd (date) and H, HH, h, hh, m, mm, s, ss, t, tt (time, markers AM/PM); a
// longer run of a letter takes its longest form; other characters (GBK ones
// whole) are copied, text in single quotes literal, '' is one quote. The
// locale is not consulted. The empty text when the value has no fields.
Text DateTimeToLocaleText(DateTimeValue value, std::string_view datePicture,
                          std::string_view timePicture, bool force24Hour, uint32_t locale);

// Reads year/month/day hour:minute:second with the separators "/-:." (and
// the Chinese unit characters), an optional final "秒"; anything it does not
// accept gives EarliestDateTimeValue.
DateTimeValue TextToDateTime(std::string_view text);

// Whole seconds from second to first, positive when first is later, as a
// 64-bit count held in a double. Both values are first limited to the range
// (NaN counts as the earliest). When first is earlier the count comes out one
// nearer to zero than the true difference (-1 s gives 0, -2 s gives -1).
double DateTimeDifference(DateTimeValue first, DateTimeValue second);

// The current local date-time, cut to the whole second.
DateTimeValue NowDateTime(LocalClock& clock);
DateTimeValue SystemTimeToDateTime(const SystemTime& t);
