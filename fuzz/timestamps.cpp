// Millisecond timestamp texts for any moment and any clock record, and the
// zero padding for any width.
//
// Input: a moment (8 bytes, any double), a clock record (eight 16-bit
// fields), a width (4 bytes).
#include <cmath>

#include "convert/datetime.h"
#include "fuzz/fuzz_support.h"
#include "schedule/timestamps.h"

namespace {

// An optional "-" and then digits only.
bool IsDecimal(std::string_view t) {
  if (!t.empty() && t[0] == '-') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsValidRecord(const SystemTime& t) {
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  return t.year >= 100 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= kDays[t.month - 1] - (t.month == 2 && !leap ? 1 : 0) && t.hour < 24 &&
         t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

void CheckTarget(DateTimeValue moment) {
  const Text text = TargetTimestampText(moment);
  const double seconds = DateTimeDifference(moment, TimestampEpoch);
  FUZZ_CHECK(seconds == std::trunc(seconds));
  // Every moment is limited to the years 100 to 9999 first.
  FUZZ_CHECK(std::fabs(seconds) < 400000000000.0);
  FUZZ_CHECK(IsDecimal(text));
  FUZZ_CHECK(text.size() >= 4 && text.compare(text.size() - 3, 3, "000") == 0);
  FUZZ_CHECK(TextToInt64(text) == static_cast<int64_t>(seconds) * 1000);
}

void CheckCurrent(const SystemTime& now) {
  const Text text = CurrentTimestampText(now);
  FUZZ_CHECK(IsDecimal(text));
  FUZZ_CHECK(text.size() >= 13);
  if (!IsValidRecord(now)) return;
  const double seconds = DateTimeDifference(SystemTimeToDateTime(now), TimestampEpoch);
  // From 2001-09-09 09:46:40 on the seconds have ten digits or more and the
  // text needs no padding: it is the count of milliseconds.
  if (seconds >= 1e9) FUZZ_CHECK(TextToInt64(text) == static_cast<int64_t>(seconds) * 1000 + now.milliseconds);
}

void CheckPad(int32_t value, int32_t width) {
  if (width > 4096) return;  // wider only makes the text longer
  const Text digits = IntToText(value);
  const Text padded = PadLeftZeros(digits, width);
  const size_t expected = width > 0 && static_cast<size_t>(width) > digits.size() ? static_cast<size_t>(width)
                                                                                  : digits.size();
  FUZZ_CHECK(padded.size() == expected);
  FUZZ_CHECK(padded.compare(padded.size() - digits.size(), digits.size(), digits) == 0);
  FUZZ_CHECK(padded.find_first_not_of('0') >= padded.size() - digits.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const auto moment = input.Take<double>();
  const auto now = input.Take<SystemTime>();
  const auto width = input.Take<int32_t>();
  CheckTarget(moment);
  CheckCurrent(now);
  CheckPad(static_cast<int32_t>(now.milliseconds) - 32768, width);
  return 0;
}
