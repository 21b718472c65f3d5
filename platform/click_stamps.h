// When each click began and ended, for the benchmark: it compares when the
// program took up a click at a moment with when the desktop's path passed it
// on. A binding makes one ClickStamp for the length of each click. The
// benchmark's build writes one line per click to the standard error,
// "click-stamp BEGAN ENDED" (microseconds of the system's real-time clock since
// 1970-01-01), once the click is done; the program's own build notes nothing
// (click_stamps_off.cpp) and each binding has its own click_stamps_bench.cpp.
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
