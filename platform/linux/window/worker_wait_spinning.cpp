#include "platform/linux/window/worker_wait.h"

// The comparison variant of the benchmark: a busy wait on the clock, one
// core at 100 % for as long as it waits.
void WaitLongerThan(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  while (Clock::now() - start <= limit) {
  }
}
