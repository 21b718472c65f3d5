#include "platform/linux/window/worker_wait.h"

#include <thread>

void WaitLongerThan(std::chrono::steady_clock::time_point start, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  while (Clock::now() - start <= limit) std::this_thread::sleep_until(start + limit + std::chrono::microseconds(1));
}
