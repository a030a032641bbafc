// Token text helpers.
#include "qxfunctions/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qx {

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
}  // namespace

std::string PcrValue::text() const {
  if (is_int()) return std::to_string(as_int());
  if (is_real()) return shortest_real_text(as_real());
  if (is_text()) return as_text();
  return {};
}

// Gives a number only when the whole token is one. std::from_chars accepts a minus but no plus, so
// one leading '+' is removed first; a bare "+" or "++1" still gives nothing.
std::optional<double> token_number(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() == '+' || token.front() == ' ') return std::nullopt;
  double v = 0;
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, v);
  // The pointer test turns away trailing text such as "12abc". std::from_chars also accepts "inf"
  // and "nan", which the isfinite test rejects.
  if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

PcrValue token_value(std::string_view token) {
  std::optional<double> v = token_number(token);
  if (!v) return PcrValue(std::string(token));
  // The limit lies just below 2^63 (about 9.22e18), so the cast cannot overflow. "10.000" becomes
  // the integer 10, "2.5" stays real, and so does "1e19", although it is integral.
  if (std::floor(*v) == *v && std::fabs(*v) < 9.2e18) return PcrValue(static_cast<long long>(*v));
  return PcrValue(*v);
}

std::string shortest_real_text(double v) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc() ? ptr : buf);
  // std::to_chars writes 15.0 as "15", so ".0" is added; "1e+30" already has an exponent and stays
  // as it is.
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void append_utf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string format_e18(double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.18e", v);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  // The result is a view into the caller's text and must not outlive it. Text of blanks alone ends
  // with b == e and gives an empty view.
  return s.substr(b, e - b);
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !is_blank(s[j])) ++j;
    // Trailing blanks leave j equal to i, so no empty word is added.
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string join_ws(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ' ';
    out += words[i];
  }
  return out;
}

}  // namespace qx
