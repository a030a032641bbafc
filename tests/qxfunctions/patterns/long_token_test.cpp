// A bad token of millions of characters is quoted short in every pattern reader's message.
#include <gtest/gtest.h>

#include <string>

#include "qxfunctions/errors.h"
#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxfunctions/text/text_lines.h"
#include "temp_dir.h"

namespace {

TEST(QuotedToken, ShortTokensWholeLongOnesCutWithTheirLength) {
  EXPECT_EQ(qx::quoted_token("abc"), "'abc'");
  // 80 characters is the longest token quoted whole, without an ellipsis or a length.
  EXPECT_EQ(qx::quoted_token(std::string(80, 'x')), "'" + std::string(80, 'x') + "'");
  EXPECT_EQ(qx::quoted_token(std::string(8'000'000, 'x')),
            "'" + std::string(80, 'x') + "\u2026' (8,000,000 characters)");
  // A cut never splits a UTF-8 character.
  const std::string text = std::string(79, 'a') + "\u00e9" + std::string(100, 'b');
  // The two-byte é fills bytes 79 and 80, so a cut after 80 bytes would halve it and the cut moves
  // back to 79. The 83 bytes compared are the quote, 79 letters and the three-byte ellipsis.
  EXPECT_EQ(qx::quoted_token(text).substr(0, 83), "'" + std::string(79, 'a') + "\u2026");
}

TEST(QuotedToken, ReadersQuoteAHugeTokenShort) {
  TempDir dir;
  const std::string token(8'000'000, '9');
  // Each text starts with lines its reader accepts, so the huge token is what gets refused.
  const struct {
    const char* format;
    std::string text;
  } cases[] = {
      {"xys", "1 2\n3 " + token + "x\n"},
      {"free", "10 0.5 12\n1 " + token + "x 3\n"},
      {"socabim", "_FILEVERSION=3\n_STEPSIZE=0.5\n_START=10\n5\n" + token + "x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string file = dir.write(std::string("p.") + c.format, c.text);
    try {
      qx::IODiffractionFactory::factory_method(c.format)->read_fromfile(file);
      ADD_FAILURE() << "read";
    } catch (const qx::DiffractionReadError& e) {
      const std::string what = e.what();
      EXPECT_LT(what.size(), 400u) << what.substr(0, 400);
      // The count is 8,000,000 nines plus the final x, which shows that the length given is that
      // of the full token.
      EXPECT_NE(what.find("(8,000,001 characters)"), std::string::npos) << what.substr(0, 400);
    }
  }
}

}  // namespace
