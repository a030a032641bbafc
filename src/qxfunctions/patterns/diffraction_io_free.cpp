// Reader of "free" pattern files: "start step end" and then the intensities, any number per line.
#include <cmath>
#include <string>

#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

// Skips leading text lines, takes start, step and end from the first numeric line, then gathers
// each later token as an intensity. The step only fixes how many points are expected; the returned
// x values come from start and end.
PointTable DiffractionIOFree::read_fromfile(const std::string& path) const {
  check_exist(path);
  // Owns the text that the views below point into, so it must outlive them.
  const FileBytes file = read_file_bytes(path);
  const std::string_view bytes = file.view();
  const std::vector<std::string_view> lines = split_lines(bytes);

  size_t first = 0;
  for (; first < lines.size(); ++first) {
    if (is_blank(lines[first])) fail_read(path, first + 1, "blank line before the data");
    if (is_numeric_line(lines[first])) break;
  }
  if (first == lines.size()) fail_read(path, 0, "no numeric data found");

  const auto head = split_tokens(lines[first]);
  // Tokens past the third are ignored, not counted as intensities.
  if (head.size() < 3) fail_read(path, first + 1, "expected start, step and end");
  double range[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const auto value = parse_real(head[static_cast<size_t>(k)]);
    if (!value) fail_read(path, first + 1, quoted_token(head[static_cast<size_t>(k)]) + " is not a number");
    range[k] = *value;
  }
  const double start = range[0], step = range[1], end = range[2];
  // Rounding absorbs decimal error: 0 0.1 0.3 divides to just under 3. A zero step becomes NAN,
  // which the next check rejects; a negative step passes when end lies below start.
  const double steps = step != 0.0 ? std::round((end - start) / step) : NAN;
  // More than 10^12 points would take terabytes of text: such a header is damaged.
  if (!std::isfinite(steps) || steps < 0 || steps > 1e12)
    fail_read(path, first + 1, "start, step and end give no points");

  std::vector<double> intensities;
  for (size_t i = first + 1; i < lines.size(); ++i) {
    for (std::string_view token : split_tokens(lines[i])) {
      const auto value = parse_real(token);
      if (!value) fail_read(path, i + 1, quoted_token(token) + " is not a number");
      intensities.push_back(*value);
    }
  }
  // Both ends count: 10 0.5 12 makes 4 steps, so 5 intensities.
  if (static_cast<double>(intensities.size()) != steps + 1)
    fail_read(path, 0,
              "holds " + std::to_string(intensities.size()) + " intensities but start, step and end give " +
                  std::to_string(static_cast<long long>(steps) + 1) + " points");
  return even_spread_table(start, end, intensities);
}

}  // namespace qx
