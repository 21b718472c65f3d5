// Where a desktop point lies among the screen casts of a RemoteDesktop
// session. The portal moves the pointer in one stream's own pixels, so a
// point of the desktop layout must first be found in a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// One monitor's stream as Start reports it: its PipeWire node and its place
// (position, size) in the desktop layout.
struct PortalStream {
  uint32_t node = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// A point in one stream's pixels.
struct StreamPoint {
  uint32_t node = 0;
  double x = 0;
  double y = 0;
};

// The first stream that holds the point, with the point in its pixels; none
// when the point lies outside every stream (a click there would land
// nowhere the user can see, so it is refused).
std::optional<StreamPoint> StreamPointAt(const std::vector<PortalStream>& streams, int32_t x, int32_t y);
