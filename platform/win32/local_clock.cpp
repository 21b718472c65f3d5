#include "platform/win32/local_clock.h"

#include <cstdint>
#include <optional>

#include "platform/win32/system_calls.h"

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns

int64_t Ticks(const FILETIME& time) {
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t ticks) {
  const auto bits = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
}

// Local minus UTC at the UTC instant, in ticks; none where a conversion fails.
// Both sides as whole milliseconds, as SYSTEMTIME holds them.
std::optional<int64_t> ZoneOffsetAt(int64_t utcTicks) {
  const FILETIME utcFile = FileTimeOf(utcTicks);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME utcMs{};
  FILETIME localMs{};
  if (!FileTimeToSystemTime(&utcFile, &utc) ||
      !SystemCalls().systemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&utc, &utcMs) || !SystemTimeToFileTime(&local, &localMs)) {
    return std::nullopt;
  }
  return Ticks(localMs) - Ticks(utcMs);
}

// One thread's offset and the UTC second it holds for.
struct KeptOffset {
  int64_t from = 0;
  int64_t until = 0;  // empty while from == until
  int64_t offset = 0;
};

std::optional<int64_t> OffsetAt(int64_t utcTicks) {
  thread_local KeptOffset kept;
  if (utcTicks >= kept.from && utcTicks < kept.until) return kept.offset;
  const std::optional<int64_t> atStart = ZoneOffsetAt(utcTicks);
  if (!atStart) return std::nullopt;
  const std::optional<int64_t> atEnd = ZoneOffsetAt(utcTicks + kTicksPerSecond);
  if (atEnd == atStart) {
    kept = KeptOffset{utcTicks, utcTicks + kTicksPerSecond, *atStart};
  } else {
    kept = KeptOffset{};
  }
  return atStart;
}

}  // namespace

bool ReadPreciseLocalTime(SYSTEMTIME& local) {
  const auto read = SystemCalls().getSystemTimePreciseAsFileTime;
  if (read == nullptr) return false;
  FILETIME now{};
  read(&now);
  const int64_t utc = Ticks(now);
  const std::optional<int64_t> offset = OffsetAt(utc);
  if (!offset) return false;
  const FILETIME localFile = FileTimeOf(utc + *offset);
  return FileTimeToSystemTime(&localFile, &local) != FALSE;
}
