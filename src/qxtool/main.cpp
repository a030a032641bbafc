// qxtool: batch access to the data layer and the crystallographic library.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "qxtool/command.h"

namespace qxtool {

namespace {
// A function-local static is built on the first call, so a CommandRegistrar in another source file
// can register before main starts, whatever order the static objects are initialised in.
std::vector<Command>& registry() {
  static std::vector<Command> all;
  return all;
}

void print_usage(std::FILE* out) {
  std::fprintf(out, "usage: qxtool <command> [arguments]\n\ncommands:\n");
  for (const Command& c : registry()) std::fprintf(out, "  %s\n", c.usage.c_str());
  std::fprintf(out,
               "\nexit status:\n  0  success\n  1  the operation failed (message on stderr)\n"
               "  2  bad command line (usage on stderr)\n"
               "  3  some inputs could not be read (cifs): the others are printed, the failures listed on "
               "stderr\n");
}
}  // namespace

// Appends without looking for an equal name. The loop in main stops at the first match, so a
// second command of the same name would be listed by help but not run.
void register_command(Command command) { registry().push_back(std::move(command)); }
const std::vector<Command>& commands() { return registry(); }

}  // namespace qxtool

int main(int argc, char** argv) {
  using namespace qxtool;
  if (argc < 2) {
    print_usage(stderr);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    print_usage(stdout);
    return kExitOk;
  }
  for (const Command& c : commands()) {
    if (c.name != name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    // UsageError does not derive from std::exception, so it needs its own handler. The two
    // handlers separate exit code 2, with the usage of this command, from exit code 1, with the
    // message alone.
    try {
      return c.run(args);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "qxtool %s: %s\nusage: qxtool %s\n", name.c_str(), e.message.c_str(),
                   c.usage.c_str());
      return kExitUsage;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return kExitError;
    }
  }
  std::fprintf(stderr, "qxtool: unknown command '%s'\n", name.c_str());
  print_usage(stderr);
  return kExitUsage;
}
