/*
 * Splits a subcommand's words once, in the ArgList constructor, into positional words and named
 * options, and answers later queries from those two lists. Option names are stored without their
 * dashes, except "-o", so callers ask for "cell" but for "-o". The single-value getters go through
 * value(), and the numeric ones pass its text on to parse_real or parse_int. Bad input ends in a
 * UsageError, whether a value is missing or a number is malformed.
 */
#include "qxtool/args.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qxtool/command.h"

namespace qxtool {

namespace {
// A bare "--" has no name after the dashes, so it counts as an ordinary word.
bool is_option(const std::string& s) {
  // "-1.5" is a number, not an option.
  return s.size() > 2 && s[0] == '-' && s[1] == '-';
}
}  // namespace

ArgList::ArgList(const std::vector<std::string>& args, const std::vector<std::string>& switches) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" || is_option(a)) {
      const std::string name = a == "-o" ? "-o" : a.substr(2);
      std::vector<std::string> vals;
      // A switch skips this block and is stored with an empty list: has() finds it, while value()
      // passes over it.
      if (std::find(switches.begin(), switches.end(), name) == switches.end()) {
        // Take following tokens that are not options themselves.
        while (i + 1 < args.size() && !is_option(args[i + 1]) && args[i + 1] != "-o") {
          // Advancing i here keeps the value from being visited again as a positional word.
          vals.push_back(args[++i]);
          // Single-valued options stop after one; multi-valued ones are read with values().
          if (name != "cell" && name != "wavelength") break;
        }
        if (vals.empty()) throw UsageError{"option " + a + " needs a value"};
      }
      options_.emplace_back(name, std::move(vals));
    } else {
      positional_.push_back(a);
    }
  }
}

bool ArgList::has(const std::string& name) const {
  return std::any_of(options_.begin(), options_.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> ArgList::value(const std::string& name) const {
  // Searching backwards lets the last occurrence win: "--width 3 --width 5" yields "5".
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->first == name && !it->second.empty()) return it->second.front();
  return std::nullopt;
}

std::vector<std::string> ArgList::values(const std::string& name) const {
  // Repeated options are not merged; the last occurrence replaces earlier ones.
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->first == name) return it->second;
  return {};
}

double ArgList::real(const std::string& name, double fallback) const {
  auto v = value(name);
  return v ? parse_real(*v, "--" + name) : fallback;
}

int ArgList::integer(const std::string& name, int fallback) const {
  auto v = value(name);
  return v ? parse_int(*v, "--" + name) : fallback;
}

std::string ArgList::text(const std::string& name, const std::string& fallback) const {
  auto v = value(name);
  return v ? *v : fallback;
}

std::string ArgList::required(const std::string& name) const {
  auto v = value(name);
  if (!v) throw UsageError{"missing option " + (name == "-o" ? name : "--" + name)};
  return *v;
}

double parse_real(const std::string& text, const std::string& what) {
  double v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Comparing ptr with the end refuses trailing text such as "1.5x"; the finite check refuses
  // "inf" and "nan", which from_chars accepts.
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(v))
    throw UsageError{what + ": '" + text + "' is not a number"};
  return v;
}

int parse_int(const std::string& text, const std::string& what) {
  int v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // "2.0" fails here because parsing stops at the point; a value too large for int fails through
  // ec.
  if (ec != std::errc() || ptr != text.data() + text.size())
    throw UsageError{what + ": '" + text + "' is not an integer"};
  return v;
}

}  // namespace qxtool
