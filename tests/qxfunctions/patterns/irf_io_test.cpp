// Resolution file reader: keyword lines, comments, last-wins and the error messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qxfunctions/errors.h"
#include "qxfunctions/patterns/irf_io.h"
#include "temp_dir.h"

namespace {

using Triple = std::array<double, 3>;

TEST(IrfIO, ReadsEveryKeywordOfARealisticFile) {
  const qx::IrfIO irf(std::string(KALVENOR_FIXTURES) + "/irf/lab.irf");
  EXPECT_EQ(irf.res, 4);
  EXPECT_EQ(irf.jobt, 2);
  EXPECT_EQ(irf.wave, (Triple{1.54056, 1.54439, 0.5}));  // the commented WAVE line is skipped
  EXPECT_EQ(irf.thrg, (Triple{5.0, 0.02, 120.0}));
  // Asserted, not just expected, because the next lines dereference it.
  ASSERT_TRUE(irf.prof);
  EXPECT_EQ(irf.prof->type, 7);
  EXPECT_EQ(irf.prof->values, (Triple{0.012, -0.004, 0.009}));
  EXPECT_EQ(irf.cthm, 0.8);
  EXPECT_EQ(irf.asym, (std::array<double, 2>{0.02, 0.01}));
  // The file gives a real zero here; the other tests tell an unset field apart by its testing
  // false.
  EXPECT_EQ(irf.rkk, 0.0);
  EXPECT_EQ(irf.ilo, 1);
  EXPECT_EQ(irf.optional_ilo, 13.5);
  EXPECT_EQ(irf.irf_url, std::string(KALVENOR_FIXTURES) + "/irf/lab.irf");
}

TEST(IrfIO, KeywordRules) {
  TempDir dir;
  // Every call overwrites the same f.irf and returns a new reader, so no field carries over from
  // one text to the next.
  const auto read = [&](const std::string& text) { return qx::IrfIO(dir.write("f.irf", text)); };

  const qx::IrfIO minimal = read("JOBT XR\nGEOM BRAG\n");
  // XR and BRAG both map to 0, which is a value that was read and not a sign that the line is
  // absent.
  EXPECT_EQ(minimal.jobt, 0);
  EXPECT_EQ(minimal.ilo, 0);
  EXPECT_FALSE(minimal.res || minimal.wave || minimal.thrg || minimal.prof || minimal.cthm || minimal.asym ||
               minimal.rkk || minimal.optional_ilo);

  const qx::IrfIO trmf = read("GEOM trmf 12.5\n");
  EXPECT_EQ(trmf.ilo, 4);
  EXPECT_EQ(trmf.optional_ilo, 12.5);
  // Values are known in capitals or in small letters. A mixed spelling such as Trmf leaves the
  // fields unset and raises no error.
  const qx::IrfIO mixed_case = read("GEOM Trmf 12.5\nJOBT Neut\n");
  EXPECT_FALSE(mixed_case.ilo || mixed_case.optional_ilo || mixed_case.jobt);

  EXPECT_EQ(read("WAVE 1 1 0\nWAVE 2 2 0.5\n").wave, (Triple{2, 2, 0.5}));  // last line wins
  EXPECT_FALSE(read("JOBT XR\n  ! WAVE 1\n").wave);                         // comment, not an error
  EXPECT_EQ(read("JOBT neutc\nxJOBTx neut\n").jobt, 1);                     // substring match
  EXPECT_EQ(read("RES=5\n").res, 5);
  EXPECT_EQ(read("! RES = 6\n").res, 6);  // RES is read from comment lines too
  // A RES value that is no number is passed over and reading goes on to JOBT, unlike the keywords
  // in the next test, which throw.
  const qx::IrfIO bad_res = read("RES = five\nJOBT neut\n");
  EXPECT_FALSE(bad_res.res);
  EXPECT_EQ(bad_res.jobt, 1);
}

TEST(IrfIO, MalformedKeywordLinesNameTheKeyword) {
  TempDir dir;
  struct Case {
    const char* text;
    const char* keyword;
  };
  // The lines fail in different ways: no value at all, too few numbers (WAVE 1.54), a word in
  // place of a number (THRG 1 2 x), a fractional type (PROF 1.5), or a geometry without its number
  // (GEOM sync).
  for (const Case c : {Case{"JOBT\n", "JOBT"}, Case{"WAVE 1.54\n", "WAVE"}, Case{"THRG 1 2 x\n", "THRG"},
                       Case{"PROF 1.5 1 2 3\n", "PROF"}, Case{"CTHM\n", "CTHM"}, Case{"ASYM 1\n", "ASYM"},
                       Case{"RKK r\n", "RKK"}, Case{"GEOM sync\n", "GEOM"}, Case{"GEOM\n", "GEOM"}}) {
    try {
      qx::IrfIO irf(dir.write("bad.irf", c.text));
      // Reached when the constructor does not throw; without it a line that is wrongly accepted
      // would pass unnoticed.
      ADD_FAILURE() << c.text;
    } catch (const qx::IrfReadError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Error at reading ") + c.keyword + " from IRF file");
    }
  }
}

TEST(IrfIO, FieldsBeforeTheFailingKeywordAreKept) {
  TempDir dir;
  // Built empty and read in a second step, because a constructor that throws leaves no object
  // whose fields could be looked at.
  qx::IrfIO irf;
  irf.irf_url = dir.write(
      "f.irf", "RES=3\nJOBT xr\nWAVE 1 2 0.5\nTHRG 1 2 3\nPROF 1 2\nCTHM 1\nASYM 1 2\nRKK 1\nGEOM brag\n");
  // PROF has two numbers where the realistic file has four, so reading stops there. The valid
  // lines after it, from CTHM to GEOM, are not reached and their fields stay unset.
  EXPECT_THROW(irf.read_file(), qx::IrfReadError);
  EXPECT_TRUE(irf.res && irf.jobt && irf.wave && irf.thrg);
  EXPECT_FALSE(irf.prof || irf.cthm || irf.asym || irf.rkk || irf.ilo);

  // A missing file is reported with a different exception type than bad content.
  EXPECT_THROW(qx::IrfIO(dir.path("missing.irf")), std::filesystem::filesystem_error);
}

}  // namespace
