// The text of the clock-offset label.
#pragma once

#include <optional>
#include <string_view>

#include "convert/text.h"
#include "timesync/clock_offset.h"

// "时钟偏差 +0.312 秒 ±0.004（HOST）": the offset rounded to the nearest
// millisecond, + when the local clock is behind the server; the uncertainty
// (half the round trip) rounded up. Without a sample: "时间服务器无响应，使用本机时钟".
// An offset beyond the plausible (not applied):
// "时钟偏差 +86400.000 秒 超过1000秒，使用本机时钟（HOST）".
Text OffsetLabelText(const std::optional<OffsetSample>& sample, std::string_view host);

// The same in one line of plain English for the program's diagnostic output:
// "clickreplay: clock offset +0.312 s +/-0.004 (HOST)" or
// "clickreplay: no answer from time server HOST, using the local clock" or
// "clickreplay: clock offset +86400.000 s (HOST) beyond 1000 s, not applied: using the local clock".
std::string OffsetReportLine(const std::optional<OffsetSample>& sample, std::string_view host);
