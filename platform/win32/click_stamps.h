// When each click began and ended, for the benchmark: it compares when the
// program took up a click at a moment with when the system's path passed it
// on. The benchmark's build writes one line per click to the standard error,
// "click-stamp BEGAN ENDED" (microseconds of the system time since
// 1970-01-01, which Wine reads from the real-time clock), once the click is
// done; the program's own build notes nothing.
#pragma once

class ClickStamp {
 public:
  ClickStamp();
  ~ClickStamp();
  ClickStamp(const ClickStamp&) = delete;
  ClickStamp& operator=(const ClickStamp&) = delete;

 private:
  long long beganUs_ = 0;
};
