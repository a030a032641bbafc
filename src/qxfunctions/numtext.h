// Token text helpers: splitting and trimming lines, and number <-> text conversions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qx {

/// A value read from or written to a text token: empty, integer, real or text.
/// Reading a token gives an integer when it is a number with an integral value
/// ("10", "10.000", "1e5"), a real when it has a fractional part, else the text.
class PcrValue {
 public:
  PcrValue() = default;
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) PcrValue(T v) : v_(static_cast<long long>(v)) {}
  PcrValue(double v) : v_(v) {}
  PcrValue(const char* v) : v_(std::string(v)) {}
  PcrValue(std::string v) : v_(std::move(v)) {}

  bool empty() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_int() const { return std::holds_alternative<long long>(v_); }
  bool is_real() const { return std::holds_alternative<double>(v_); }
  bool is_number() const { return is_int() || is_real(); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }

  long long as_int() const { return std::get<long long>(v_); }
  double as_real() const { return std::get<double>(v_); }
  const std::string& as_text() const { return std::get<std::string>(v_); }
  /// The number as a double (integer or real); throws std::bad_variant_access otherwise.
  double number() const { return is_int() ? static_cast<double>(as_int()) : as_real(); }

  /// The text an edit stores: integers in plain decimal, reals in the shortest
  /// round-trip form (with ".0" for integral values), texts unchanged, empty as "".
  std::string text() const;

  bool operator==(const PcrValue&) const = default;

 private:
  std::variant<std::monostate, long long, double, std::string> v_;
};

/// Converts a token to integer, real or text (see PcrValue).
PcrValue token_value(std::string_view token);

/// The token as a double when the whole token is a finite number ("+" sign allowed).
std::optional<double> token_number(std::string_view token);

/// Shortest text that reads back to the same double; integral values get ".0".
std::string shortest_real_text(double v);

/// Appends the UTF-8 bytes of a Unicode code point.
void append_utf8(std::string& out, unsigned long cp);

/// C "%.18e" notation, e.g. 1.500000000000000000e+01.
std::string format_e18(double v);

/// The text without blanks (space, tab, CR, LF, FF, VT) at both ends.
std::string_view trim(std::string_view s);

/// White-space-separated words.
std::vector<std::string> split_ws(std::string_view s);

/// Words joined by single blanks.
std::string join_ws(const std::vector<std::string>& words);

}  // namespace qx
