#include "platform/linux/window/settling_capture.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Arrival {
  int64_t ms;  // after the request
  int32_t x, y;
};

// Polls every 10 ms from the request on, readings arriving as listed, and
// returns the time of the first poll that lets the capture go, with the place
// the latest reading shows then.
struct Outcome {
  int64_t ms;
  int32_t x, y;
};
Outcome Poll(const PointerReading& atRequest, const std::vector<Arrival>& arrivals) {
  SettlingCapture capture(atRequest);
  PointerReading now = atRequest;
  auto next = arrivals.begin();
  for (int64_t ms = 10;; ms += 10) {
    for (; next != arrivals.end() && next->ms <= ms; ++next) now = {now.count + 1, true, next->x, next->y};
    if (capture.Settled(ms, now)) return {ms, now.x, now.y};
  }
}

TEST(SettlingCapture, WaitsForThePlaceThePointerCameToRestAt) {
  const PointerReading shown{7, true, 1500, 200};
  struct Case {
    const char* what;
    std::vector<Arrival> arrivals;
    Outcome expected;
  } cases[] = {
      // Nothing more comes: the pointer rests where last read.
      {"at rest", {}, {SettlingCapture::kQuietMs, 1500, 200}},
      // Frames of a window's drawing repeat the place: it is current.
      {"repeated", {{20, 1500, 200}}, {SettlingCapture::kQuietAfterNewMs, 1500, 200}},
      // The place the pointer came to rest at was still on its way.
      {"late", {{30, 1700, 500}}, {30 + SettlingCapture::kQuietAfterNewMs, 1700, 500}},
      // An older place first, then the newest: the newest.
      {"older then newest", {{10, 1600, 300}, {50, 1700, 500}}, {50 + SettlingCapture::kQuietAfterNewMs, 1700, 500}},
      // Still moving: taken where it is at the longest wait.
      {"moving",
       {{30, 1, 1}, {80, 2, 2}, {130, 3, 3}, {180, 4, 4}, {230, 5, 5}, {280, 6, 6}, {330, 7, 7}, {380, 8, 8}},
       {SettlingCapture::kLongestMs, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome got = Poll(shown, c.arrivals);
    EXPECT_EQ(c.expected.ms, got.ms);
    EXPECT_EQ(c.expected.x, got.x);
    EXPECT_EQ(c.expected.y, got.y);
  }
}

TEST(SettlingCapture, TheFirstReadingEverCountsAsAChange) {
  const Outcome got = Poll(PointerReading{}, {{40, 3, 4}});
  EXPECT_EQ(40 + SettlingCapture::kQuietAfterNewMs, got.ms);
  EXPECT_EQ(3, got.x);
}

}  // namespace
