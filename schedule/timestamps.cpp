#include "schedule/timestamps.h"

Text TargetTimestampText(DateTimeValue moment) {
  return JoinText({RealToText(DateTimeDifference(moment, TimestampEpoch)), "000"});
}

Text CurrentTimestampText(LocalClock& clock) { return CurrentTimestampText(clock.GetLocalTime()); }

Text CurrentTimestampText(const SystemTime& now) {
  const Text msText = PadLeftZeros(IntToText(now.milliseconds), 3);
  const double seconds = DateTimeDifference(SystemTimeToDateTime(now), TimestampEpoch);
  Text text = JoinText({RealToText(seconds), msText});
  // Moments before 2001-09-09 have fewer than ten seconds digits; the
  // schedule compares the texts as numbers, so the padding goes on the right.
  while (TextLength(text) < 13) text.push_back('0');
  return text;
}

SystemTime LocalTimeOfTimestamp(int64_t msTimestamp) {
  // Whole seconds rounded down, so that the milliseconds are never negative.
  int64_t seconds = msTimestamp / 1000;
  int64_t milliseconds = msTimestamp % 1000;
  if (milliseconds < 0) {
    milliseconds += 1000;
    seconds -= 1;
  }
  const int64_t sinceMidnight1970 = seconds + 8 * 3600;
  int64_t days = sinceMidnight1970 / 86400;
  int64_t secondOfDay = sinceMidnight1970 % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    days -= 1;
  }
  SystemTime moment;
  const DateTimeValue value = 25569.0 + static_cast<double>(days) + static_cast<double>(secondOfDay) / 86400.0;
  if (DateTimeToSystemTime(value, moment)) moment.milliseconds = static_cast<uint16_t>(milliseconds);
  return moment;
}

Text PadLeftZeros(std::string_view text, int32_t width) {
  // 64-bit so that a very negative width cannot overflow.
  const int64_t count = int64_t{width} - TextLength(text);
  if (count <= 0) return Text(text);
  return JoinText({RepeatText(static_cast<int32_t>(count), "0"), text});
}
