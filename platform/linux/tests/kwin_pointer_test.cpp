#include "platform/linux/input/kde/pointer.h"

#include <QString>
#include <climits>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// What KWin's script may send for a coordinate: whole numbers from KWin
// 5.27, numbers with fractions from KWin 6; anything else, or a number no
// pixel can be, is no place (never a made-up one such as 0).
TEST(KWinPointer, ReportedCoordinatesArePixelsOrNothing) {
  struct Case {
    QVariant value;
    std::optional<int32_t> pixel;
  } cases[] = {
      {QVariant(1500), 1500},
      {QVariant(0), 0},
      {QVariant(-40), -40},
      {QVariant(1500.5), 1500},
      {QVariant(-0.5), -1},
      {QVariant(uint{719}), 719},
      {QVariant(qlonglong{INT32_MIN}), INT32_MIN},
      {QVariant(double{INT32_MAX}), INT32_MAX},
      {QVariant(qlonglong{INT32_MAX} + 1), std::nullopt},
      {QVariant(std::numeric_limits<qulonglong>::max()), std::nullopt},
      {QVariant(3e9), std::nullopt},
      {QVariant(std::nan("")), std::nullopt},
      {QVariant(-std::numeric_limits<double>::infinity()), std::nullopt},
      {QVariant(QStringLiteral("12")), std::nullopt},
      {QVariant(true), std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toString().toStdString());
    EXPECT_EQ(c.pixel, ReportedCoordinate(c.value));
  }
}

}  // namespace
