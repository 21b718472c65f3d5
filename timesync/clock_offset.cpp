#include "timesync/clock_offset.h"

#include "convert/datetime.h"

namespace {

// Any timestamp read within 68 years of the local clock is far below this;
// anything else is a forged or broken reply, and must not overflow below.
constexpr int64_t kSaneMagnitude = int64_t{1} << 60;

bool Sane(int64_t t) { return t > -kSaneMagnitude && t < kSaneMagnitude; }

}  // namespace

std::optional<OffsetSample> OffsetFromExchange(int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
  if (!Sane(t1) || !Sane(t2) || !Sane(t3) || !Sane(t4)) return std::nullopt;
  const int64_t roundTrip = (t4 - t1) - (t3 - t2);
  if (roundTrip < 0 || roundTrip > kMaxRoundTripMicroseconds) return std::nullopt;
  // Halved rounding down, like the correction that is made from it.
  const int64_t offset = FloorDivide((t2 - t1) + (t3 - t4), 2);
  return OffsetSample{offset, roundTrip};
}

std::optional<OffsetSample> BestSample(std::span<const OffsetSample> samples) {
  std::optional<OffsetSample> best;
  for (const OffsetSample& s : samples) {
    if (!best || s.roundTripMicroseconds < best->roundTripMicroseconds) best = s;
  }
  return best;
}

bool PlausibleOffset(const OffsetSample& sample) {
  return sample.offsetMicroseconds >= -kMaxPlausibleOffsetMicroseconds &&
         sample.offsetMicroseconds <= kMaxPlausibleOffsetMicroseconds;
}

int64_t LowestOffsetMicroseconds(const OffsetSample& sample) {
  // The offset was halved rounding down; half the round trip is taken
  // rounding up, so the result is never above T3 - T4.
  return sample.offsetMicroseconds - (sample.roundTripMicroseconds + 1) / 2;
}

int64_t CorrectionMilliseconds(int64_t offsetMicroseconds) { return FloorDivide(offsetMicroseconds, 1000); }

int64_t FiringCorrectionMilliseconds(const std::optional<OffsetSample>& sample) {
  if (!sample || !PlausibleOffset(*sample)) return 0;
  return CorrectionMilliseconds(LowestOffsetMicroseconds(*sample));
}
