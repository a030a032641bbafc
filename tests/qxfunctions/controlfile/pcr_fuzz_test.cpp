// Damaged control files and JSON texts: readers answer false or throw, never crash.
#include <gtest/gtest.h>

#include <random>

#include "pcr_test_util.h"

using namespace qx;

namespace {

const char* kFixtures[] = {"single_points.pcr", "single_cheb.pcr", "single_tof_fourier.pcr", "multi_tof.pcr"};
// Replacements for a token: huge and negative numbers, words that are not numbers, section
// keywords, and line breaks that shift everything after them.
const char* kWords[] = {"",      "x",        "-1",           "0",    "2",    "3",          "-5",
                        "-2",    "99999999", "1e308",        "nan",  "BVS",  "COMM",       "NPATT",
                        "W_PAT", "COMMANDS", "END COMMANDS", "!",    "#",    "<--",        "->",
                        "ABS",   "1.2.3.4",  "\n",           "\n\n", "12.5", "-2147483648"};

/// Token start offsets of a text.
std::vector<std::size_t> token_starts(const std::string& s) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!std::isspace(static_cast<unsigned char>(s[i])) &&
        (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1]))))
      out.push_back(i);
  return out;
}

// Returns a changed copy, with the four kinds of damage equally likely. The copy can equal the
// input, for instance when truncation picks the full length or the new byte matches the old one.
std::string mutate(const std::string& text, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::string s = text;
  switch (kind(rng)) {
    case 0:  // truncation
      return s.substr(0, std::uniform_int_distribution<std::size_t>(0, s.size())(rng));
    case 1: {  // replace one token
      std::vector<std::size_t> starts = token_starts(s);
      std::size_t b = starts[std::uniform_int_distribution<std::size_t>(0, starts.size() - 1)(rng)];
      std::size_t e = b;
      while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e]))) ++e;
      const char* word = kWords[std::uniform_int_distribution<std::size_t>(0, std::size(kWords) - 1)(rng)];
      return s.replace(b, e - b, word);
    }
    case 2: {  // delete or duplicate one line
      // Picks a byte and widens it to a line, so long lines are hit more often. If the byte is
      // itself a line break, the line after it is taken.
      std::size_t b = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
      b = s.rfind('\n', b);
      b = b == std::string::npos ? 0 : b + 1;
      // The end lies past the line break, so a line is erased or doubled together with its break.
      // A last line without one ends at the end of the text.
      std::size_t e = s.find('\n', b);
      e = e == std::string::npos ? s.size() : e + 1;
      if (rng() % 2) return s.erase(b, e - b);
      return s.insert(b, s.substr(b, e - b));
    }
    default: {  // flip one byte
      std::size_t i = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
      s[i] = static_cast<char>(rng() % 256);
      return s;
    }
  }
}

}  // namespace

TEST(PcrFuzz, DamagedFilesGiveFalseOrReadConsistently) {
  // The fixed seed repeats the same sequence on each run, so the round number in a failure message
  // can be found again.
  std::mt19937 rng(20261215);
  int read_ok = 0, read_failed = 0;
  for (const char* name : kFixtures) {
    const std::string text = pcr_test::read_text(pcr_test::fixture_path(name));
    for (int round = 0; round < 600; ++round) {
      std::string damaged = mutate(text, rng);
      // Every third round takes a second dose of damage.
      if (round % 3 == 0) damaged = mutate(damaged, rng);
      PcrIO pcr("/nonexistent", "fuzz");
      bool ok = false;
      // Returning false is a valid answer to damaged text; an exception is not.
      ASSERT_NO_THROW(ok = pcr.read_custom_pcr_text(damaged)) << name << " round " << round;
      if (!ok) {
        ++read_failed;
        continue;
      }
      ++read_ok;
      // A model that reads also writes, reads back and serialises without loss.
      std::string written;
      ASSERT_NO_THROW(written = pcr.format_pcr()) << name << " round " << round;
      PcrIO again("/nonexistent", "fuzz");
      EXPECT_TRUE(again.read_custom_pcr_text(written)) << name << " round " << round;
      // Compares the models themselves, so values that the written text would not show are covered
      // as well.
      EXPECT_TRUE(pcr_from_json_text(pcr_json_text(pcr)) == pcr);
    }
  }
  // Both outcomes must occur, otherwise one branch of the loop would have passed without being
  // exercised.
  EXPECT_GT(read_failed, 0);
  EXPECT_GT(read_ok, 0);
}

TEST(PcrFuzz, DamagedJsonThrowsOnlyItsErrors) {
  std::mt19937 rng(7);
  const std::string text = pcr_json_text(pcr_test::read_fixture("multi_tof.pcr"), 1);
  for (int round = 0; round < 1500; ++round) {
    std::string damaged = mutate(text, rng);
    // Damaged JSON may still parse, in which case the model must also format. PcrError is accepted
    // from either call; any other exception escapes and fails the test.
    try {
      PcrIO pcr = pcr_from_json_text(damaged);
      pcr.format_pcr();
    } catch (const PcrError&) {
    }
  }
  // Very deep nesting must end in an ordinary error and not exhaust the stack.
  EXPECT_THROW(pcr_from_json_text(std::string(100000, '[')), PcrError);
}
