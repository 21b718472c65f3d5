#include "app/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ProgramOptions) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    const char* error;  // a part of the message for Reject
  } cases[] = {
      {{}, Action::Start, ""},
      {{"--version"}, Action::ShowVersion, ""},
      {{"--help"}, Action::ShowHelp, ""},
      {{"-h"}, Action::ShowHelp, ""},
      {{"--version", "--help"}, Action::ShowHelp, ""},
      {{"--help", "--version"}, Action::ShowHelp, ""},
      {{"--bogus"}, Action::Reject, "unknown option '--bogus'"},
      {{"--version", "--bogus"}, Action::Reject, "'--bogus'"},
      {{"--help=yes"}, Action::Reject, "takes no value"},
      {{"--Version"}, Action::Reject, "unknown option"},
      {{"-v"}, Action::Reject, "unknown option '-v'"},
      {{"-"}, Action::Reject, "unexpected argument '-'"},
      {{""}, Action::Reject, "unexpected argument ''"},
      {{"--"}, Action::Reject, "unknown option '--'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine result = ParseCommandLine(c.arguments);
    EXPECT_EQ(result.action, c.action);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

// The list file: by option, or alone (a file dropped on the program). A bare
// word among other arguments is still refused as a likely typo.
TEST(CommandLine, ListFile) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::string list_file, error;
  };
  const Case cases[] = {
      {{}, Action::Start, "", ""},
      {{"--list", "a b.txt"}, Action::Start, "a b.txt", ""},
      {{"--list=/tmp/l.txt", "--schedule"}, Action::Start, "/tmp/l.txt", ""},
      {{"C:\\Users\\me\\list.txt"}, Action::Start, "C:\\Users\\me\\list.txt", ""},
      {{"list.txt"}, Action::Start, "list.txt", ""},
      {{"list.txt", "--schedule"}, Action::Reject, "", "unexpected argument 'list.txt'"},
      {{"--schedule", "list.txt"}, Action::Reject, "", "unexpected argument 'list.txt'"},
      {{"--list"}, Action::Reject, "", "needs a value FILE"},
      {{"--list="}, Action::Reject, "", "needs a value FILE"},
      {{"--list", "l.txt", "--run"}, Action::Reject, "", "'--list' cannot go with '--run'"},
      {{"--list", "l.txt", "--help"}, Action::ShowHelp, "l.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine result = ParseCommandLine(c.arguments);
    EXPECT_EQ(result.action, c.action);
    if (c.action != Action::Reject) {
      EXPECT_EQ(result.list_file, c.list_file);
    }
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

// The desktop input and the action commands: the value is checked, and one
// action at a time is handed on.
TEST(CommandLine, InputAndActionCommands) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    std::string input, send, error;
  };
  const Case cases[] = {
      {{"--input=wlroots"}, Action::Start, "wlroots", "", ""},
      {{"--input", "portal", "--run"}, Action::Start, "portal", "run", ""},
      {{"--arm", "--arm"}, Action::Start, "", "arm", ""},
      {{"--capture"}, Action::Start, "", "capture", ""},
      {{"--disarm"}, Action::Start, "", "disarm", ""},
      {{"--input=wayland"}, Action::Reject, "", "", "'--input': use x11, wlroots or portal"},
      {{"--input="}, Action::Reject, "", "", "needs a value KIND"},
      {{"--run", "--arm"}, Action::Reject, "", "", "'--arm': only one action at a time"},
      {{"--run=now"}, Action::Reject, "", "", "takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const CommandLine result = ParseCommandLine(c.arguments);
    EXPECT_EQ(result.action, c.action);
    if (c.action == Action::Reject) {
      EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
      continue;
    }
    EXPECT_EQ(result.input, c.input);
    EXPECT_EQ(result.send, c.send);
  }
}

// A table with an option that takes a value, as the program's later options
// do: both spellings, a missing value and a value its handler refuses.
struct Port {
  static inline std::string seen;
};
std::optional<std::string> TakePort(CommandLine&, std::string_view value) {
  if (value.find_first_not_of("0123456789") != std::string_view::npos) return "not a number";
  Port::seen = value;
  return std::nullopt;
}
constexpr CommandLineOption kValueTable[] = {
    {"--port", "-p", "N", "the port", TakePort},
    {"--help", nullptr, nullptr, "help", [](CommandLine& r, std::string_view) {
       r.action = Action::ShowHelp;
       return std::optional<std::string>();
     }},
};

TEST(CommandLine, OptionsWithValues) {
  struct Case {
    std::vector<std::string> arguments;
    Action action;
    const char* seen;   // the value the handler received
    const char* error;  // a part of the message for Reject
  } cases[] = {
      {{"--port=123"}, Action::Start, "123", ""},
      {{"--port", "45"}, Action::Start, "45", ""},
      {{"-p", "6"}, Action::Start, "6", ""},
      {{"--port", "7", "--help"}, Action::ShowHelp, "7", ""},
      // The next word is the value even when it looks like an option.
      {{"--port", "--help"}, Action::Reject, "", "not a number"},
      {{"--port"}, Action::Reject, "", "needs a value N"},
      {{"--port="}, Action::Reject, "", "needs a value N"},
      {{"--port=12x"}, Action::Reject, "", "'--port': not a number"},
      {{"--port=1=2"}, Action::Reject, "", "not a number"},
      {{"--port", "8", "extra"}, Action::Reject, "8", "unexpected argument 'extra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    Port::seen.clear();
    const CommandLine result = ParseCommandLine(c.arguments, kValueTable);
    EXPECT_EQ(result.action, c.action);
    EXPECT_EQ(Port::seen, c.seen);
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
  }
}

TEST(CommandLine, UsageListsEveryOptionOfTheTableInOneColumn) {
  const std::string usage = UsageText(kValueTable);
  EXPECT_NE(usage.find("  -p, --port N  the port\n"), std::string::npos) << usage;
  EXPECT_NE(usage.find("      --help    help\n"), std::string::npos) << usage;

  const std::string program_usage = UsageText();
  for (const CommandLineOption& option : CommandLineOptions()) {
    EXPECT_NE(program_usage.find(option.name), std::string::npos) << option.name;
    EXPECT_NE(program_usage.find(option.help), std::string::npos) << option.help;
  }
}

TEST(CommandLine, RepliesBeforeTheWindowOpens) {
  EXPECT_FALSE(ReplyTo(ParseCommandLine({})).has_value());

  const auto version = ReplyTo(ParseCommandLine({"--version"}));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text, "clickreplay " CLICKREPLAY_TEST_VERSION "\n");
  EXPECT_FALSE(version->to_stderr);
  EXPECT_EQ(version->exit_code, 0);

  const auto help = ReplyTo(ParseCommandLine({"--help"}));
  ASSERT_TRUE(help);
  EXPECT_EQ(help->text, UsageText());
  EXPECT_FALSE(help->to_stderr);
  EXPECT_EQ(help->exit_code, 0);

  const auto rejected = ReplyTo(ParseCommandLine({"--nope"}));
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->text, "clickreplay: unknown option '--nope'\n" + UsageText());
  EXPECT_TRUE(rejected->to_stderr);
  EXPECT_EQ(rejected->exit_code, 2);
}

}  // namespace
