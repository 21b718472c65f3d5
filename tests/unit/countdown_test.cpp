#include "schedule/countdown.h"

#include <gtest/gtest.h>

namespace {

TEST(CountdownText, WritesDaysHoursMinutesSecondsWithTheSign) {
  struct Case {
    int32_t seconds;
    const char* expected;
  } cases[] = {
      {0, "0天0小时0分0秒"},
      {59, "0天0小时0分59秒"},
      {3725, "0天1小时2分5秒"},
      {86399, "0天23小时59分59秒"},
      {90061, "1天1小时1分1秒"},
      {864000, "10天0小时0分0秒"},
      {INT32_MAX, "24855天3小时14分7秒"},
      {-1, "0天0小时0分-1秒"},
      {-3725, "0天-1小时-2分-5秒"},
      {-90061, "-1天-1小时-1分-1秒"},
      {INT32_MIN, "-24855天-3小时-14分-8秒"},
  };
  for (const Case& c : cases) EXPECT_EQ(CountdownText(c.seconds), c.expected) << c.seconds;
}

}  // namespace
