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

// Day number of a Gregorian date (1899-12-30 is 0) and the value of a
// date-time; no range check.
int32_t DayNumber(int year, int month, int day);
DateTimeValue MakeDateTimeValue(int year, int month, int day, int hour, int minute, int second);

// The fields of a value, rounded to the nearest second; false outside
// [EarliestDateTimeValue, LatestDateTimeValue + one day) or for NaN.
bool DateTimeToSystemTime(DateTimeValue value, SystemTime& out);

// Portable formatter for the pictures the program uses: yyyy, yy, M, MM, d,
// dd (date) and H, HH, h, hh, m, mm, s, ss, tt (time); other bytes copied, text
// in single quotes literal. The empty text when the value has no fields.
Text DateTimeToLocaleText(DateTimeValue value, std::string_view datePicture,
                          std::string_view timePicture, bool force24Hour, uint32_t locale);

// Reads year/month/day hour:minute:second with the separators "/-:." (and
// the Chinese unit characters), an optional final "秒"; anything it does not
// accept gives EarliestDateTimeValue.
DateTimeValue TextToDateTime(std::string_view text);

// Whole seconds from second to first, positive when first is later, as a
// 64-bit count held in a double.
double DateTimeDifference(DateTimeValue first, DateTimeValue second);

// The current local date-time, cut to the whole second.
DateTimeValue NowDateTime(LocalClock& clock);
DateTimeValue SystemTimeToDateTime(const SystemTime& t);
