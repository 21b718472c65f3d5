#include "platform/win32/physical_pixels.h"

PhysicalPixelScope::PhysicalPixelScope() {
  const auto set = SystemCalls().setThreadDpiAwarenessContext;
  if (set == nullptr) return;
  // Null means the system does not know that context: try the older one.
  previous_ = set(kDpiContextPerMonitorAwareV2);
  if (previous_ == nullptr) previous_ = set(kDpiContextPerMonitorAware);
}

PhysicalPixelScope::~PhysicalPixelScope() {
  if (previous_ != nullptr) SystemCalls().setThreadDpiAwarenessContext(previous_);
}
