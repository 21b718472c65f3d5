#include "platform/linux/input/libei/regions.h"

#include <algorithm>

namespace {

bool Holds(const EiRegion& region, int64_t x, int64_t y) {
  return x >= region.x && y >= region.y && x - region.x < region.width && y - region.y < region.height;
}

}  // namespace

std::optional<EiPoint> EiPointAt(const std::vector<EiRegion>& regions, const std::vector<PortalStream>& streams,
                                 const std::map<uint32_t, std::string>& mappingIds, int32_t x, int32_t y) {
  const bool regionsNamed = std::any_of(regions.begin(), regions.end(), [](const EiRegion& r) {
    return !r.mappingId.empty();
  });
  if (!streams.empty()) {
    const std::optional<StreamPoint> local = StreamPointAt(streams, x, y);
    if (!local) return std::nullopt;
    const auto stream = std::find_if(streams.begin(), streams.end(), [&](const PortalStream& s) {
      return s.node == local->node;
    });
    const auto named = mappingIds.find(stream->node);
    // Where both sides name them, only the stream's own region will do: a
    // point carried over by place alone could land on another monitor.
    if (regionsNamed && named != mappingIds.end()) {
      for (size_t i = 0; i < regions.size(); ++i) {
        const EiRegion& region = regions[i];
        if (region.mappingId != named->second || region.width <= 0 || region.height <= 0) continue;
        // The stream's pixels scaled onto the region's, each to its own
        // start, so that the stream's far edge stays inside the region.
        const double fx = static_cast<double>(region.width) / stream->width;
        const double fy = static_cast<double>(region.height) / stream->height;
        return EiPoint{static_cast<double>(region.x) + local->x * fx, static_cast<double>(region.y) + local->y * fy, i};
      }
      return std::nullopt;
    }
  }
  for (size_t i = 0; i < regions.size(); ++i) {
    if (Holds(regions[i], x, y)) return EiPoint{static_cast<double>(x), static_cast<double>(y), i};
  }
  return std::nullopt;
}
