// Readers of the fixed-column neutron formats "d1ad2b", "d1bd20" and "dmc".
#include <algorithm>
#include <cmath>
#include <string>

#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

struct Lines {
  FileBytes bytes;
  std::vector<std::string_view> lines;

  /// Line `number`, counted from 1; fails when the file is shorter.
  std::string_view at(const std::string& path, size_t number) const {
    if (number > lines.size()) fail_read(path, number, "the file ends before this line");
    return lines[number - 1];
  }
};

Lines load(const std::string& path) {
  Lines l;
  l.bytes = read_file_bytes(path);
  l.lines = split_lines(l.bytes);
  return l;
}

double token_number(const std::string& path, size_t line_number, const std::vector<std::string_view>& tokens,
                    long index, const char* what) {
  const long i = index < 0 ? static_cast<long>(tokens.size()) + index : index;
  if (i < 0 || i >= static_cast<long>(tokens.size())) fail_read(path, line_number, std::string("no ") + what);
  const auto value = parse_real(tokens[static_cast<size_t>(i)]);
  if (!value)
    fail_read(path, line_number,
              std::string(what) + " " + quoted_token(tokens[static_cast<size_t>(i)]) + " is not a number");
  return *value;
}

/// Cuts a line into fields of `width` characters and parses each after skipping `skip` characters.
/// Blank fields that end the line are trailing blanks, not values. Each byte is looked at a
/// bounded number of times, however long the line.
void read_fields(const std::string& path, size_t line_number, std::string_view line, size_t width,
                 size_t skip, bool keep_short_remainder, std::vector<double>& out, size_t limit = SIZE_MAX) {
  const size_t last = line.find_last_not_of(" \t\r\n\v\f");
  const size_t used = last == std::string_view::npos ? 0 : last + 1;  // trailing blanks cut off
  for (size_t at = 0; at < used && out.size() < limit; at += width) {
    std::string_view field = line.substr(at, width);
    if (field.size() < width && !keep_short_remainder) break;
    field = trim(field.substr(std::min(skip, field.size())));
    const auto value = parse_real(field);
    if (!value)
      fail_read(path, line_number, "field " + quoted_token(line.substr(at, width)) + " is not a number");
    out.push_back(*value);
  }
}

/// A step that lays out a grid: finite and above zero.
double usable_step(const std::string& path, size_t line_number, double step) {
  if (!(step > 0.0) || !std::isfinite(step))
    fail_read(path, line_number, "the step " + shortest_real_text(step) + " is not above zero");
  return step;
}

/// Data lines from `first` until the line before the one containing "-1000" (that line not read).
std::vector<double> read_until_end_mark(const std::string& path, const Lines& l, size_t first, size_t width) {
  std::vector<double> intensities;
  for (size_t number = first;; ++number) {
    if (number >= l.lines.size()) fail_read(path, 0, "no end mark -1000 found");
    if (l.lines[number].find("-1000") != std::string_view::npos) break;  // next line holds the mark
    read_fields(path, number, l.lines[number - 1], width, 2, false, intensities);
  }
  if (intensities.empty()) fail_read(path, 0, "no intensities before the end mark -1000");
  return intensities;
}

}  // namespace

PointTable DiffractionIOD1AD2B::read_fromfile(const std::string& path) const {
  check_exist(path);
  const Lines l = load(path);
  const double step = usable_step(path, 2, token_number(path, 2, split_tokens(l.at(path, 2)), 2, "step"));
  const auto start = parse_real(trim(l.at(path, 3)));
  if (!start) fail_read(path, 3, "the start " + quoted_token(trim(l.at(path, 3))) + " is not a number");
  return equal_step_table(*start, step, read_until_end_mark(path, l, 5, 8));
}

PointTable DiffractionIOD1BD20::read_fromfile(const std::string& path) const {
  check_exist(path);
  const Lines l = load(path);
  const auto tokens = split_tokens(l.at(path, 4));
  const double start = token_number(path, 4, tokens, 2, "start");
  const double step = usable_step(path, 4, token_number(path, 4, tokens, -4, "step"));
  return equal_step_table(start, step, read_until_end_mark(path, l, 6, 10));
}

PointTable DiffractionIODMC::read_fromfile(const std::string& path) const {
  check_exist(path);
  const Lines l = load(path);
  const auto tokens = split_tokens(l.at(path, 3));
  const double start = token_number(path, 3, tokens, 0, "start");
  const double step = token_number(path, 3, tokens, 1, "step");
  const double end = token_number(path, 3, tokens, 2, "end");
  // The header must lay out a grid of at least two points that ends on `end`.
  const double ratio = step > 0.0 ? (end - start) / step : NAN;
  const double steps = std::round(ratio);
  if (!std::isfinite(ratio) || steps < 1 || steps > 1e9 || std::fabs(ratio - steps) > 1e-3)
    fail_read(path, 3, "start, step and end give no grid of points");
  const auto n = static_cast<size_t>(steps) + 1;
  std::vector<double> intensities;
  for (size_t number = 4; number <= l.lines.size() && intensities.size() < n; ++number)
    read_fields(path, number, l.lines[number - 1], 8, 0, true, intensities, n);
  if (intensities.size() != n)
    fail_read(path, 0,
              "holds " + std::to_string(intensities.size()) + " intensities but start, step and end give " +
                  std::to_string(n) + " points");
  return even_spread_table(start, end, intensities);
}

}  // namespace qx
