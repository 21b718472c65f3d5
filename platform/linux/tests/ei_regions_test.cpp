#include "platform/linux/input/libei/regions.h"

#include <climits>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Expected {
  double x, y;
  size_t region;
};

struct Case {
  const char* what;
  int32_t x, y;
  std::optional<Expected> expected;
};

void Check(const std::vector<EiRegion>& regions, const std::vector<PortalStream>& streams,
           const std::map<uint32_t, std::string>& mappingIds, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << " (" << c.x << "," << c.y << ")");
    const std::optional<EiPoint> point = EiPointAt(regions, streams, mappingIds, c.x, c.y);
    ASSERT_EQ(c.expected.has_value(), point.has_value());
    if (!point) continue;
    EXPECT_EQ(c.expected->x, point->x);
    EXPECT_EQ(c.expected->y, point->y);
    EXPECT_EQ(c.expected->region, point->region);
  }
}

// KDE Plasma 6 without screen casts: two outputs side by side, one region
// each, no mapping ids; desktop points are the regions' own.
TEST(EiRegions, WithoutStreamsTheRegionsAreTheDesktop) {
  const std::vector<EiRegion> regions = {{0, 0, 1280, 720, 1.0, ""}, {1280, 0, 1280, 720, 1.0, ""}};
  Check(regions, {}, {},
        {
            {"first corner", 0, 0, Expected{0, 0, 0}},
            {"first's far corner", 1279, 719, Expected{1279, 719, 0}},
            {"second's near corner", 1280, 0, Expected{1280, 0, 1}},
            {"second's far corner", 2559, 719, Expected{2559, 719, 1}},
            {"past the right edge", 2560, 0, std::nullopt},
            {"below", 0, 720, std::nullopt},
            {"left of the desktop", -1, 0, std::nullopt},
            {"far end of the range", INT32_MAX, INT32_MAX, std::nullopt},
        });
  EXPECT_FALSE(EiPointAt({}, {}, {}, 0, 0).has_value());
  // A region without a size holds nothing, not even its own corner.
  EXPECT_FALSE(EiPointAt({{5, 5, 0, 0, 1.0, ""}}, {}, {}, 5, 5).has_value());
}

// GNOME: regions named after the streams, listed in another order than the
// streams; a monitor at scale 2 whose stream is in physical pixels.
TEST(EiRegions, StreamsCarryPointsToTheirOwnRegionByMappingId) {
  const std::vector<PortalStream> streams = {
      {41, 0, 0, 1280, 720},
      {42, 1280, 0, 1600, 1200},  // 800x600 logical, at scale 2
  };
  const std::map<uint32_t, std::string> ids = {{41, "mon-a"}, {42, "mon-b"}};
  const std::vector<EiRegion> regions = {{1280, 0, 800, 600, 2.0, "mon-b"}, {0, 0, 1280, 720, 1.0, "mon-a"}};
  Check(regions, streams, ids,
        {
            {"first monitor", 100, 200, Expected{100, 200, 1}},
            {"first's far corner", 1279, 719, Expected{1279, 719, 1}},
            {"second's near corner", 1280, 0, Expected{1280, 0, 0}},
            {"second, scaled", 1480, 400, Expected{1380, 200, 0}},
            {"second's far corner stays inside", 2879, 1199, Expected{2079.5, 599.5, 0}},
            {"in no stream", 2880, 0, std::nullopt},
            // Inside the scaled region's own span but outside every stream.
            {"below the first stream", 100, 720, std::nullopt},
        });
}

// A stream whose id no region has must not fall through to whichever region
// happens to lie under the point: that could be another monitor.
TEST(EiRegions, AStreamWithoutItsRegionIsRefused) {
  const std::vector<PortalStream> streams = {{41, 0, 0, 1280, 720}, {42, 1280, 0, 800, 600}};
  const std::map<uint32_t, std::string> ids = {{41, "mon-a"}, {42, "gone"}};
  const std::vector<EiRegion> regions = {{0, 0, 1280, 720, 1.0, "mon-a"}, {1280, 0, 800, 600, 1.0, "mon-c"}};
  Check(regions, streams, ids,
        {
            {"named region", 10, 10, Expected{10, 10, 0}},
            {"stream without its region", 1300, 10, std::nullopt},
        });
}

// Where either side gives no ids, places decide, but the point must still lie
// in a stream the user was shown.
TEST(EiRegions, WithoutIdsStreamsAndRegionsMeetByPlace) {
  const std::vector<PortalStream> streams = {{90, 0, 0, 2560, 720}};
  const std::vector<EiRegion> regions = {{0, 0, 1280, 720, 1.0, ""}, {1280, 0, 1280, 720, 1.0, ""}};
  Check(regions, streams, {},
        {
            {"first output", 1279, 0, Expected{1279, 0, 0}},
            {"second output", 1280, 719, Expected{1280, 719, 1}},
            {"outside the stream", 2560, 0, std::nullopt},
        });
  // Named regions, unnamed streams (an older portal): by place too.
  Check({{0, 0, 1280, 720, 1.0, "mon-a"}}, {{41, 0, 0, 1280, 720}}, {},
        {{"unnamed stream", 5, 6, Expected{5, 6, 0}}});
}

}  // namespace
