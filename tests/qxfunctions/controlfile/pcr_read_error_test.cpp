// A control file that neither layout reads is refused with the line, the field and what was
// expected, for the layout the file announces.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qxfunctions/controlfile/pcr.h"

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KALVENOR_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A text that is not in the fixture fails the test but does not throw: the guard skips the
// replace, because std::string::replace throws std::out_of_range at npos.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(PcrReadError, NamesLineFieldAndExpectation) {
  const std::string single = fixture("pcr/single_points.pcr");
  const std::string multi = fixture("pcr/multi_tof.pcr");
  // Has to match the fixture's flag line character for character. Res is field 12 and holds 1
  // here. The line goes on after this text, so cutting it to 5 flags leaves 5 + 5 = 10 fields, the
  // number the second case expects.
  const std::string flags = "   0   5   2   4   1   0   0   0   0   0   0   1   0   2";
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"Res not a number",
       replaced(single, flags, "   0   5   2   4   1   0   0   0   0   0   0   x   0   2"),
       "single-pattern layout, line 4: field 12 (Res): expected a whole number, found 'x'"},
      {"flag line cut short", replaced(single, flags, "   0   5   2   4   1"),
       "single-pattern layout, line 4: field 12 (Res) is missing: the line has 10 fields"},
      {"huge token", replaced(single, flags, "   0   5   " + std::string(1'000'000, '7') + "x"),
       "(1,000,001 characters)"},
      {"file cut short", single.substr(0, single.find("instrument.irf") + 15),
       "the file ends here, but a further line was expected"},
      {"multi-pattern Job", replaced(multi, "   1   5  -5   0", "   a   5  -5   0"),
       "multi-pattern layout, line 8: field 1 (Job): expected a whole number, found 'a'"},
      {"no comment line", "nothing here\n1 2 3\n",
       "single-pattern layout, line 1: ERROR: Comment line is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is handed over in memory, so the folder does not have to exist.
    qx::PcrIO pcr("/nonexistent", "J");
    EXPECT_FALSE(pcr.read_custom_pcr_text(c.text));
    EXPECT_NE(pcr.read_error.find(c.error), std::string::npos) << pcr.read_error.substr(0, 300);
    // Bounds the whole message, which matters for the case with 1,000,000 sevens and an x: it must
    // give the length, not the token.
    EXPECT_LT(pcr.read_error.size(), 300u);
  }
  // The unedited fixture must read without an error; otherwise the refusals above could come from
  // the fixture and not from the edits.
  qx::PcrIO good("/nonexistent", "J");
  EXPECT_TRUE(good.read_custom_pcr_text(single));
  EXPECT_TRUE(good.read_error.empty());
}

}  // namespace
