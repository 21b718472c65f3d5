#pragma once
// The command line of a GUI-subsystem program: its arguments as UTF-8 and the
// way a reply (--help, --version, an error) reaches the user. A GUI program
// has no console of its own; it writes to the handles its parent redirected,
// or where there are none or they cannot be written, to the console of the
// parent (a Command Prompt), and from Explorer there is none: it then says
// nothing. A Command Prompt does not wait for a GUI program, so the reply may
// come after its next prompt (`start /wait` waits).

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"

// The arguments after the program name, as UTF-8. Nothing when Windows cannot
// split the command line (then the program must not guess).
std::optional<std::vector<std::string>> ProgramArguments();

// Writes the reply where the user can see it, if anywhere, and returns the
// exit code the program ends with.
int DeliverReply(const CommandLineReply& reply);

// Writes one line to the error output the parent redirected, or else to the
// parent's console (let go of again at once). False when nobody can see it
// (started from Explorer) or the writing failed.
bool TellOnConsole(const std::string& line);

// UTF-8 to UTF-16; nothing when the text is not UTF-8.
std::optional<std::wstring> WideFromUtf8(const std::string& text);
