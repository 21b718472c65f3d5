// The clock offset from one request and its reply: the four timestamps in
// microseconds since 1970 UTC, T1 and T4 read from the local clock when the
// request left and the reply came, T2 and T3 the server's receive and
// transmit times.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// A reply that took longer than this there and back says little about the
// offset; it counts as no answer.
inline constexpr int64_t kMaxRoundTripMicroseconds = 1000000;

// An offset larger than this either way is not believed and not applied.
// SNTP replies carry no proof of origin, and a router without a real-time
// clock can claim to be synchronised: the server may be the one that is
// wrong. A PC that keeps its time is off by seconds, one left alone for
// months by minutes; a clock hours off shows on the desktop and is the
// user's to set. 1000 s is also the reference NTP daemon's panic threshold,
// beyond which it will not set the clock without the operator.
inline constexpr int64_t kMaxPlausibleOffsetMicroseconds = int64_t{1000} * 1000000;

struct OffsetSample {
  // What to add to the local clock to read the server's: positive when the
  // local clock is behind.
  int64_t offsetMicroseconds = 0;
  // Time on the wire there and back; the offset is right to within half of it.
  int64_t roundTripMicroseconds = 0;
  bool operator==(const OffsetSample&) const = default;
};

// offset = ((T2 - T1) + (T3 - T4)) / 2, round trip = (T4 - T1) - (T3 - T2).
// Nothing when the round trip is negative (the server claims to have held the
// request longer than it was away) or above kMaxRoundTripMicroseconds.
std::optional<OffsetSample> OffsetFromExchange(int64_t t1, int64_t t2, int64_t t3, int64_t t4);

// The sample with the lowest round trip (the earliest of equals); nothing for
// none.
std::optional<OffsetSample> BestSample(std::span<const OffsetSample> samples);

// Whether the offset is within kMaxPlausibleOffsetMicroseconds either way.
bool PlausibleOffset(const OffsetSample& sample);

// The least the offset can be whatever the two ways of the round trip took
// (T3 - T4: the reply cannot have arrived before it was sent), to the
// microsecond or 1 us below.
int64_t LowestOffsetMicroseconds(const OffsetSample& sample);

// The offset in whole milliseconds, rounded down: a local reading corrected
// by it is never ahead of the server's clock.
int64_t CorrectionMilliseconds(int64_t offsetMicroseconds);

// What the schedule adds to the local clock after a measurement: the lowest
// offset the exchange allows, rounded down, so the firing is never before
// the server's moment however unequal the two ways were; 0 (the local clock)
// without a sample or with an implausible one.
int64_t FiringCorrectionMilliseconds(const std::optional<OffsetSample>& sample);
