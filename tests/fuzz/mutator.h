// Deterministic damage to file texts: the mutations a fuzz run applies to its seed files.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace fuzz {

/// Applies 1 to 3 random mutations to `text`: bit flips, random bytes, insertions, deletions,
/// truncation, duplicated ranges, numbers swapped for extreme ones, long lines, deep nesting,
/// NUL bytes and invalid UTF-8. The same seed always gives the same result.
class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : rng_(seed) {}

  std::string mutate(std::string text) {
    const int count = 1 + static_cast<int>(below(3));
    for (int i = 0; i < count; ++i) text = once(std::move(text));
    return text;
  }

  std::size_t below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

 private:
  std::string once(std::string s) {
    const std::size_t at = below(s.size() + 1);
    switch (below(13)) {
      case 0:  // flip one bit
        if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
        return s;
      case 1:  // random bytes over a short range
        for (std::size_t i = at, n = 1 + below(8); i < s.size() && n > 0; ++i, --n)
          s[i] = static_cast<char>(below(256));
        return s;
      case 2:  // insert random bytes
        return s.insert(at, random_bytes(1 + below(16)));
      case 3:  // delete a range
        return s.erase(at, 1 + below(64));
      case 4:  // truncate
        return s.substr(0, at);
      case 5: {  // duplicate a range
        const std::size_t n = below(std::min<std::size_t>(s.size() - std::min(at, s.size()), 4096) + 1);
        return s.insert(at, s.substr(at, n));
      }
      case 6:
      case 7:  // replace a number by an extreme one
        return replace_number(std::move(s));
      case 8: {  // a long line: many fields or many blanks
        static const char* parts[] = {" 1",     "         1", "        ", "          ",
                                      "1.5e3 ", "(",          "Vol:",     "<a>"};
        const std::string part = parts[below(std::size(parts))];
        std::string run;
        for (std::size_t n = 1000 + below(20000); n > 0; --n) run += part;
        return s.insert(at, run);
      }
      case 9: {  // deep nesting
        static const char* opens[] = {"<a>", "[", "{", "(", "<a x=\"1\">"};
        const std::string open = opens[below(std::size(opens))];
        std::string run;
        for (std::size_t n = 1000 + below(20000); n > 0; --n) run += open;
        return s.insert(at, run);
      }
      case 10:  // NUL bytes
        return s.insert(at, std::string(1 + below(4), '\0'));
      case 11: {  // invalid UTF-8
        static const char* bad[] = {"\xff",    "\xc3\x28", "\xe2\x82", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80",
                                    "\xc0\xaf"};
        return s.insert(at, bad[below(std::size(bad))]);
      }
      default: {  // a line break in a random place, or a line removed
        if (below(2)) return s.insert(at, below(2) ? "\n" : "\r\n");
        const std::size_t b = s.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t e = s.find('\n', at);
        const std::size_t from = b == std::string::npos ? 0 : b + 1;
        return s.erase(from, e == std::string::npos ? std::string::npos : e - from + 1);
      }
    }
  }

  std::string random_bytes(std::size_t n) {
    std::string out;
    for (; n > 0; --n) out += static_cast<char>(below(256));
    return out;
  }

  std::string replace_number(std::string s) {
    static const char* numbers[] = {"1e308",
                                    "-1e308",
                                    "1e-320",
                                    "nan",
                                    "-nan",
                                    "inf",
                                    "-inf",
                                    "2147483647",
                                    "-2147483648",
                                    "2147483648",
                                    "99999999999999999999",
                                    "-1",
                                    "0",
                                    "-0",
                                    "1000000000",
                                    "214748364",
                                    "0.0",
                                    "1e9",
                                    "-1000",
                                    "18446744073709551616",
                                    "4.9e-324"};
    // Find a digit at or after a random place and replace the number around it.
    std::size_t i = s.find_first_of("0123456789", below(s.size() + 1));
    if (i == std::string::npos) i = s.find_first_of("0123456789");
    if (i == std::string::npos) return s;
    std::size_t b = i, e = i;
    while (b > 0 && std::string_view("0123456789.+-eE").find(s[b - 1]) != std::string_view::npos) --b;
    while (e < s.size() && std::string_view("0123456789.+-eE").find(s[e]) != std::string_view::npos) ++e;
    return s.replace(b, e - b, numbers[below(std::size(numbers))]);
  }

  std::mt19937 rng_;
};

}  // namespace fuzz
