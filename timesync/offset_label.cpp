#include "timesync/offset_label.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Seconds with three decimals from whole milliseconds, sign first.
std::string SecondsText(int64_t ms, bool withSign) {
  char buffer[48];
  const uint64_t magnitude = ms < 0 ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  std::snprintf(buffer, sizeof buffer, "%s%llu.%03llu", withSign ? (ms < 0 ? "-" : "+") : "",
                static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned long long>(magnitude % 1000));
  return buffer;
}

// The offset to the nearest millisecond, halves away from zero.
int64_t RoundedMs(int64_t us) { return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000); }

// Half the round trip, rounded up: the label never claims more precision
// than the exchange had.
int64_t UncertaintyMs(const OffsetSample& sample) { return (sample.roundTripMicroseconds / 2 + 999) / 1000; }

// The limit in whole seconds, as the texts give it.
std::string LimitText() { return std::to_string(kMaxPlausibleOffsetMicroseconds / 1000000); }

}  // namespace

std::string OffsetReportLine(const std::optional<OffsetSample>& sample, std::string_view host) {
  if (!sample) return "clickreplay: no answer from time server " + std::string(host) + ", using the local clock\n";
  if (!PlausibleOffset(*sample)) {
    return "clickreplay: clock offset " + SecondsText(RoundedMs(sample->offsetMicroseconds), true) + " s (" +
           std::string(host) + ") beyond " + LimitText() + " s, not applied: using the local clock\n";
  }
  return "clickreplay: clock offset " + SecondsText(RoundedMs(sample->offsetMicroseconds), true) + " s +/-" +
         SecondsText(UncertaintyMs(*sample), false) + " (" + std::string(host) + ")\n";
}

Text OffsetLabelText(const std::optional<OffsetSample>& sample, std::string_view host) {
  if (!sample) return "时间服务器无响应，使用本机时钟";
  if (!PlausibleOffset(*sample)) {
    return JoinText({"时钟偏差 ", SecondsText(RoundedMs(sample->offsetMicroseconds), true), " 秒 超过", LimitText(),
                     "秒，使用本机时钟（", host, "）"});
  }
  return JoinText({"时钟偏差 ", SecondsText(RoundedMs(sample->offsetMicroseconds), true), " 秒 ±",
                   SecondsText(UncertaintyMs(*sample), false), "（", host, "）"});
}
