// Where a desktop point lies on an emulated absolute pointer's regions.
// libei takes absolute motion in the compositor's logical pixels, and only
// inside one of the device's regions (one per monitor). Where the portal gave
// streams, the program's points are in their layout, and a stream and its
// region share a mapping id (GNOME): the point is carried over by that id, so
// a stream whose pixels differ from its region's still lands right. Without
// streams, or ids, the regions are the desktop's layout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/input/portal/streams.h"

struct EiRegion {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  // Physical pixels per logical one; the motion itself is in logical ones.
  double scale = 1;
  // Empty where the compositor gives none.
  std::string mappingId;
};

struct EiPoint {
  double x = 0;
  double y = 0;
  // The region that holds it (an index into the regions given).
  size_t region = 0;
};

// The point for absolute motion; none where it lies in no stream or no
// region (a click there would land somewhere else than asked, so it is
// refused), or its stream names a region the device does not have.
// mappingIds: the streams' ids, by node.
std::optional<EiPoint> EiPointAt(const std::vector<EiRegion>& regions, const std::vector<PortalStream>& streams,
                                 const std::map<uint32_t, std::string>& mappingIds, int32_t x, int32_t y);
