// Reader of the engine's profile file (.prf).
#include "qxfunctions/outputs/prfio.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "qxfunctions/errors.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

using Tokens = std::vector<std::string_view>;

// Marked noreturn because callers such as to_real rely on it to end the function on bad input.
[[noreturn]] void fail(const std::string& file, std::size_t line_no, const std::string& what) {
  throw KalvenorOutputReadError(file + ", line " + std::to_string(line_no) + ": " + what);
}

// Cuts the token to 80 characters, so that a damaged line cannot fill the error message.
std::string shown(std::string_view token) { return std::string(token.substr(0, 80)); }

double to_real(std::string_view token, const std::string& file, std::size_t line_no) {
  double v = 0.0;
  const char* end = token.data() + token.size();
  const char* begin = token.data() + (token.size() > 1 && token[0] == '+' ? 1 : 0);
  auto res = std::from_chars(begin, end, v);
  if (res.ec != std::errc() || res.ptr != end) fail(file, line_no, "'" + shown(token) + "' is not a number");
  return v;
}

// Goes through a double, so "3.0" and "1e2" are accepted as 3 and 100 while "2.5" is refused. The
// range test is written in negated form so that NaN fails it too, and it comes before the cast,
// which needs a value that fits.
int to_int(std::string_view token, const std::string& file, std::size_t line_no) {
  const double v = to_real(token, file, line_no);
  if (!(v >= INT_MIN && v <= INT_MAX) || v != std::trunc(v))
    fail(file, line_no, "'" + shown(token) + "' is not an integer");
  return static_cast<int>(v);
}

FileBytes load(const std::filesystem::path& file) {
  std::error_code ec;
  // A folder or other non-regular file is reported like a missing one. The error_code overload
  // keeps the test itself from throwing its own exception.
  if (!std::filesystem::is_regular_file(file, ec))
    throw std::filesystem::filesystem_error("Cannot open profile file", file,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  try {
    return read_file_bytes(file.string());
  } catch (const DiffractionReadError& e) {
    // Turns the byte reader's error into the type that callers of this reader are told to expect.
    throw KalvenorOutputReadError(e.what());
  }
}

}  // namespace

PrfIO::PrfIO(std::string path, std::string identifier)
    : jobpath(std::move(path)), jobid(std::move(identifier)) {}

// One pass over the bytes of the file. Counts given in the file decide how many lines are read,
// never how much memory is taken before those lines are there: the profile table grows only up
// to what the rest of the file can hold, so a damaged count ends as "the file ends too early".
void PrfIO::read_data(std::optional<int> /*pattern_index*/) {
  const std::filesystem::path file = std::filesystem::path(jobpath) / (jobid + ".prf");
  const std::string name = file.string();
  // The line and its tokens are views, so these bytes have to stay alive until the function ends.
  const FileBytes bytes = load(file);
  LineCursor cursor(bytes.view());
  std::string_view line;
  Tokens t;
  auto next_line = [&] {
    if (!cursor.next(line)) fail(name, cursor.number(), "the file ends too early");
  };
  // Each call refills t, so a value needed after the next read must be taken out first, as
  // last_token is.
  auto next_tokens = [&](std::size_t min_count) {
    next_line();
    split_tokens(line, t);
    if (t.size() < min_count)
      fail(name, cursor.number(), "expected at least " + std::to_string(min_count) + " values");
  };

  next_line();  // title
  next_tokens(5);
  const int phases = to_int(t[0], name, cursor.number());
  const int points = to_int(t[1], name, cursor.number());
  if (phases < 0 || points < 0) fail(name, cursor.number(), "negative phase or point count");
  nphase = phases;
  zerovalue = to_real(t[4], name, cursor.number());
  // Without phases the loop below does not run, and the region count is then the last token of
  // this line.
  std::string last_token(t.back());
  std::size_t last_line = cursor.number();

  // Reflection counts, eight phases per line; the last token of the last one is the
  // number of excluded regions.
  const int count_lines = phases / 8 + (phases % 8 ? 1 : 0);
  for (int c = 0; c < count_lines; ++c) {
    const std::size_t expected = (c < phases / 8) ? 8 : static_cast<std::size_t>(phases % 8);
    next_tokens(expected);
    // The counts are not kept; converting them only verifies that they are integers.
    for (std::size_t j = 0; j < expected; ++j) to_int(t[j], name, cursor.number());
    last_token = t.back();
    last_line = cursor.number();
  }
  const int regions = to_int(last_token, name, last_line);
  if (regions < 0) fail(name, last_line, "negative number of excluded regions");

  // The limits are collected before the matrix is sized, so a huge region count runs into the end
  // of the file instead of a huge allocation.
  std::vector<double> limits;
  for (int r = 0; r < regions; ++r) {
    next_tokens(2);
    limits.push_back(to_real(t[0], name, cursor.number()));
    limits.push_back(to_real(t[1], name, cursor.number()));
  }
  excluded = Eigen::MatrixXd(regions, 2);
  for (int r = 0; r < regions; ++r) {
    excluded(r, 0) = limits[2 * static_cast<std::size_t>(r)];
    excluded(r, 1) = limits[2 * static_cast<std::size_t>(r) + 1];
  }

  next_line();  // column header

  patterns = Eigen::MatrixXd(0, 0);
  Eigen::Index cols = 0;
  for (Eigen::Index p = 0; p < points; ++p) {
    next_line();
    split_tokens(line, t);
    if (t.empty()) fail(name, cursor.number(), "empty profile line");
    if (p == 0) {
      // Every further row takes at least two bytes per value ("1 ").
      cols = static_cast<Eigen::Index>(t.size());
      // Estimates the rows that can still follow. The added 1 allows for a last line without a
      // line end: with 5 values per row and 99 bytes left, 100 / 10 gives 10 more rows.
      const auto room = static_cast<Eigen::Index>((cursor.rest().size() + 1) / (2 * t.size()));
      patterns.resize(std::min<Eigen::Index>(points, 1 + room), cols);
    } else if (static_cast<Eigen::Index>(t.size()) != cols) {
      fail(name, cursor.number(),
           "profile line with " + std::to_string(t.size()) + " values instead of " + std::to_string(cols));
    }
    // Keeps the rows already read and doubles the table, so 4 full rows become 8. The size is
    // capped at the point count and the loop runs to that count, so no unused rows remain at the
    // end.
    if (p >= patterns.rows()) patterns.conservativeResize(std::min<Eigen::Index>(points, 2 * p), cols);
    for (Eigen::Index c = 0; c < cols; ++c)
      patterns(p, c) = to_real(t[static_cast<std::size_t>(c)], name, cursor.number());
  }

  // Emptied first, so that a second call replaces the marks instead of adding to them.
  reflections.clear();
  while (cursor.next(line)) {
    split_tokens(line, t);
    if (t.empty()) continue;
    const std::size_t no = cursor.number();
    const std::size_t open = line.find('(');
    if (open == std::string_view::npos) fail(name, no, "reflection line without (h k l)");
    // Skips a run of '(' so that the index field begins after the last of them.
    const std::size_t from = line.find_first_not_of('(', open);
    const std::size_t close = from == std::string_view::npos ? std::string_view::npos : line.find(')', from);
    if (close == std::string_view::npos) fail(name, no, "reflection line without closing ')'");
    const std::string_view indices = line.substr(from, close - from);
    // The indices are cut by column, not by blanks, because full fields touch: "-10-11-12" gives
    // -10, -11 and -12, and "  1 -1 10" gives 1, -1 and 10.
    if (indices.size() < 9) fail(name, no, "reflection indices shorter than three 3-character fields");
    PrfReflection ref;
    ref.x = to_real(t.front(), name, no);
    ref.h = to_int(trim(indices.substr(0, 3)), name, no);
    ref.k = to_int(trim(indices.substr(3, 3)), name, no);
    ref.l = to_int(trim(indices.substr(6, 3)), name, no);
    // The phase number is the last word of the line, wherever the closing parenthesis stands.
    ref.ph = to_int(t.back(), name, no);
    reflections.push_back(ref);
  }
}

}  // namespace qx
