// A summary that does not fit is refused with the line and what was expected there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"

namespace {

TEST(SumReadError, NamesTheLineAndWhatWasExpected) {
  const std::string folder = std::string(KALVENOR_FIXTURES) + "/sum/J";
  qx::PcrIO pcr(folder, "J");
  // The summary is checked against this model, for example its count of 2 phases, so nothing below
  // makes sense if the control file does not read.
  ASSERT_TRUE(pcr.read_custom_pcr());
  std::ifstream in(folder + "/J.sum", std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string sum = s.str();
  // Edits a copy, so each case differs from the good summary in one place. The searched text must
  // be present: replace throws std::out_of_range at npos.
  const auto replaced = [&sum](const std::string& from, const std::string& to) {
    std::string text = sum;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // The last case keeps 25 characters from the marker, which is the marker up to and including its
  // colon, so the values due after it are missing.
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"cell value", replaced("5.035612   0.000123", "5.03x612   0.000123"),
       "line 27: expected a number, found '5.03x612'"},
      {"phase number", replaced("Phase No.  2 Silicon", "Phase No.  9 Silicon"),
       "line 58: phase number 9 is not one of the control file's 2 phases"},
      {"cut after a marker", sum.substr(0, sum.find("=> Cell parameters      :") + 25),
       "the file ends before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_TRUE(qx::SumIO::parse_text(c.text, pcr, &why).empty());
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  std::string why;
  // The unchanged summary gives results and leaves the reason empty.
  EXPECT_FALSE(qx::SumIO::parse_text(sum, pcr, &why).empty());
  EXPECT_TRUE(why.empty());
}

}  // namespace
