// The 48-byte SNTP packet: the client's request and a check of the server's
// reply. Replies come from the network and are read as untrusted bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr std::size_t kSntpPacketSize = 48;
inline constexpr uint16_t kSntpDefaultPort = 123;

// Version 4, client mode, every other field zero but the transmit timestamp,
// which the server copies back as the origin timestamp of its reply.
std::array<uint8_t, kSntpPacketSize> MakeSntpRequest(uint64_t transmitTimestamp);

enum class ReplyVerdict {
  Valid,
  TooShort,           // fewer than 48 bytes
  NotServerMode,      // mode other than 4
  OriginMismatch,     // not the answer to our request (or a forged one)
  KissOfDeath,        // stratum 0: the server refuses; see kissCode
  Unsynchronised,     // leap indicator 3: the server's own clock is not set
  StratumOutOfRange,  // stratum above 15
  NoTransmitTime,     // transmit timestamp 0
};

struct SntpReply {
  ReplyVerdict verdict = ReplyVerdict::TooShort;
  uint8_t stratum = 0;
  // The four ASCII bytes of the reference identifier; for a kiss-o'-death
  // they say why ("RATE", "DENY", ...).
  std::array<char, 4> kissCode{};
  uint64_t receiveTimestamp = 0;   // T2, server clock
  uint64_t transmitTimestamp = 0;  // T3, server clock
};

// Reads a reply to the request that carried `requestTransmit`. Only a Valid
// reply may be used for the clock; a KissOfDeath verdict is only given to a
// reply that answers our own request.
SntpReply ReadSntpReply(std::span<const uint8_t> bytes, uint64_t requestTransmit);

// Whether a kiss-o'-death tells the client to stop asking this server:
// "DENY" and "RSTR" (access denied, access restricted) and "RATE" (asked too
// often).
bool KissSaysStop(const SntpReply& reply);
