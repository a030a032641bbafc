// Reader of the engine's microstructure files (.mic).
#include "qxfunctions/outputs/micio.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "qxfunctions/errors.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

// Turns one microstructure text file into a MicData, which holds the width table and the average
// size and strain with their uncertainties. MicIO builds the file name from job identifier, phase
// and pattern, and read_mic_file does the reading. It loads all lines, finds the table header and
// the two average lines by their words, parses the rows in between and hands the average lines to
// read_average. A line that breaks the expected layout throws KalvenorOutputReadError, so the
// caller gets a complete result or none.
bool contains(const std::string& line, const char* word) { return line.find(word) != std::string::npos; }

std::string trimmed(const std::string& text) {
  const std::size_t a = text.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t") - a + 1);
}

// std::from_chars takes no leading '+', so one is skipped; a lone "+" is left in place and fails.
// The end check demands that the whole token is used, so "1.5x" is refused.
bool to_real(const std::string& token, double& v) {
  const char* end = token.data() + token.size();
  const char* begin = token.data() + (token.size() > 1 && token[0] == '+' ? 1 : 0);
  auto res = std::from_chars(begin, end, v);
  return res.ec == std::errc() && res.ptr == end && !token.empty();
}

/// "value(uncertainty)" after the first ':'; empty when the line carries a "!" remark.
std::optional<std::pair<double, double>> read_average(const std::string& line, const std::string& file,
                                                      const char* what) {
  if (contains(line, "!")) return std::nullopt;
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos)
    throw KalvenorOutputReadError(file + ": the average " + what + " line has no ':'");
  const std::string text = line.substr(colon + 1);
  const std::size_t open = text.find('(');
  // The search for ')' starts at the '(' found, and without a '(' the result stays npos, so one
  // test covers both missing signs.
  const std::size_t close = open == std::string::npos ? open : text.find(')', open);
  if (close == std::string::npos)
    throw KalvenorOutputReadError(file + ": the average " + what + " has no uncertainty in parentheses");
  std::string value;
  // Collects the text outside parentheses: " 250.12 ( 3.4)" leaves "250.12" as the value. Words
  // after the ')' are collected too and make the number test fail.
  int depth = 0;
  for (char c : text) {
    if (c == '(')
      ++depth;
    else if (c == ')' && depth > 0)
      --depth;
    else if (depth == 0)
      value += c;
  }
  std::pair<double, double> result;
  if (!to_real(trimmed(value), result.first) ||
      !to_real(trimmed(text.substr(open + 1, close - open - 1)), result.second))
    throw KalvenorOutputReadError(file + ": the average " + what +
                                  " is not a number: " + qx::quoted_token(trimmed(text)));
  return result;
}

}  // namespace

MicIO::MicIO(std::string path_, std::string jobid_) : path(std::move(path_)), jobid(std::move(jobid_)) {}

// For jobid "job", phase 1 and pattern 2 the name is "job1_2.mic"; without a pattern it is
// "job1.mic".
std::string MicIO::file_name(int phase, std::optional<int> pattern) const {
  std::string name = jobid + std::to_string(phase);
  if (pattern) name += "_" + std::to_string(*pattern);
  return name + ".mic";
}

MicData MicIO::read_fromfile(int phase, std::optional<int> pattern) const {
  return read_mic_file(std::filesystem::path(path) / file_name(phase, pattern));
}

MicData read_mic_file(const std::filesystem::path& file) {
  const std::string name = file.string();
  std::error_code ec;
  // On some platforms a folder opens as a stream and only fails on reading, so it is refused
  // first. A missing path passes this test and fails at the open below.
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
    throw std::filesystem::filesystem_error(std::filesystem::is_directory(file, ec)
                                                ? "Cannot read microstructure file (a folder)"
                                                : "Cannot read microstructure file (not a regular file)",
                                            file, std::make_error_code(std::errc::invalid_argument));
  std::ifstream in(file);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot open microstructure file", file,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Files with CR LF line ends keep the '\r' after getline, and trimmed() would not remove it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }

  // One past the last index means "not found", since no real line can have it.
  const std::size_t none = lines.size();
  std::size_t header = none, size_line = none, strain_line = none;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    // The first match wins, so later lines with the same words do not move the position.
    if (header == none && contains(l, "Icalc") && contains(l, "Iobs") && contains(l, "Beta_TCH")) header = i;
    if (size_line == none && contains(l, "Average") && contains(l, "size")) size_line = i;
    if (strain_line == none && contains(l, "Average") && contains(l, "strain")) strain_line = i;
  }
  if (header == none) throw KalvenorOutputReadError(name + ": no width table header");
  if (size_line == none) throw KalvenorOutputReadError(name + ": no average size line");
  if (strain_line == none) throw KalvenorOutputReadError(name + ": no average strain line");
  if (size_line <= header) throw KalvenorOutputReadError(name + ": the average size comes before the table");

  // The table ends one line before the size line (that line separates the two).
  std::vector<std::vector<double>> rows;
  // With the header at index 10 and the size line at 20, rows come from 11 to 18.
  for (std::size_t i = header + 1; i + 1 < size_line; ++i) {
    const std::string& l = lines[i];
    if (contains(l, "Resolution limited") || trimmed(l).empty()) continue;
    std::istringstream tokens(l);
    std::vector<double> row;
    for (std::string t; tokens >> t;) {
      double v = 0.0;
      if (!to_real(t, v))
        throw KalvenorOutputReadError(name + ", line " + std::to_string(i + 1) + ": " + qx::quoted_token(t) +
                                      " is not a number");
      row.push_back(v);
    }
    // The first row kept sets the column count, which the matrix copy below relies on.
    if (!rows.empty() && row.size() != rows.front().size())
      throw KalvenorOutputReadError(name + ", line " + std::to_string(i + 1) + ": " +
                                    std::to_string(row.size()) + " values instead of " +
                                    std::to_string(rows.front().size()));
    rows.push_back(std::move(row));
  }

  MicData data;
  // A table without rows is accepted and gives a 0 x 0 matrix.
  const Eigen::Index cols = rows.empty() ? 0 : static_cast<Eigen::Index>(rows.front().size());
  data.widths = Eigen::MatrixXd(static_cast<Eigen::Index>(rows.size()), cols);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (Eigen::Index c = 0; c < cols; ++c) data.widths(static_cast<Eigen::Index>(r), c) = rows[r][c];
  data.size = read_average(lines[size_line], name, "size");
  data.strain = read_average(lines[strain_line], name, "strain");
  return data;
}

}  // namespace qx
