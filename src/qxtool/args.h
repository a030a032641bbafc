// Small helpers to read options and positional arguments of a subcommand.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qxtool {

/// Splits "--name value" options from positional arguments. Flags listed in
/// `switches` take no value.
class ArgList {
 public:
  ArgList(const std::vector<std::string>& args, const std::vector<std::string>& switches = {});

  const std::vector<std::string>& positional() const { return positional_; }
  bool has(const std::string& name) const;
  std::optional<std::string> value(const std::string& name) const;
  /// All values given for an option taking several following numbers (e.g. "--cell a b c ...").
  std::vector<std::string> values(const std::string& name) const;

  double real(const std::string& name, double fallback) const;
  int integer(const std::string& name, int fallback) const;
  std::string text(const std::string& name, const std::string& fallback) const;
  /// Fails with a usage error when the option is missing.
  std::string required(const std::string& name) const;

 private:
  std::vector<std::string> positional_;
  std::vector<std::pair<std::string, std::vector<std::string>>> options_;
};

double parse_real(const std::string& text, const std::string& what);
int parse_int(const std::string& text, const std::string& what);

}  // namespace qxtool
