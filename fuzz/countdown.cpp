// The countdown text for any number of seconds: the four numbers add up to
// it, share its sign and stay within their units.
//
// Input: the seconds (4 bytes).
#include <cstdlib>

#include "convert/text.h"
#include "fuzz/fuzz_support.h"
#include "schedule/countdown.h"

namespace {

// A number as IntToText writes it, taken from the front of t and followed by
// the given unit; false when either is missing.
bool TakePart(std::string_view& t, std::string_view unit, int64_t& part) {
  size_t end = t.empty() || t[0] != '-' ? 0 : 1;
  while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
  const std::string_view number = t.substr(0, end);
  if (number.empty() || number == "-" || t.compare(end, unit.size(), unit) != 0) return false;
  part = TextToInt64(number);
  if (IntToText(static_cast<int32_t>(part)) != number) return false;  // no padding, no "-0"
  t.remove_prefix(end + unit.size());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const auto seconds = input.Take<int32_t>();
  const Text text = CountdownText(seconds);

  // GBK: 天, 小时, 分, 秒.
  std::string_view rest = text;
  int64_t days = 0, hours = 0, minutes = 0, secs = 0;
  FUZZ_CHECK(TakePart(rest, "\xCC\xEC", days));
  FUZZ_CHECK(TakePart(rest, "\xD0\xA1\xCA\xB1", hours));
  FUZZ_CHECK(TakePart(rest, "\xB7\xD6", minutes));
  FUZZ_CHECK(TakePart(rest, "\xC3\xEB", secs));
  FUZZ_CHECK(rest.empty());

  FUZZ_CHECK(days * 86400 + hours * 3600 + minutes * 60 + secs == seconds);
  FUZZ_CHECK(std::llabs(hours) < 24 && std::llabs(minutes) < 60 && std::llabs(secs) < 60);
  for (int64_t part : {days, hours, minutes, secs}) {
    FUZZ_CHECK(part == 0 || (part < 0) == (seconds < 0));
  }
  return 0;
}
