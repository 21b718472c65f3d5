#include "schedule/countdown.h"

namespace {

// Every part is well inside int32 for an int32 input; the low 32 bits are
// taken through uint32 so that no conversion can be undefined.
int32_t Low32(double value) {
  return static_cast<int32_t>(static_cast<uint32_t>(TruncateToInt64(value)));
}

}  // namespace

Text CountdownText(int32_t seconds) {
  const double s = seconds;
  const int32_t parts[4] = {
      Low32(s / 86400.0),
      Low32(RealModulo(s, {86400.0}) / 3600.0),
      Low32(RealModulo(s, {86400.0, 3600.0}) / 60.0),
      Low32(RealModulo(s, {86400.0, 3600.0, 60.0})),
  };
  static constexpr const char* kLetters[4] = {"d", "h", "m", "s"};
  Text text = "d天h小时m分s秒";
  // The inserted numbers hold only digits and "-", so they never bring a
  // letter of their own for a later search to find.
  for (int k = 0; k < 4; ++k) {
    text = ReplaceTextAt(text, FindTextReverse(text, kLetters[k]), 1, IntToText(parts[k]));
  }
  return text;
}
