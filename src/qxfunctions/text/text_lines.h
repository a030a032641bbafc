// Helpers for reading numeric text files: whole-file loading, line splitting, tokens and numbers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qxfunctions/numtext.h"  // trim

namespace qx {

/// The bytes of a whole file (not zero-initialised first: large files are read straight in).
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(std::unique_ptr<char[]> data, size_t size) : data_(std::move(data)), size_(size) {}
  std::string_view view() const { return {data_.get(), size_}; }
  operator std::string_view() const { return view(); }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

/// Reads the whole file; throws DiffractionReadError if it cannot be opened or read.
FileBytes read_file_bytes(const std::string& path);

/// Splits text into lines on "\n"; a trailing "\r" is dropped from each line, and a final
/// line without "\n" is kept. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// Walks the lines of a text one at a time, with the same line rules as split_lines.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}
  /// The next line, or false at the end of the text.
  bool next(std::string_view& line);
  /// Number of the line last returned, counted from 1.
  size_t number() const { return number_; }
  /// The text after the line last returned.
  std::string_view rest() const { return pos_ < text_.size() ? text_.substr(pos_) : std::string_view{}; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t number_ = 0;
};

/// White-space-separated words of a line.
std::vector<std::string_view> split_tokens(std::string_view line);

/// The same, into `tokens` (cleared first) so a loop can reuse one vector.
void split_tokens(std::string_view line, std::vector<std::string_view>& tokens);

bool is_blank(std::string_view s);

/// A token for a message, in single quotes: whole when short, otherwise its first 80 characters,
/// an ellipsis and its length ("'xxxxxxxx…' (8,000,000 characters)").
std::string quoted_token(std::string_view token);
/// The same without quotes, for names and messages of other libraries that may hold a whole input:
/// unchanged up to `kept` characters, otherwise the first `kept`, an ellipsis and the length.
std::string shortened(std::string_view text, std::size_t kept = 80);

/// Parses a whole token as a finite real number ("+" sign and exponents allowed).
std::optional<double> parse_real(std::string_view token);

/// Parses a whole token as an integer.
std::optional<long long> parse_integer(std::string_view token);

/// A numeric line is one whose first word is a real number.
bool is_numeric_line(std::string_view line);

}  // namespace qx
