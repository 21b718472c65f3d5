// The time server's reply as untrusted bytes: the reader, the era reading of
// its timestamps, the offset arithmetic, the schedule's correction and the
// label made from them.
//
// Input: the request's transmit timestamp (8 bytes), the local clock at the
// request in microseconds (8 bytes), the time the reply took in microseconds
// (4 bytes), then the reply's bytes.
#include "fuzz/fuzz_support.h"
#include "timesync/clock_offset.h"
#include "timesync/ntp_time.h"
#include "timesync/offset_label.h"
#include "timesync/sntp_packet.h"

namespace {

constexpr int64_t kEra = int64_t{1} << 32;
// The local clock within a few centuries of now: any reading it can give.
constexpr int64_t kClockRange = int64_t{10000} * 365 * 86400 * 1000000;

uint64_t ReadBigEndian(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// A timestamp read near `near` is the one of its era nearest to it, and says
// the same seconds and fraction as the bytes.
int64_t CheckedRead(uint64_t ntp, int64_t near) {
  const int64_t t = UnixMicrosecondsFromNtp(ntp, near);
  const int64_t distance = t / 1000000 - near / 1000000;
  FUZZ_CHECK(distance >= -kEra / 2 - 2 && distance <= kEra / 2 + 2);
  const uint64_t back = NtpFromUnixMicroseconds(t);
  const uint64_t diff = back > ntp ? back - ntp : ntp - back;
  // Read to the nearest microsecond: at most half of one (2^32 / 10^6 / 2
  // units) away, or a whole second's wrap at the top of the fraction.
  FUZZ_CHECK(diff <= 2148 || (uint64_t{0} - diff) <= 2148);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const auto requestTransmit = input.Take<uint64_t>();
  const auto nearRaw = input.Take<int64_t>();
  const auto wire = input.Take<uint32_t>();
  const std::string_view rest = input.Rest();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
  const int64_t t1 = nearRaw % kClockRange;

  const SntpReply reply = ReadSntpReply(bytes, requestTransmit);
  FUZZ_CHECK((reply.verdict == ReplyVerdict::TooShort) == (bytes.size() < kSntpPacketSize));
  if (KissSaysStop(reply)) FUZZ_CHECK(reply.verdict == ReplyVerdict::KissOfDeath && reply.stratum == 0);
  if (reply.verdict == ReplyVerdict::TooShort) return 0;
  const bool answersUs = ReadBigEndian(bytes.data() + 24) == requestTransmit;
  if (reply.verdict == ReplyVerdict::Valid) {
    FUZZ_CHECK((bytes[0] & 7) == 4 && (bytes[0] >> 6) != 3);
    FUZZ_CHECK(reply.stratum >= 1 && reply.stratum <= 15);
    FUZZ_CHECK(reply.transmitTimestamp != 0 && answersUs);
  }
  if (reply.verdict == ReplyVerdict::KissOfDeath) FUZZ_CHECK(answersUs);

  const int64_t t2 = CheckedRead(reply.receiveTimestamp, t1);
  const int64_t t3 = CheckedRead(reply.transmitTimestamp, t1);
  const int64_t t4 = t1 + wire;
  const auto sample = OffsetFromExchange(t1, t2, t3, t4);
  if (sample) {
    FUZZ_CHECK(sample->roundTripMicroseconds >= 0 && sample->roundTripMicroseconds <= kMaxRoundTripMicroseconds);
    // The correction never puts a corrected reading ahead of the server.
    FUZZ_CHECK(CorrectionMilliseconds(sample->offsetMicroseconds) * 1000 <= sample->offsetMicroseconds);
    FUZZ_CHECK(CorrectionMilliseconds(sample->offsetMicroseconds) * 1000 > sample->offsetMicroseconds - 1000);
    // The schedule's correction: never more than the server can be ahead
    // (T3 - T4, the reply did not arrive before it left), less than 1 ms
    // and 1 us below that, and none for an offset beyond the limit.
    const int64_t firing = FiringCorrectionMilliseconds(sample);
    if (PlausibleOffset(*sample)) {
      FUZZ_CHECK(firing * 1000 <= t3 - t4);
      FUZZ_CHECK(firing * 1000 > t3 - t4 - 1001);
    } else {
      FUZZ_CHECK(firing == 0);
    }
  }
  const Text label = OffsetLabelText(sample, "h");
  FUZZ_CHECK(!label.empty() && label.find('\0') == Text::npos);
  return 0;
}
