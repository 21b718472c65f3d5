#include "timesync/measurement.h"

#include <vector>

#include "timesync/ntp_time.h"
#include "timesync/sntp_packet.h"

namespace {

constexpr uint64_t kNoiseMask = (uint64_t{1} << 20) - 1;

// Replies to earlier requests that came too late must not be taken for the
// answer to the next one.
void DropStaleDatagrams(TimeServerTransport& transport) {
  std::vector<uint8_t> stale;
  for (int i = 0; i < 64 && transport.Receive(stale, 0) == ReceiveOutcome::Datagram; ++i) {
  }
}

}  // namespace

Measurement MeasureOffset(TimeServerTransport& transport, const TimeServer& server, uint32_t (*noise)()) {
  Measurement result;
  if (!transport.Connect(server.host, server.port)) return result;
  std::vector<OffsetSample> samples;
  std::vector<uint8_t> datagram;
  bool answered = false;  // by the address in use
  for (int i = 0; i < kExchangesPerMeasurement; ++i) {
    DropStaleDatagrams(transport);
    ++result.exchanges;
    const std::optional<int64_t> t1 = transport.UtcNowMicroseconds();
    if (!t1) break;
    const uint64_t sent = (NtpFromUnixMicroseconds(*t1) & ~kNoiseMask) | (noise() & kNoiseMask);
    const auto request = MakeSntpRequest(sent);
    if (!transport.Send(request) || transport.Receive(datagram, kReplyWaitMs) != ReceiveOutcome::Datagram) {
      // Nothing from this address: the exchanges left go to the next one,
      // unless this one has answered before (then the server is failing).
      const bool exchangesLeft = i + 1 < kExchangesPerMeasurement;
      if (!answered && exchangesLeft && transport.ConnectNextAddress()) continue;
      break;
    }
    answered = true;
    const std::optional<int64_t> t4 = transport.UtcNowMicroseconds();
    if (!t4) break;

    const SntpReply reply = ReadSntpReply(datagram, sent);
    if (reply.verdict != ReplyVerdict::Valid) {
      ++result.rejectedReplies;
      result.stopAsking = KissSaysStop(reply);
      break;
    }
    const int64_t t2 = UnixMicrosecondsFromNtp(reply.receiveTimestamp, *t1);
    const int64_t t3 = UnixMicrosecondsFromNtp(reply.transmitTimestamp, *t1);
    const auto sample = OffsetFromExchange(*t1, t2, t3, *t4);
    if (!sample) {
      ++result.rejectedReplies;
      break;
    }
    samples.push_back(*sample);
  }
  transport.Close();
  result.best = BestSample(samples);
  return result;
}
