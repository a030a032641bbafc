// Subcommand registry of the qxtool command-line program.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qxtool {

/// Exit codes shared by all subcommands.
constexpr int kExitOk = 0;
constexpr int kExitError = 1;    // the operation failed; message on stderr
constexpr int kExitUsage = 2;    // bad command line; usage on stderr
constexpr int kExitPartial = 3;  // some inputs could not be read; results of the others printed

/// One subcommand: `qxtool <name> args...`.
struct Command {
  std::string name;
  std::string usage;  // one or more lines, shown by `qxtool help`
  std::function<int(const std::vector<std::string>& args)> run;
};

void register_command(Command command);
const std::vector<Command>& commands();

/// Registers a command at start-up; define one static instance per cmd_*.cpp.
struct CommandRegistrar {
  explicit CommandRegistrar(Command command) { register_command(std::move(command)); }
};

/// Thrown by argument helpers on a malformed command line; main prints it with the usage.
struct UsageError {
  std::string message;
};

}  // namespace qxtool
