// The program is not DPI aware, so that the system stretches its window as a
// whole on a scaled display; but then every pointer call of its threads is
// scaled too, and a point can be hit only to within the scale step. Pointer
// reads, moves and clicks therefore run per-monitor aware, in the physical
// pixels a list holds, and the window keeps its own awareness.
#pragma once

#include "platform/win32/system_calls.h"

// For its lifetime the calling thread is per-monitor DPI aware (version 2
// where the system has it, else version 1; nothing where it has neither).
class PhysicalPixelScope {
 public:
  PhysicalPixelScope();
  ~PhysicalPixelScope();
  PhysicalPixelScope(const PhysicalPixelScope&) = delete;
  PhysicalPixelScope& operator=(const PhysicalPixelScope&) = delete;

 private:
  DpiContext previous_ = nullptr;
};
