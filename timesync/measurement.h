// One measurement of the local clock against a time server: up to eight
// request and reply exchanges, the one with the lowest round trip kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "timesync/clock_offset.h"
#include "timesync/time_server.h"
#include "timesync/transport.h"

inline constexpr int kExchangesPerMeasurement = 8;
// A reply later than this would be rejected for its round trip anyway.
inline constexpr int32_t kReplyWaitMs = 1000;

struct Measurement {
  // The best valid exchange; nothing when no reply was usable.
  std::optional<OffsetSample> best;
  // The server sent a kiss-o'-death that says not to ask it again.
  bool stopAsking = false;
  // Exchanges tried, and replies that were read but rejected.
  int exchanges = 0;
  int rejectedReplies = 0;
};

// The measurement ends early at the first exchange without a valid reply (no
// reply in time, a socket error or a rejected reply): a server that fails
// once is not asked again in the same burst. Until one address has answered,
// though, no answer moves the exchanges left on to the name's next address
// (pool names; dual-stack names on a network where IPv6 goes nowhere): each
// silent address costs one exchange, so the whole never takes longer than
// kExchangesPerMeasurement reply waits, as with one address. noise gives the low 20 bits of
// each request's transmit fraction (less than a quarter millisecond; the
// offset is computed from the exact local time kept here), so that a reply
// must echo bits that no one off the path can guess.
Measurement MeasureOffset(TimeServerTransport& transport, const TimeServer& server, uint32_t (*noise)());
