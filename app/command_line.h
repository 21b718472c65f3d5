#pragma once
// The program's command line: one table of options, each with its help line,
// parsed into a CommandLine. The usage text is generated from the same table,
// so an option added to the table is parsed and documented at once. Both
// mains (X11 and Win32) use it before they open a window.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "timesync/time_server.h"

// What the command line asks for. Options that change how the program starts
// add their fields here.
struct CommandLine {
  enum class Action {
    Start,        // open the window as usual
    ShowVersion,  // print the version and exit 0
    ShowHelp,     // print the usage and exit 0
    Reject,       // the command line is not understood: usage to stderr, exit 2
  };
  Action action = Action::Start;
  std::string error;  // with Reject: what was wrong, one line without a newline
  // --schedule: the window shows its lower row (picker, advance, arm, stop,
  // countdown).
  bool schedule = false;
  // --time-server HOST[:PORT]: the clock is checked against this server and
  // the schedule fires by its time (implies schedule).
  std::optional<TimeServer> time_server;
  // --input=KIND: the desktop input the Linux program must use ("x11",
  // "wlroots" or "portal"); empty: chosen by the session.
  std::string input;
  // --run, --arm, --disarm, --capture: the action to hand to the instance
  // already running ("run", "arm", "disarm", "capture"); empty: start.
  std::string send;
  // --list FILE, or FILE as the only argument (what Windows passes for a file
  // dropped on the program): the list is read from FILE and kept there;
  // empty: the list lives in the window only and no file is touched.
  std::string list_file;
};

// One option of the table. `name` is the long form ("--version"); `alias` an
// optional short form ("-h"). An option with a `value_name` takes a value,
// given as "--name=VALUE" or as the next argument.
struct CommandLineOption {
  const char* name;
  const char* alias;       // nullptr when there is none
  const char* value_name;  // nullptr for a switch; shown in the usage ("HOST[:PORT]")
  const char* help;        // one line, English
  // Records the option in the result. `value` is empty for a switch. Returns
  // an error message when the value is not acceptable, nothing otherwise.
  std::optional<std::string> (*apply)(CommandLine& result, std::string_view value);
};

// The options the program understands, in the order the usage lists them.
std::span<const CommandLineOption> CommandLineOptions();

// Parses the arguments after the program name. The first problem makes the
// result Reject with its message; --help and --version win over the options
// around them, and a later problem (an unknown option) still rejects. An
// argument that is not an option is taken as the list file when it is the
// only argument, and refused otherwise.
// `options` is the program's table unless a test passes its own.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             std::span<const CommandLineOption> options = CommandLineOptions());

// "clickreplay 1.0.0"
std::string VersionLine();

// The usage: one line of synopsis and one line per option, from the table.
std::string UsageText(std::span<const CommandLineOption> options = CommandLineOptions());

// What the program answers before starting: the text, where it goes and the
// exit code. Nothing when the command line asks to start the window.
struct CommandLineReply {
  std::string text;
  bool to_stderr = false;
  int exit_code = 0;
};
std::optional<CommandLineReply> ReplyTo(const CommandLine& command_line);
