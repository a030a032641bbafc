// Reader of "xys" pattern files: a table of x, intensity and optional further columns.
#include <string>

#include "qxfunctions/app_io/diffraction_io.h"
#include "qxfunctions/app_io/text_lines.h"

namespace qx {

// Skips header lines until one starts with a number, then requires the same column count of each
// data row. Only the first two columns reach the returned table.
PointTable DiffractionIOXYS::read_fromfile(const std::string& path) const {
  check_exist(path);
  const std::string bytes = read_file_bytes(path);
  const std::vector<std::string_view> lines = split_lines(bytes);

  size_t first = 0;
  for (; first < lines.size(); ++first) {
    // Header text is skipped, but a blank line inside it is an error; the + 1 turns the index into
    // a line number counted from 1.
    if (is_blank(lines[first])) fail_read(path, first + 1, "blank line before the data");
    if (is_numeric_line(lines[first])) break;
  }
  if (first == lines.size()) fail_read(path, 0, "no numeric data found");

  std::vector<double> xs, ys;
  xs.reserve(lines.size() - first);
  ys.reserve(lines.size() - first);
  size_t columns = 0;
  for (size_t i = first; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    // Cutting at '#' first keeps a comment from counting as columns: "10.5 200 # peak" has two.
    // Lines left empty are skipped, so blank lines are allowed once the data has begun.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const auto tokens = split_tokens(line);
    if (tokens.empty()) continue;
    if (columns == 0) {
      columns = tokens.size();
      if (columns < 2) fail_read(path, i + 1, "expected at least two columns (x and intensity)");
    } else if (tokens.size() != columns) {
      fail_read(path, i + 1,
                "expected " + std::to_string(columns) + " columns, found " + std::to_string(tokens.size()));
    }
    // Further columns are parsed too, so a word in them that is no number is an error even though
    // their values are not stored.
    for (size_t k = 0; k < tokens.size(); ++k) {
      const auto value = parse_real(tokens[k]);
      if (!value) fail_read(path, i + 1, "'" + std::string(tokens[k]) + "' is not a number");
      if (k == 0) xs.push_back(*value);
      if (k == 1) ys.push_back(*value);
    }
  }
  PointTable table(static_cast<Eigen::Index>(xs.size()), 2);
  for (size_t i = 0; i < xs.size(); ++i) {
    table(static_cast<Eigen::Index>(i), 0) = xs[i];
    table(static_cast<Eigen::Index>(i), 1) = ys[i];
  }
  return table;
}

}  // namespace qx
