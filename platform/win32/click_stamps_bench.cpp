// Wine reads the system time from the real-time clock.
#include <windows.h>

#include <cstdio>

#include "platform/click_stamps.h"

namespace {

long long NowUs() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const long long ticks = (static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100 ns ticks since 1601-01-01.
  return (ticks - 116444736000000000LL) / 10;
}

}  // namespace

ClickStamp::ClickStamp() : beganUs_(NowUs()) {}

ClickStamp::~ClickStamp() {
  const long long endedUs = NowUs();
  char line[64];
  const int length = std::snprintf(line, sizeof line, "click-stamp %lld %lld\n", beganUs_, endedUs);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (length <= 0 || error == nullptr || error == INVALID_HANDLE_VALUE) return;
  // One write, so that the line is not split by another thread's output.
  DWORD written = 0;
  (void)WriteFile(error, line, static_cast<DWORD>(length), &written, nullptr);
}
