// The clock the schedule fires by. Without a reference it is the local clock
// as it stands; a reference (a time server the user asked for) supplies a
// correction and is told when a fresh reading of it would be useful.
#pragma once

#include <cstdint>

class ClockReference {
 public:
  ClockReference() = default;
  ClockReference(const ClockReference&) = delete;
  ClockReference& operator=(const ClockReference&) = delete;
  virtual ~ClockReference() = default;

  // Milliseconds to add to a local millisecond timestamp to have the
  // reference's; 0 while no offset is known. Never more than the offset can
  // be, so that a corrected reading is never ahead of the reference clock.
  // Any thread.
  virtual int64_t CorrectionMs() = 0;
  // The schedule has just been armed. Returns at once; any measurement runs
  // elsewhere.
  virtual void OnArmed() = 0;
  // A tick of the armed schedule (user-interface thread, every 10 ms).
  // Returns at once.
  virtual void OnArmedTick() = 0;
};

// Set once at start-up, before the window exists; nullptr (the default) means
// the local clock.
void UseClockReference(ClockReference* reference);
ClockReference* CurrentClockReference();

// The correction of the current reference, 0 without one.
int64_t ScheduleClockCorrectionMs();
