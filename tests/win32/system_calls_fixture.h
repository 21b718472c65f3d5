// Puts the binding's system calls back to the real ones when a test that
// replaced some of them ends.
#pragma once

#include "platform/win32/system_calls.h"

struct RestoreSystemCalls {
  RestoreSystemCalls() = default;
  RestoreSystemCalls(const RestoreSystemCalls&) = delete;
  RestoreSystemCalls& operator=(const RestoreSystemCalls&) = delete;
  ~RestoreSystemCalls() { SystemCalls() = RealSystemCalls(); }
};
