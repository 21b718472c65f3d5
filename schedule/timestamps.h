// Millisecond timestamps: counts since TimestampEpoch (local 1970-01-01
// 08:00:00), produced as decimal texts and compared as int64 by the schedule.
#pragma once

#include "convert/datetime.h"
#include "convert/text.h"

// The whole seconds from TimestampEpoch to moment, followed by "000".
Text TargetTimestampText(DateTimeValue moment);

// Seconds and milliseconds of ONE reading of the clock, the milliseconds as
// three digits, padded on the right with "0" to at least 13 characters.
// (Two separate readings could pair the milliseconds of one second with the
// next second and run a whole second ahead.)
Text CurrentTimestampText(LocalClock& clock);
Text CurrentTimestampText(const SystemTime& now);

// The local wall-clock moment of a millisecond timestamp.
SystemTime LocalTimeOfTimestamp(int64_t msTimestamp);

// "0" repeated (width - length) times, then the text; never shortens.
Text PadLeftZeros(std::string_view text, int32_t width);
