// NTP timestamps (seconds since 1900-01-01 00:00 UTC in the high 32 bits, a
// binary fraction of a second in the low 32) and the system's UTC clock in
// microseconds since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>

// Seconds from 1900-01-01 to 1970-01-01.
inline constexpr int64_t kNtpToUnixSeconds = 2208988800;

// The 64-bit timestamp of a moment. The seconds wrap every 2^32 s (the next
// roll-over is 2036-02-07 06:28:16 UTC); the fraction is rounded down.
uint64_t NtpFromUnixMicroseconds(int64_t unixMicroseconds);

// The moment of a timestamp. A timestamp names one moment in each 136-year
// era; the one read is the moment nearest to `near` (the local clock), so a
// reply is read right on either side of a roll-over as long as the local
// clock is within 68 years of the truth. The fraction is read to the
// nearest microsecond.
int64_t UnixMicrosecondsFromNtp(uint64_t ntp, int64_t nearUnixMicroseconds);
