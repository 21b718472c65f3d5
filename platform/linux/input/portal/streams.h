// Where a desktop point lies among the screen casts of a RemoteDesktop
// session. The portal moves the pointer in one stream's own pixels, so a
// point of the desktop layout must first be found in a stream.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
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

// A stream as Start reports it, its place missing where the desktop gives
// none (KDE Plasma 5.27 gives no stream a position).
struct ReportedStream {
  uint32_t node = 0;
  std::optional<std::pair<int32_t, int32_t>> position;
  int32_t width = 0;
  int32_t height = 0;
};

// Whether a stream came as a screen cast at all: KDE Plasma 5.27's portal
// starts a session even where KWin cannot screen-cast (its media server is
// gone), with a stream on node 0 and of no size, in which no click can be
// placed.
bool StreamStarted(const ReportedStream& stream);

// The streams in the desktop layout. A lone stream without its place covers
// the whole desktop from its origin. None when there are no streams or when
// several come and one has no place: a point cannot be told from another
// monitor's then, so the session must ask for one stream over the whole
// desktop (ScreenCast's multiple=false) instead.
std::optional<std::vector<PortalStream>> PlaceStreams(const std::vector<ReportedStream>& reported);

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
