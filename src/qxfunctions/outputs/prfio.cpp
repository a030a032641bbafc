// Reader of the engine's profile file (.prf).
#include "qxfunctions/outputs/prfio.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "qxfunctions/errors.h"

namespace qx {

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> tokens;
  std::istringstream in(line);
  for (std::string t; in >> t;) tokens.push_back(t);
  return tokens;
}

[[noreturn]] void fail(const std::string& file, std::size_t line_no, const std::string& what) {
  throw KalvenorOutputReadError(file + ", line " + std::to_string(line_no) + ": " + what);
}

double to_real(const std::string& token, const std::string& file, std::size_t line_no) {
  double v = 0.0;
  const char* end = token.data() + token.size();
  const char* begin = token.data() + (token.size() > 1 && token[0] == '+' ? 1 : 0);
  auto res = std::from_chars(begin, end, v);
  if (res.ec != std::errc() || res.ptr != end) fail(file, line_no, "'" + token + "' is not a number");
  return v;
}

int to_int(const std::string& token, const std::string& file, std::size_t line_no) {
  const double v = to_real(token, file, line_no);
  const int i = static_cast<int>(v);
  if (static_cast<double>(i) != v) fail(file, line_no, "'" + token + "' is not an integer");
  return i;
}

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot open profile file", file,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string trimmed(const std::string& text) {
  const std::size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

PrfIO::PrfIO(std::string path, std::string identifier)
    : jobpath(std::move(path)), jobid(std::move(identifier)) {}

void PrfIO::read_data(std::optional<int> /*pattern_index*/) {
  const std::filesystem::path file = std::filesystem::path(jobpath) / (jobid + ".prf");
  const std::string name = file.string();
  const std::vector<std::string> lines = read_lines(file);
  std::size_t i = 1;  // line 0 is the title
  auto need = [&](std::size_t count) {
    if (i + count > lines.size()) fail(name, lines.size(), "the file ends too early");
  };
  auto tokens_of = [&](std::size_t at, std::size_t min_count) {
    std::vector<std::string> t = split(lines[at]);
    if (t.size() < min_count)
      fail(name, at + 1, "expected at least " + std::to_string(min_count) + " values");
    return t;
  };

  need(1);
  std::vector<std::string> head = tokens_of(i, 5);
  const int phases = to_int(head[0], name, i + 1);
  const int points = to_int(head[1], name, i + 1);
  if (phases < 0 || points < 0) fail(name, i + 1, "negative phase or point count");
  nphase = phases;
  zerovalue = to_real(head[4], name, i + 1);
  std::string last_token = head.back();
  std::size_t last_line = i;
  ++i;

  // Reflection counts, eight phases per line; the last token of the last one is the
  // number of excluded regions.
  const int count_lines = phases / 8 + (phases % 8 ? 1 : 0);
  for (int c = 0; c < count_lines; ++c) {
    need(1);
    const std::size_t expected = (c < phases / 8) ? 8 : static_cast<std::size_t>(phases % 8);
    std::vector<std::string> t = tokens_of(i, expected);
    for (std::size_t j = 0; j < expected; ++j) to_int(t[j], name, i + 1);
    last_token = t.back();
    last_line = i;
    ++i;
  }
  const int regions = to_int(last_token, name, last_line + 1);
  if (regions < 0) fail(name, last_line + 1, "negative number of excluded regions");

  excluded = Eigen::MatrixXd(regions, 2);
  for (int r = 0; r < regions; ++r) {
    need(1);
    std::vector<std::string> t = tokens_of(i, 2);
    excluded(r, 0) = to_real(t[0], name, i + 1);
    excluded(r, 1) = to_real(t[1], name, i + 1);
    ++i;
  }

  need(1);
  ++i;  // column header

  need(static_cast<std::size_t>(points));
  std::vector<std::vector<double>> rows;
  rows.reserve(static_cast<std::size_t>(points));
  for (int p = 0; p < points; ++p, ++i) {
    std::vector<std::string> t = split(lines[i]);
    if (t.empty()) fail(name, i + 1, "empty profile line");
    if (!rows.empty() && t.size() != rows.front().size())
      fail(name, i + 1,
           "profile line with " + std::to_string(t.size()) + " values instead of " +
               std::to_string(rows.front().size()));
    std::vector<double> row;
    row.reserve(t.size());
    for (const std::string& s : t) row.push_back(to_real(s, name, i + 1));
    rows.push_back(std::move(row));
  }
  const Eigen::Index cols = rows.empty() ? 0 : static_cast<Eigen::Index>(rows.front().size());
  patterns = Eigen::MatrixXd(static_cast<Eigen::Index>(rows.size()), cols);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (Eigen::Index c = 0; c < cols; ++c) patterns(static_cast<Eigen::Index>(r), c) = rows[r][c];

  reflections.clear();
  for (; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (blank(line)) continue;
    std::vector<std::string> t = split(line);
    const std::size_t open = line.find('(');
    if (open == std::string::npos) fail(name, i + 1, "reflection line without (h k l)");
    std::size_t from = line.find_first_not_of('(', open);
    const std::size_t close = from == std::string::npos ? std::string::npos : line.find(')', from);
    if (close == std::string::npos) fail(name, i + 1, "reflection line without closing ')'");
    const std::string indices = line.substr(from, close - from);
    if (indices.size() < 9) fail(name, i + 1, "reflection indices shorter than three 3-character fields");
    PrfReflection ref;
    ref.x = to_real(t.front(), name, i + 1);
    ref.h = to_int(trimmed(indices.substr(0, 3)), name, i + 1);
    ref.k = to_int(trimmed(indices.substr(3, 3)), name, i + 1);
    ref.l = to_int(trimmed(indices.substr(6, 3)), name, i + 1);
    ref.ph = to_int(t.back(), name, i + 1);
    reflections.push_back(ref);
  }
}

}  // namespace qx
