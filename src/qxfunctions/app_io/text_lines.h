// Helpers for reading numeric text files: whole-file loading, line splitting, tokens and numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

/// Reads the whole file as bytes; throws DiffractionReadError if it cannot be opened.
std::string read_file_bytes(const std::string& path);

/// Splits text into lines on "\n"; a trailing "\r" is dropped from each line, and a final
/// line without "\n" is kept. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

/// White-space-separated words of a line.
std::vector<std::string_view> split_tokens(std::string_view line);

/// The line without leading and trailing white space.
std::string_view trim(std::string_view s);

bool is_blank(std::string_view s);

/// Parses a whole token as a finite real number ("+" sign and exponents allowed).
std::optional<double> parse_real(std::string_view token);

/// Parses a whole token as an integer.
std::optional<long long> parse_integer(std::string_view token);

/// A numeric line is one whose first word is a real number.
bool is_numeric_line(std::string_view line);

}  // namespace qx
