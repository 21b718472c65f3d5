#include "app/command_line.h"

#include <algorithm>
#include <array>

// The build passes the project's version (from project(... VERSION)).
#ifndef CLICKREPLAY_VERSION
#error "CLICKREPLAY_VERSION must be defined by the build"
#endif

namespace {

std::optional<std::string> AskForHelp(CommandLine& result, std::string_view) {
  result.action = CommandLine::Action::ShowHelp;
  return std::nullopt;
}

std::optional<std::string> AskForVersion(CommandLine& result, std::string_view) {
  // --help beside --version shows the help, whatever the order.
  if (result.action != CommandLine::Action::ShowHelp) result.action = CommandLine::Action::ShowVersion;
  return std::nullopt;
}

std::optional<std::string> ShowSchedule(CommandLine& result, std::string_view) {
  result.schedule = true;
  return std::nullopt;
}

std::optional<std::string> CheckClockWith(CommandLine& result, std::string_view value) {
  TimeServer server;
  if (std::optional<std::string> error = ParseTimeServer(value, server)) return error;
  result.time_server = std::move(server);
  result.schedule = true;
  return std::nullopt;
}
std::optional<std::string> ChooseInput(CommandLine& result, std::string_view value) {
  if (value != "x11" && value != "wlroots" && value != "portal") return "use x11, wlroots or portal";
  result.input = value;
  return std::nullopt;
}

std::optional<std::string> KeepListIn(CommandLine& result, std::string_view value) {
  result.list_file = value;
  return std::nullopt;
}

// Each action option records its own name without the dashes; two different
// ones on one command line are refused rather than one of them dropped.
template <const char* kAction>
std::optional<std::string> Send(CommandLine& result, std::string_view) {
  if (!result.send.empty() && result.send != kAction) return "only one action at a time";
  result.send = kAction;
  return std::nullopt;
}
constexpr char kRun[] = "run";
constexpr char kArm[] = "arm";
constexpr char kDisarm[] = "disarm";
constexpr char kCapture[] = "capture";

constexpr std::array kOptions{
    CommandLineOption{"--help", "-h", nullptr, "show this help and exit", AskForHelp},
    CommandLineOption{"--version", nullptr, nullptr, "show the version and exit", AskForVersion},
    CommandLineOption{"--schedule", nullptr, nullptr,
                      "show the schedule row: date-time picker, advance, arm, stop, countdown", ShowSchedule},
    CommandLineOption{"--time-server", nullptr, "HOST[:PORT]",
                      "check the clock against this SNTP time server and fire by its time (implies --schedule)",
                      CheckClockWith},
    CommandLineOption{"--list", nullptr, "FILE",
                      "read the list from FILE at start and keep every change there (FILE alone does the same)",
                      KeepListIn},
    CommandLineOption{"--input", nullptr, "KIND",
                      "click through x11, wlroots or portal instead of what the session calls for", ChooseInput},
    CommandLineOption{"--run", nullptr, nullptr, "make the running instance run its list, then exit", Send<kRun>},
    CommandLineOption{"--arm", nullptr, nullptr, "make the running instance arm its schedule (F2), then exit",
                      Send<kArm>},
    CommandLineOption{"--disarm", nullptr, nullptr, "make the running instance disarm its schedule, then exit",
                      Send<kDisarm>},
    CommandLineOption{"--capture", nullptr, nullptr,
                      "make the running instance add the pointer's place to its list (F1), then exit",
                      Send<kCapture>},
};

const CommandLineOption* FindOption(std::span<const CommandLineOption> options,
                                   std::string_view name) {
  for (const CommandLineOption& option : options) {
    if (name == option.name || (option.alias && name == option.alias)) return &option;
  }
  return nullptr;
}

CommandLine Rejected(std::string message) {
  CommandLine result;
  result.action = CommandLine::Action::Reject;
  result.error = std::move(message);
  return result;
}

}  // namespace

std::span<const CommandLineOption> CommandLineOptions() { return kOptions; }

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             std::span<const CommandLineOption> options) {
  CommandLine result;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() < 2 || argument[0] != '-') {
      // A file dropped on the program, or opened with it, comes alone; a
      // stray word among options is most likely a typo.
      if (arguments.size() == 1 && !argument.empty() && argument != "-") {
        result.list_file = argument;
        continue;
      }
      return Rejected("unexpected argument '" + argument + "'");
    }
    const size_t equals = argument.find('=');
    const bool long_form = argument.starts_with("--");
    const std::string_view name =
        long_form && equals != std::string::npos ? std::string_view(argument).substr(0, equals)
                                                 : std::string_view(argument);
    const CommandLineOption* option = FindOption(options, name);
    if (!option) return Rejected("unknown option '" + std::string(name) + "'");

    std::string value;
    if (option->value_name) {
      if (long_form && equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      }
      // Missing and empty alike.
      if (value.empty()) {
        return Rejected("option '" + std::string(name) + "' needs a value " + option->value_name);
      }
    } else if (equals != std::string::npos && long_form) {
      return Rejected("option '" + std::string(name) + "' takes no value");
    }
    if (std::optional<std::string> error = option->apply(result, value)) {
      return Rejected("option '" + std::string(name) + "': " + *error);
    }
  }
  // An action is carried out by the instance already running, with its own list.
  if (result.action == CommandLine::Action::Start && !result.send.empty() && !result.list_file.empty()) {
    return Rejected("option '--list' cannot go with '--" + result.send + "'");
  }
  return result;
}

std::string VersionLine() { return std::string("clickreplay ") + CLICKREPLAY_VERSION; }

std::string UsageText(std::span<const CommandLineOption> options) {
  // Left column: "-h, --help" or "    --time-server HOST[:PORT]", padded to
  // the widest entry so the help lines start in one column.
  std::vector<std::string> left;
  size_t width = 0;
  for (const CommandLineOption& option : options) {
    std::string entry = option.alias ? std::string(option.alias) + ", " : std::string("    ");
    entry += option.name;
    if (option.value_name) entry += std::string(" ") + option.value_name;
    width = std::max(width, entry.size());
    left.push_back(std::move(entry));
  }
  std::string text = "Usage: clickreplay [OPTION]...\n"
                     "  or:  clickreplay FILE\n"
                     "Collect screen points in a list and replay them as left clicks.\n\n"
                     "Options:\n";
  for (size_t i = 0; i < options.size(); ++i) {
    text += "  " + left[i] + std::string(width - left[i].size() + 2, ' ') + options[i].help + "\n";
  }
  return text;
}

std::optional<CommandLineReply> ReplyTo(const CommandLine& command_line) {
  switch (command_line.action) {
    case CommandLine::Action::Start:
      return std::nullopt;
    case CommandLine::Action::ShowVersion:
      return CommandLineReply{VersionLine() + "\n", false, 0};
    case CommandLine::Action::ShowHelp:
      return CommandLineReply{UsageText(), false, 0};
    case CommandLine::Action::Reject:
      return CommandLineReply{"clickreplay: " + command_line.error + "\n" + UsageText(), true, 2};
  }
  return std::nullopt;
}
