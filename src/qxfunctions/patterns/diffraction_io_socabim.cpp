// Reader of "socabim" pattern files (versions 2 and 3 of the keyword text format).
//
// The header is every line before the first numeric line. Version 3 holds one count per line.
// Version 2 files hold one range after a block keyword: "_2THETACOUNTS" (or "_2THETACPS") blocks are
// lines of angle/count pairs, "_COUNTS" (or "_CPS") blocks, and files without a block keyword, hold
// counts only, any number per line. A version-2 range ends at the next keyword line ("_..." or ";"),
// which starts a further range that is not read. x is always the grid from _START with _STEPSIZE.
#include <optional>
#include <string>

#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

std::string_view after_equals(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  const auto tokens = split_tokens(line.substr(eq + 1));
  return tokens.empty() ? std::string_view{} : tokens.front();
}

bool holds_pairs(std::string_view keyword) { return keyword == "_2THETACOUNTS" || keyword == "_2THETACPS"; }
bool holds_counts(std::string_view keyword) { return keyword == "_COUNTS" || keyword == "_CPS"; }

}  // namespace

PointTable DiffractionIOSocabim::read_fromfile(const std::string& path) const {
  check_exist(path);
  const FileBytes file = read_file_bytes(path);
  const std::string_view bytes = file.view();
  const std::vector<std::string_view> lines = split_lines(bytes);

  std::optional<long long> version;
  std::optional<double> step, start;
  bool pairs = false;
  size_t first = 0;
  for (; first < lines.size() && !is_numeric_line(lines[first]); ++first) {
    const std::string_view line = lines[first];
    const size_t number = first + 1;
    if (line.find("_FILEVERSION") != std::string_view::npos) {
      version = parse_integer(after_equals(line));
      if (!version) fail_read(path, number, "_FILEVERSION is not an integer");
    } else if (line.find("_STEPSIZE") != std::string_view::npos) {
      step = parse_real(after_equals(line));
      if (!step) fail_read(path, number, "_STEPSIZE is not a number");
    } else if (line.find("_START") != std::string_view::npos) {
      start = parse_real(after_equals(line));
      if (!start) fail_read(path, number, "_START is not a number");
    } else if (holds_pairs(trim(line))) {
      pairs = true;
    } else if (holds_counts(trim(line))) {
      pairs = false;
    }
  }
  if (!version) fail_read(path, 0, "no _FILEVERSION in the header");
  if (!step) fail_read(path, 0, "no _STEPSIZE in the header");
  if (!start) fail_read(path, 0, "no _START in the header");
  if (*version != 2 && *version != 3)
    fail_read(path, 0, "file version " + std::to_string(*version) + " is not supported (only 2 and 3)");
  if (first == lines.size()) fail_read(path, 0, "no numeric data found");

  std::vector<double> counts;
  counts.reserve(lines.size() - first);
  for (size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (*version == 3) {
      if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    }
    const auto tokens = split_tokens(line);
    if (tokens.empty()) continue;
    if (*version == 2 && (tokens[0].front() == '_' || tokens[0].front() == ';')) break;
    if (*version == 3 && tokens.size() != 1) fail_read(path, i + 1, "expected one count per line");
    if (pairs && tokens.size() < 2) fail_read(path, i + 1, "expected an angle and a count");
    const size_t from = pairs ? 1 : 0;
    const size_t to = pairs ? 2 : tokens.size();
    for (size_t k = pairs ? 0 : from; k < to; ++k) {
      const auto value = parse_real(tokens[k]);
      if (!value) fail_read(path, i + 1, quoted_token(tokens[k]) + " is not a number");
      if (k >= from) counts.push_back(*value);
    }
  }
  return equal_step_table(*start, *step, counts);
}

}  // namespace qx
