// Keeps the desktop session and the machine from going idle while asked to:
// the screen saver's inhibitor on the session bus and logind's idle and sleep
// lock on the system bus, each where the bus and the service exist.
//
// Each has a thread of its own for its calls (HoldThread): asking never waits
// on a bus, so a slow or stuck service holds up neither the schedule nor the
// window, and the one does not wait for the other.
#pragma once

#include <chrono>

#include "platform/linux/window/hold_thread.h"

class SleepInhibitor {
 public:
  SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Takes (true) or gives back (false) both inhibitors and returns at once;
  // they follow the latest call, in the order the calls came. A missing bus
  // or service is no error: that inhibitor is then simply not held. Any
  // thread may call it.
  void Set(bool on);
  // Waits until both follow the latest Set, at most `limit`.
  void WaitFollowed(std::chrono::milliseconds limit);

 private:
  HoldThread screenSaver_;
  HoldThread logind_;
};
