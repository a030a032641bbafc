// Reader of "xys" pattern files: a table of x, intensity and optional further columns.
#include <algorithm>
#include <string>

#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

// Lines ahead of the first numeric one are passed over as headings, but a blank line among them is
// an error. The search leaves that first numeric line in `line`, where the second loop picks it
// up.
PointTable DiffractionIOXYS::read_fromfile(const std::string& path) const {
  check_exist(path);
  const FileBytes file = read_file_bytes(path);
  const std::string_view bytes = file.view();
  LineCursor cursor(bytes);
  std::string_view line;
  bool found = false;
  while (cursor.next(line)) {
    if (is_blank(line)) fail_read(path, cursor.number(), "blank line before the data");
    if ((found = is_numeric_line(line))) break;
  }
  if (!found) fail_read(path, 0, "no numeric data found");

  // At most one row per line: this one and those after it.
  const std::string_view rest = cursor.rest();
  // If "2 5\n3 6" remains after the first data line, this gives 1 + 1 + 1 = 3 rows; the last term
  // counts a final line without a newline.
  const auto capacity = static_cast<Eigen::Index>(1 + std::count(rest.begin(), rest.end(), '\n') +
                                                  (!rest.empty() && rest.back() != '\n' ? 1 : 0));
  PointTable table(capacity, 2);
  Eigen::Index rows = 0;
  size_t columns = 0;
  std::vector<std::string_view> tokens;
  do {
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    split_tokens(line, tokens);
    // `continue` in a do-while still evaluates cursor.next(line), so a line without tokens
    // advances the cursor without using a row.
    if (tokens.empty()) continue;
    if (columns == 0) {
      columns = tokens.size();
      if (columns < 2) fail_read(path, cursor.number(), "expected at least two columns (x and intensity)");
    } else if (tokens.size() != columns) {
      fail_read(path, cursor.number(),
                "expected " + std::to_string(columns) + " columns, found " + std::to_string(tokens.size()));
    }
    for (size_t k = 0; k < tokens.size(); ++k) {
      const auto value = parse_real(tokens[k]);
      if (!value) fail_read(path, cursor.number(), quoted_token(tokens[k]) + " is not a number");
      // Further columns must parse as numbers too, but only the first two are stored.
      if (k < 2) table(rows, static_cast<Eigen::Index>(k)) = *value;
    }
    ++rows;
  } while (cursor.next(line));
  if (rows == capacity) return table;
  // Skipped lines leave unfilled rows at the end of the table, so they are cut off here.
  return table.topRows(rows);
}

}  // namespace qx
