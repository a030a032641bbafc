// What `kalvenorapp --help` prints: how to start the window and every batch command.
#pragma once

#include <string>
#include <vector>

namespace qxapp {

/// One batch command as `--help` lists it.
struct BatchUsage {
  std::string name;      // the word after --batch
  std::string synopsis;  // the arguments after the name
  std::string summary;   // one or two sentences on what it does
};

/// Every batch command, in the order `--help` lists them. A new batch command adds its entry here.
const std::vector<BatchUsage>& batch_usages();

/// The usage line of one batch command ("usage: kalvenorapp --batch NAME ..."); empty for an unknown name.
std::string batch_usage_line(const std::string& name);

/// The whole `--help` text: the window start, its options, then every batch command.
std::string help_text();

/// Whether `argument` asks for the help text.
bool is_help_option(const std::string& argument);

}  // namespace qxapp
