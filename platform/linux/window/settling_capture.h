// When a capture may take the pointer's place on a desktop that reports the
// pointer late. The portal's screen casts tell where the pointer is tens of
// milliseconds after it moved, and only when it moves; a key pressed right
// after the pointer came to rest would otherwise take a place the pointer
// passed on its way. So a capture waits until the readings have settled.
#pragma once

#include <cstdint>

struct PointerReading {
  // How many readings had come (they count up, also for the same place).
  uint64_t count = 0;
  bool have = false;
  int32_t x = 0;
  int32_t y = 0;
};

class SettlingCapture {
 public:
  // A reading came after the request, then the place held this long.
  static constexpr int64_t kQuietAfterNewMs = 60;
  // No reading changed the place this long: the pointer rests.
  static constexpr int64_t kQuietMs = 200;
  // A pointer that keeps moving is taken where it is by then.
  static constexpr int64_t kLongestMs = 400;

  explicit SettlingCapture(const PointerReading& atRequest) : last_(atRequest) {}

  // Takes the reading at msSinceRequest (called again and again, in order);
  // true once the capture may take the place the latest reading shows.
  bool Settled(int64_t msSinceRequest, const PointerReading& now);

 private:
  PointerReading last_;
  bool sawNew_ = false;
  int64_t lastChangeMs_ = 0;
};
