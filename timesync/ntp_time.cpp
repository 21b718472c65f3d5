#include "timesync/ntp_time.h"

#include "convert/datetime.h"

namespace {

constexpr int64_t kEraSeconds = int64_t{1} << 32;
constexpr int64_t kMicro = 1000000;

}  // namespace

uint64_t NtpFromUnixMicroseconds(int64_t unixMicroseconds) {
  const int64_t unixSeconds = FloorDivide(unixMicroseconds, kMicro);
  const int64_t micros = unixMicroseconds - unixSeconds * kMicro;
  // Reduced into the era: only the low 32 bits of the seconds are sent.
  const auto seconds = static_cast<uint32_t>(static_cast<uint64_t>(unixSeconds + kNtpToUnixSeconds));
  const uint64_t fraction = (static_cast<uint64_t>(micros) << 32) / kMicro;
  return (uint64_t{seconds} << 32) | fraction;
}

int64_t UnixMicrosecondsFromNtp(uint64_t ntp, int64_t nearUnixMicroseconds) {
  const int64_t eraZeroSeconds = static_cast<int64_t>(ntp >> 32) - kNtpToUnixSeconds;
  const int64_t nearSeconds = FloorDivide(nearUnixMicroseconds, kMicro);
  // The whole number of eras that brings the reading nearest to `near`.
  const int64_t eras = FloorDivide(nearSeconds - eraZeroSeconds + kEraSeconds / 2, kEraSeconds);
  const int64_t seconds = eraZeroSeconds + eras * kEraSeconds;
  // To the nearest microsecond (a fraction just under a second gives 10^6):
  // a timestamp written from whole microseconds reads back as written.
  const int64_t micros = static_cast<int64_t>(((ntp & 0xFFFFFFFFu) * kMicro + (uint64_t{1} << 31)) >> 32);
  return seconds * kMicro + micros;
}
