#include "platform/linux/input/portal/streams.h"

std::optional<StreamPoint> StreamPointAt(const std::vector<PortalStream>& streams, int32_t x, int32_t y) {
  for (const PortalStream& stream : streams) {
    // In 64 bits: a stream at the far end of the coordinate range must not
    // wrap round to hold points it does not.
    const int64_t dx = int64_t{x} - stream.x;
    const int64_t dy = int64_t{y} - stream.y;
    if (dx >= 0 && dy >= 0 && dx < stream.width && dy < stream.height) {
      return StreamPoint{stream.node, static_cast<double>(dx), static_cast<double>(dy)};
    }
  }
  return std::nullopt;
}

bool StreamStarted(const ReportedStream& stream) { return stream.node != 0 && stream.width > 0 && stream.height > 0; }

std::optional<std::vector<PortalStream>> PlaceStreams(const std::vector<ReportedStream>& reported) {
  if (reported.empty()) return std::nullopt;
  std::vector<PortalStream> placed;
  for (const ReportedStream& stream : reported) {
    if (!stream.position && reported.size() > 1) return std::nullopt;
    const auto [x, y] = stream.position.value_or(std::pair<int32_t, int32_t>{0, 0});
    placed.push_back({stream.node, x, y, stream.width, stream.height});
  }
  return placed;
}
