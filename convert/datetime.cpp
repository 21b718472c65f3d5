#include "convert/datetime.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kEarliestDay = -657434;  // 0100-01-01
constexpr int64_t kLatestDay = 2958465;    // 9999-12-31
constexpr int64_t kDayOf1970 = 25569;      // 1970-01-01

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Inverse of DayNumber, by way of days since 1970-01-01 in the proleptic
// Gregorian calendar, counted in 400-year eras of 146097 days.
void CivilFromDayNumber(int64_t dayNumber, int64_t& year, int& month, int& day) {
  const int64_t z = dayNumber - kDayOf1970 + 719468;  // days since 0000-03-01
  const int64_t era = FloorDivide(z, 146097);
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// Below zero the fraction is subtracted, so values there do not run with
// time; folding them onto a continuous line makes differences meaningful.
double OnContinuousLine(double value) {
  if (std::isnan(value)) value = EarliestDateTimeValue;
  value = std::clamp(value, EarliestDateTimeValue, LatestDateTimeValue);
  return value >= 0 ? value : 2 * std::ceil(value) - value;
}

}  // namespace

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

int32_t DayNumber(int year, int month, int day) {
  static constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  // Months outside 1..12 roll into neighbouring years rather than indexing
  // past the table.
  int64_t y = int64_t{year} + FloorDivide(int64_t{month} - 1, 12);
  const int64_t m = int64_t{month} - 1 - FloorDivide(int64_t{month} - 1, 12) * 12;  // 0..11
  int64_t days = y * 365 + FloorDivide(y, 4) - FloorDivide(y, 100) + FloorDivide(y, 400) +
                 kDaysBeforeMonth[m] + day;
  if (IsLeapYear(y) && m < 2) days -= 1;
  return static_cast<int32_t>(days - 693959);
}

DateTimeValue MakeDateTimeValue(int year, int month, int day, int hour, int minute, int second) {
  const double dayNumber = DayNumber(year, month, day);
  const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  return dayNumber >= 0 ? dayNumber + fraction : dayNumber - fraction;
}

bool DateTimeToSystemTime(DateTimeValue value, SystemTime& out) {
  // Whole days from 0100-01-01 to 9999-12-31 on both sides of zero; the NaN
  // test is folded into the comparison.
  if (!(value > EarliestDateTimeValue - 1.0 && value < LatestDateTimeValue + 1.0)) return false;
  const double whole = std::trunc(value);
  int64_t dayNumber = static_cast<int64_t>(whole);
  // Rounded, because a time of day such as 12:00:01 has no exact binary
  // fraction and truncating would often land one second early.
  int64_t seconds = std::llround(std::fabs(value - whole) * 86400.0);
  if (seconds >= 86400) {
    dayNumber += 1;
    seconds = 0;
  }
  if (dayNumber < kEarliestDay || dayNumber > kLatestDay) return false;

  int64_t year = 0;
  int month = 0;
  int day = 0;
  CivilFromDayNumber(dayNumber, year, month, day);
  out.year = static_cast<uint16_t>(year);
  out.month = static_cast<uint16_t>(month);
  out.dayOfWeek = static_cast<uint16_t>(((dayNumber + 6) % 7 + 7) % 7);  // 1899-12-30 was a Saturday
  out.day = static_cast<uint16_t>(day);
  out.hour = static_cast<uint16_t>(seconds / 3600);
  out.minute = static_cast<uint16_t>(seconds / 60 % 60);
  out.second = static_cast<uint16_t>(seconds % 60);
  out.milliseconds = 0;
  return true;
}

double DateTimeDifference(DateTimeValue first, DateTimeValue second) {
  const double days = OnContinuousLine(first) - OnContinuousLine(second);
  // The few microseconds added before truncating absorb the representation
  // error of whole-second values that lie after the second argument (before
  // it, they pull the count one nearer to zero). The whole range of values
  // fits a 64-bit count, and a double holds every such count exactly.
  return static_cast<double>(TruncateToInt64(days * 86400.0 + 1.0 / 172800.0));
}

DateTimeValue SystemTimeToDateTime(const SystemTime& t) {
  return MakeDateTimeValue(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

DateTimeValue NowDateTime(LocalClock& clock) { return SystemTimeToDateTime(clock.GetLocalTime()); }
