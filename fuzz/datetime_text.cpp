// Reading date-time texts, and writing values through pictures.
//
// Input: the whole input is read as a date-time text. Its first 8 bytes are
// also a value to write, and the rest gives a date picture (up to a NUL) and
// a time picture; the lowest bit of the first byte asks for 24 hours.
#include <cmath>

#include "convert/datetime.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kDatePicture = "yyyy/M/d ";
constexpr const char* kTimePicture = "HH:mm:ss";

// Seconds on a line that runs with time: below zero the fraction of a value
// counts backwards from its day.
double ContinuousSeconds(DateTimeValue v) {
  const double days = v >= 0 ? v : 2 * std::ceil(v) - v;
  return days * 86400.0;
}

void CheckRead(std::string_view text) {
  const DateTimeValue v = TextToDateTime(text);
  if (v == EarliestDateTimeValue) return;  // not accepted (or 0100-01-01 00:00:00 itself)
  // Below zero the time of day is subtracted, so 0100-01-01 runs below the
  // earliest value.
  FUZZ_CHECK(v > EarliestDateTimeValue - 1.0 && v < LatestDateTimeValue + 1.0);
  // What the schedule does on every tick: written and read again, the value
  // is the same.
  const Text written = DateTimeToLocaleText(v, kDatePicture, kTimePicture, false, 0);
  FUZZ_CHECK(!written.empty());
  FUZZ_CHECK(TextToDateTime(written) == v);
  SystemTime t;
  FUZZ_CHECK(DateTimeToSystemTime(v, t));
  FUZZ_CHECK(SystemTimeToDateTime(t) == v);
}

void CheckWrite(DateTimeValue v, std::string_view datePicture, std::string_view timePicture,
                bool force24Hour) {
  SystemTime t;
  const bool hasFields = DateTimeToSystemTime(v, t);
  const Text text = DateTimeToLocaleText(v, datePicture, timePicture, force24Hour, 0);
  if (!hasFields) {
    FUZZ_CHECK(text.empty());
    // Only NaN, whole days beyond the range, and the last half second of
    // 9999-12-31 (which rounds into the year 10000) have no fields.
    FUZZ_CHECK(std::isnan(v) || v <= EarliestDateTimeValue - 1.0 ||
               v >= LatestDateTimeValue + 86399.0 / 86400.0);
    return;
  }
  FUZZ_CHECK(t.year >= 100 && t.year <= 9999);
  FUZZ_CHECK(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
  FUZZ_CHECK(t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds == 0);
  FUZZ_CHECK(t.dayOfWeek < 7);
  // The fields are the value rounded to the nearest second.
  const DateTimeValue rounded = SystemTimeToDateTime(t);
  FUZZ_CHECK(std::fabs(ContinuousSeconds(rounded) - ContinuousSeconds(v)) <= 0.501);
  FUZZ_CHECK(TextToDateTime(DateTimeToLocaleText(v, kDatePicture, kTimePicture, false, 0)) == rounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  CheckRead(input.Rest());
  if (size >= sizeof(double)) {
    const auto value = input.Take<double>();
    const std::string_view datePicture = input.TakeText();
    const std::string_view timePicture = input.Rest();
    CheckWrite(value, datePicture, timePicture, (data[0] & 1) != 0);
  }
  return 0;
}
