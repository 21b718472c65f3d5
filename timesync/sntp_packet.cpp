#include "timesync/sntp_packet.h"

#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kVersion = 4;
constexpr uint8_t kModeClient = 3;
constexpr uint8_t kModeServer = 4;
constexpr uint8_t kLeapUnsynchronised = 3;
constexpr uint8_t kMaxStratum = 15;
constexpr std::size_t kReferenceIdAt = 12;
constexpr std::size_t kOriginAt = 24;
constexpr std::size_t kReceiveAt = 32;
constexpr std::size_t kTransmitAt = 40;

uint64_t ReadBigEndian64(std::span<const uint8_t> bytes, std::size_t at) {
  uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

void WriteBigEndian64(uint8_t* out, uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

std::array<uint8_t, kSntpPacketSize> MakeSntpRequest(uint64_t transmitTimestamp) {
  std::array<uint8_t, kSntpPacketSize> packet{};
  packet[0] = static_cast<uint8_t>((kVersion << 3) | kModeClient);
  WriteBigEndian64(packet.data() + kTransmitAt, transmitTimestamp);
  return packet;
}

SntpReply ReadSntpReply(std::span<const uint8_t> bytes, uint64_t requestTransmit) {
  SntpReply reply;
  if (bytes.size() < kSntpPacketSize) {
    reply.verdict = ReplyVerdict::TooShort;
    return reply;
  }
  const uint8_t leap = bytes[0] >> 6;
  const uint8_t mode = bytes[0] & 0x07;
  reply.stratum = bytes[1];
  std::memcpy(reply.kissCode.data(), bytes.data() + kReferenceIdAt, 4);
  reply.receiveTimestamp = ReadBigEndian64(bytes, kReceiveAt);
  reply.transmitTimestamp = ReadBigEndian64(bytes, kTransmitAt);

  // The origin is checked before anything the server says is believed: a
  // kiss-o'-death that does not answer our request could be anyone's.
  if (mode != kModeServer) {
    reply.verdict = ReplyVerdict::NotServerMode;
  } else if (ReadBigEndian64(bytes, kOriginAt) != requestTransmit) {
    reply.verdict = ReplyVerdict::OriginMismatch;
  } else if (reply.stratum == 0) {
    // Servers send their kisses with the leap indicator 3 as well.
    reply.verdict = ReplyVerdict::KissOfDeath;
  } else if (leap == kLeapUnsynchronised) {
    reply.verdict = ReplyVerdict::Unsynchronised;
  } else if (reply.stratum > kMaxStratum) {
    reply.verdict = ReplyVerdict::StratumOutOfRange;
  } else if (reply.transmitTimestamp == 0) {
    reply.verdict = ReplyVerdict::NoTransmitTime;
  } else {
    reply.verdict = ReplyVerdict::Valid;
  }
  return reply;
}

bool KissSaysStop(const SntpReply& reply) {
  if (reply.verdict != ReplyVerdict::KissOfDeath) return false;
  const std::string_view code(reply.kissCode.data(), reply.kissCode.size());
  return code == "RATE" || code == "DENY" || code == "RSTR";
}
