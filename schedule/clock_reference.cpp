#include "schedule/clock_reference.h"

#include <atomic>

namespace {

std::atomic<ClockReference*> current{nullptr};

}  // namespace

void UseClockReference(ClockReference* reference) { current = reference; }

ClockReference* CurrentClockReference() { return current; }

int64_t ScheduleClockCorrectionMs() {
  ClockReference* reference = current;
  return reference ? reference->CorrectionMs() : 0;
}
