#include "platform/linux/input/portal/streams.h"

#include <climits>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Two monitors side by side as GNOME lays them out (1280x720, then 800x600
// to its right), plus one above-left at negative coordinates.
const std::vector<PortalStream> kStreams = {
    {41, 0, 0, 1280, 720},
    {42, 1280, 0, 800, 600},
    {43, -640, -480, 640, 480},
};

TEST(PortalStreams, PointsFallInTheStreamThatHoldsThem) {
  struct Case {
    int32_t x, y;
    uint32_t node;
    double localX, localY;
  } cases[] = {
      {0, 0, 41, 0, 0},
      {1279, 719, 41, 1279, 719},
      {1280, 0, 42, 0, 0},
      {1300, 599, 42, 20, 599},
      {2079, 10, 42, 799, 10},
      {-640, -480, 43, 0, 0},
      {-1, -1, 43, 639, 479},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    const auto point = StreamPointAt(kStreams, c.x, c.y);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(c.node, point->node);
    EXPECT_EQ(c.localX, point->x);
    EXPECT_EQ(c.localY, point->y);
  }
}

TEST(PortalStreams, PointsOutsideEveryStreamAreRefused) {
  struct Case {
    int32_t x, y;
  } cases[] = {
      {1300, 600},  // below the smaller monitor, beside the larger
      {2080, 0},    // just past the right edge
      {0, 720},     // just below
      {-1, 0},      // left of the first, below the one above-left
      {INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(StreamPointAt(kStreams, c.x, c.y).has_value()) << c.x << "," << c.y;
  }
  EXPECT_FALSE(StreamPointAt({}, 0, 0).has_value());
  // A stream without a size holds nothing, not even its own corner.
  EXPECT_FALSE(StreamPointAt({{7, 5, 5, 0, 0}}, 5, 5).has_value());
  // Far at the end of the range the distance must not wrap round.
  EXPECT_FALSE(StreamPointAt({{8, INT32_MAX - 10, 0, 100, 100}}, INT32_MIN, 0).has_value());
}

TEST(PortalStreams, StreamsArePlacedOnlyWhereEachPointBelongsToOne) {
  using Place = std::pair<int32_t, int32_t>;
  // Placed streams keep their places; a lone one without a place is the
  // whole desktop from its origin.
  const auto placed = PlaceStreams({{41, Place{0, 0}, 1280, 720}, {57, Place{1280, 100}, 800, 600}});
  ASSERT_TRUE(placed.has_value());
  ASSERT_EQ(2u, placed->size());
  EXPECT_EQ(1280, (*placed)[1].x);
  EXPECT_EQ(100, (*placed)[1].y);
  EXPECT_EQ(600, (*placed)[1].height);

  // KDE's one stream over two monitors side by side: desktop points are its
  // pixels, the second monitor's corners included.
  const auto whole = PlaceStreams({{90, std::nullopt, 2560, 720}});
  ASSERT_TRUE(whole.has_value());
  for (const auto& [x, y] : {Place{0, 0}, Place{1279, 719}, Place{1280, 0}, Place{2559, 719}}) {
    const auto point = StreamPointAt(*whole, x, y);
    ASSERT_TRUE(point.has_value()) << x << "," << y;
    EXPECT_EQ(90u, point->node);
    EXPECT_EQ(x, point->x);
    EXPECT_EQ(y, point->y);
  }
  EXPECT_FALSE(StreamPointAt(*whole, 2560, 0).has_value());

  // Several streams, one or all without a place: a point cannot be told
  // from another monitor's.
  EXPECT_FALSE(PlaceStreams({{41, std::nullopt, 1280, 720}, {57, std::nullopt, 1280, 720}}).has_value());
  EXPECT_FALSE(PlaceStreams({{41, Place{0, 0}, 1280, 720}, {57, std::nullopt, 1280, 720}}).has_value());
  EXPECT_FALSE(PlaceStreams({}).has_value());
}

TEST(PortalStreams, AStreamOfNoNodeOrNoSizeIsNoScreenCast) {
  EXPECT_TRUE(StreamStarted({90, std::nullopt, 2560, 720}));
  // What KDE Plasma 5.27 gives where KWin cannot screen-cast.
  EXPECT_FALSE(StreamStarted({0, std::nullopt, 0, 0}));
  EXPECT_FALSE(StreamStarted({90, std::nullopt, 2560, 0}));
  EXPECT_FALSE(StreamStarted({0, std::pair<int32_t, int32_t>{0, 0}, 1280, 720}));
}

}  // namespace
