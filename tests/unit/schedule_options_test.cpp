#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

TEST(ScheduleOptions, ScheduleAndTimeServer) {
  struct Case {
    std::vector<std::string> arguments;
    bool schedule;
    std::optional<TimeServer> server;
    const char* error;  // a part of the message when rejected, else ""
  };
  const Case cases[] = {
      {{}, false, std::nullopt, ""},
      {{"--schedule"}, true, std::nullopt, ""},
      {{"--time-server", "pool.example.org"}, true, TimeServer{"pool.example.org", 123}, ""},
      {{"--time-server=127.0.0.1:12345"}, true, TimeServer{"127.0.0.1", 12345}, ""},
      {{"--time-server", "[::1]:1230", "--schedule"}, true, TimeServer{"::1", 1230}, ""},
      {{"--time-server", "[fe80::1%eth0]"}, true, TimeServer{"fe80::1%eth0", 123}, ""},
      {{"--time-server", "2001:db8::5"}, true, TimeServer{"2001:db8::5", 123}, ""},
      {{"--time-server", "host:65535"}, true, TimeServer{"host", 65535}, ""},
      {{"--time-server"}, false, std::nullopt, "needs a value HOST[:PORT]"},
      {{"--time-server", "host:0"}, false, std::nullopt, "port must be"},
      {{"--time-server", "host:65536"}, false, std::nullopt, "port must be"},
      {{"--time-server", "host:12a"}, false, std::nullopt, "port must be"},
      {{"--time-server", "host:"}, false, std::nullopt, "port must be"},
      {{"--time-server", ":123"}, false, std::nullopt, "no host name"},
      {{"--time-server", "[::1"}, false, std::nullopt, "missing ']'"},
      {{"--time-server", "[::1]x"}, false, std::nullopt, "after ']'"},
      {{"--time-server", "time server"}, false, std::nullopt, "not allowed"},
      {{"--time-server", "时间.example"}, false, std::nullopt, "not allowed"},
      {{"--time-server", std::string(254, 'a')}, false, std::nullopt, "too long"},
      {{"--schedule=yes"}, false, std::nullopt, "takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine result = ParseCommandLine(c.arguments);
    if (*c.error) {
      EXPECT_EQ(result.action, CommandLine::Action::Reject);
      EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
      continue;
    }
    EXPECT_EQ(result.action, CommandLine::Action::Start) << result.error;
    EXPECT_EQ(result.schedule, c.schedule);
    EXPECT_EQ(result.time_server, c.server);
  }
}

}  // namespace
