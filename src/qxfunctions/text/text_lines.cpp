/*
 * Loads a whole file into one buffer and cuts text into lines, words and numbers without copying
 * the characters. The line and word functions hand out string_views into the caller's text, so the
 * FileBytes or other buffer behind them must outlive every view. Numbers are parsed strictly: a
 * token counts only when all of it is consumed, and a bad one gives an empty optional, while file
 * errors throw.
 */
#include "qxfunctions/text/text_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "qxfunctions/errors.h"

namespace qx {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
}  // namespace

FileBytes read_file_bytes(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw DiffractionReadError("File " + path + " could not be opened");
  size_t capacity = 1 << 16;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    // The extra byte lets the first fread come up short and end the loop: a 100-byte file gets
    // capacity 101, reads 100 and stops without a doubling. If seeking fails, reading starts at 64
    // KiB and grows.
    if (size >= 0) capacity = static_cast<size_t>(size) + 1;
    std::rewind(file);
  }
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  size_t size = 0;
  for (;;) {
    size += std::fread(data.get() + size, 1, capacity - size, file);
    if (size < capacity) break;  // end of file or error
    // The file grew while being read: double the buffer and go on.
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
    std::copy(data.get(), data.get() + size, bigger.get());
    data = std::move(bigger);
    capacity *= 2;
  }
  // The error flag must be read before fclose, after which the stream may not be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw DiffractionReadError("File " + path + " could not be read");
  return FileBytes(std::move(data), size);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool LineCursor::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  size_t end = text_.find('\n', pos_);
  if (end == std::string_view::npos) end = text_.size();
  line = text_.substr(pos_, end - pos_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // After a last line without "\n" this is size + 1, past the end, which is why next() and rest()
  // compare it with the size before calling substr.
  pos_ = end + 1;
  ++number_;
  return true;
}

std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  split_tokens(line, tokens);
  return tokens;
}

void split_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !is_space(line[j])) ++j;
    // Trailing white space leaves i and j both at the end, so the test keeps an empty token out.
    if (j > i) tokens.push_back(line.substr(i, j - i));
    i = j;
  }
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::optional<double> parse_real(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() == '+') return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  // from_chars stops quietly at the first foreign character and reads "inf" and "nan" as values,
  // so "1.5x" is caught by the pointer test and "inf" by the finite test.
  if (ec != std::errc() || ptr != token.data() + token.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> parse_integer(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() == '+') return std::nullopt;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

bool is_numeric_line(std::string_view line) {
  line = trim(line);
  size_t end = 0;
  while (end < line.size() && !is_space(line[end])) ++end;
  return end > 0 && parse_real(line.substr(0, end)).has_value();
}

std::string shortened(std::string_view text, std::size_t kept) {
  if (text.size() <= kept) return std::string(text);
  size_t cut = kept;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  std::string count = std::to_string(text.size());
  // Commas go in from the right so that the positions still to come stay valid: "8000000" has 7
  // digits, so the cuts are at 4 and 1, giving "8,000,000".
  for (int at = static_cast<int>(count.size()) - 3; at > 0; at -= 3)
    count.insert(static_cast<size_t>(at), ",");
  return std::string(text.substr(0, cut)) + "\u2026 (" + count + " characters)";
}

std::string quoted_token(std::string_view token) {
  if (token.size() <= 80) return "'" + std::string(token) + "'";
  const std::string shown = shortened(token);
  // The last " (" is the one shortened() added, even if the token holds one itself. It is always
  // found because 80 is also the default of `kept`.
  const size_t tail = shown.rfind(" (");
  return "'" + shown.substr(0, tail) + "'" + shown.substr(tail);
}

}  // namespace qx
