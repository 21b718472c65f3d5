#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/click_stamps.h"

namespace {

long long NowUs() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  return static_cast<long long>(now.tv_sec) * 1'000'000LL + now.tv_nsec / 1000;
}

}  // namespace

ClickStamp::ClickStamp() : beganUs_(NowUs()) {}

ClickStamp::~ClickStamp() {
  const long long endedUs = NowUs();
  char line[64];
  const int length = std::snprintf(line, sizeof line, "click-stamp %lld %lld\n", beganUs_, endedUs);
  // One write, so that the line is not split by another thread's output.
  if (length > 0 && beganUs_ > 0 && endedUs > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
}
