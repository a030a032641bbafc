// Reading control files of both layouts into the model.
#include <gtest/gtest.h>

#include "pcr_test_util.h"

using namespace qx;

// Reads control file fixtures into a PcrIO and compares the resulting model with values known to
// be in them. Fixtures load through the pcr_test helpers. Sections land in custom_pcr under string
// keys and are fetched with typed get calls, while phases are reached by name through get_phase.
// Single-pattern keys are bare, and multi-pattern keys end in "patt" and an index from 0. Later
// cases edit the fixture text in memory to provoke layout faults, then check how tokens are
// repaired and turned into numbers.
TEST(PcrReader, SinglePatternFileFillsSectionsInOrder) {
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  EXPECT_EQ(pcr.multipattern, false);
  EXPECT_EQ(pcr.read_ids(), (std::vector<std::string>{"Fe2O3", "Silicon"}));
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("irf"), "instrument.irf");
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("varyglobal"), "VARY Scale Bov");
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("number"), "12");
  const PcrTable& bg = pcr.custom_pcr.get<PcrTable>("background");
  EXPECT_EQ(bg.rows, 4u);
  // Rows and columns count from 0, so this is the second value of the second background row.
  EXPECT_EQ(bg.at(1, 1), 180.5);
  EXPECT_EQ(pcr.custom_pcr.get<PcrTable>("exclude").at(0, 1), 9.5);

  const PhaseRecord& fe = pcr.get_phase("Fe2O3");
  EXPECT_EQ(fe.get<std::string>("commands"), "VARY x y z\n");
  EXPECT_EQ(fe.get<std::string>("spacegroup"), "R -3 c");
  EXPECT_EQ(fe.get<BvsIons>("bvs_ions").cations, "Fe+3");
  // Atoms are keyed by their order in the phase, from "atom0". The anisotropic values stay text,
  // so trailing zeros as in "0.00150" can be compared here.
  const SiteRecord& fe1 = fe.get<SiteRecord>("atom0");
  ASSERT_TRUE(fe1.anisotropy.has_value());
  EXPECT_EQ(fe1.anisotropy->at(3), "0.00150");
  // Biso and occupancy written together are split again.
  const SiteRecord& o1 = fe.get<SiteRecord>("atom1");
  // The count of 11 includes both halves of the split token. Without the split, the fields after
  // index 5 would be off by one.
  EXPECT_EQ(o1.params.size(), 11u);
  EXPECT_EQ(o1.params[5], "0.4000");
  EXPECT_EQ(o1.params[6], "00.50000");
  EXPECT_FALSE(o1.anisotropy.has_value());
  EXPECT_EQ(fe.get<ParamsCode>("profile3").params.size(), 6u);  // "#Cell Info" cut
  EXPECT_TRUE(fe.contains("shifts"));
  EXPECT_TRUE(fe.contains("sizeharmonics1"));
  EXPECT_EQ(fe.get<ParamsCode>("strainaniso0").params.size(), 3u);
  // Strain lines are numbered from 0 and run as far as the phase needs. Three values fit in
  // strainaniso0 here, while ZrO2 in the Chebyshev fixture goes on to strainaniso1.
  EXPECT_FALSE(fe.contains("strainaniso1"));
  EXPECT_TRUE(fe.contains("lorentzstrain"));

  const PhaseRecord& si = pcr.get_phase("Silicon");
  EXPECT_FALSE(si.contains("commands"));
  EXPECT_EQ(si.get<ParamsCode>("profile3").params.size(), 6u);
  EXPECT_EQ(pcr.custom_pcr.get<TokenList>("limits1").back(), "Cell_A_ph1");
  EXPECT_EQ(pcr.custom_pcr.get<Restraint>("restraint0").values, (TokenList{"0.0000", "0.0010", "2"}));
}

TEST(PcrReader, MultiPatternFileWithTimeOfFlightBank) {
  PcrIO pcr = pcr_test::read_fixture("multi_tof.pcr");
  EXPECT_EQ(pcr.multipattern, true);
  EXPECT_EQ(pcr.get_patt_num(), 3);
  // The first token is the number of patterns, and one further token per pattern follows it.
  EXPECT_EQ(pcr.custom_pcr.get<TokenList>("npatt"), (TokenList{"3", "1", "1", "1"}));
  EXPECT_EQ(pcr.custom_pcr.get<TokenList>("params1patt0").size(), 14u);  // "!->" remark cut
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("irfpatt2"), "bank2.irf");
  // An optional item that a pattern does not have leaves no key behind, so its absence is tested
  // with contains and not by an empty string.
  EXPECT_FALSE(pcr.custom_pcr.contains("irfpatt1"));
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("fixglobalpatt1"), "FIX Zero");
  EXPECT_TRUE(pcr.custom_pcr.contains("params5morepatt1"));
  EXPECT_FALSE(pcr.custom_pcr.contains("params5morepatt2"));
  EXPECT_EQ(pcr.custom_pcr.get<PcrTable>("backgroundpatt1").rows, 8u);
  const PcrTable& fourier = pcr.custom_pcr.get<PcrTable>("backgroundpatt2");
  // A Fourier background is a single row of whole numbers. The table is flagged as integer, yet
  // to_rows still hands the values out as doubles.
  EXPECT_TRUE(fourier.integer);
  EXPECT_EQ(fourier.to_rows(), (std::vector<std::vector<double>>{{16, 2}}));

  const PhaseRecord& fe = pcr.get_phase("Fe2O3");
  EXPECT_EQ(fe.get<std::string>("commands"), "VARY x y z\n\nFIX biso\n");  // blank line kept
  EXPECT_TRUE(fe.contains("shiftspatt0"));
  // Optional phase blocks are stored per pattern too: this phase has shifts in pattern 0 and none
  // in pattern 1.
  EXPECT_FALSE(fe.contains("shiftspatt1"));
  EXPECT_TRUE(fe.contains("strainaniso0patt0"));
  EXPECT_TRUE(fe.contains("sizeharmonics0patt1"));
  EXPECT_TRUE(fe.contains("lorentzstrainpatt2"));
  EXPECT_EQ(fe.get<TokenList>("abscorrpatt2").size(), 4u);
  // The time-of-flight bank moves the cell one line down: profile3 holds five values here and the
  // six cell values are in profile4, whereas the single-pattern fixture has them in profile3.
  EXPECT_EQ(fe.get<ParamsCode>("profile3patt2").params.size(), 5u);
  EXPECT_EQ(fe.get<ParamsCode>("profile4patt2").params.size(), 6u);
  EXPECT_EQ(pcr.custom_pcr.get<Restraint>("restraint0").values, (TokenList{"0.0000", "0.0010", "2"}));
}

TEST(PcrReader, TimeOfFlightSinglePatternWithFourierBackground) {
  PcrIO pcr = pcr_test::read_fixture("single_tof_fourier.pcr");
  EXPECT_EQ(pcr.multipattern, false);
  EXPECT_EQ(pcr.custom_pcr.get<PcrTable>("background").to_rows(),
            (std::vector<std::vector<double>>{{12, 3}}));
  const PhaseRecord& al = pcr.get_phase("Al2O3");
  EXPECT_TRUE(al.contains("profile5"));
  EXPECT_EQ(al.get<TokenList>("abscorr"), (TokenList{"0.00000", "0.00", "0.00000", "0.00"}));
  // The time-of-flight Lorentzian line is split whole; the cell line is cut at "#".
  EXPECT_EQ(al.get<ParamsCode>("profile4").params.size(), 6u);
  EXPECT_FALSE(pcr.custom_pcr.contains("params5more"));

  // An empty COMMANDS block reads as no commands; Chebyshev rows follow "params5more".
  PcrIO cheb = pcr_test::read_fixture("single_cheb.pcr");
  EXPECT_FALSE(cheb.get_phase("ZrO2").contains("commands"));
  EXPECT_TRUE(cheb.custom_pcr.contains("params5more"));
  EXPECT_EQ(cheb.custom_pcr.get<PcrTable>("background").at(0, 2), 0.01);
  EXPECT_EQ(cheb.get_phase("ZrO2").get<TokenList>("bvs").size(), 2u);
  EXPECT_FALSE(cheb.get_phase("ZrO2").contains("bvs_ions"));
  EXPECT_EQ(cheb.get_phase("ZrO2").get<ParamsCode>("strainaniso1").params.size(), 4u);
}

// Faults come out in two ways. read_custom_pcr_text returns false, while the layout-specific
// functions throw PcrError with a message.
TEST(PcrReader, LayoutFaultsGiveFalse) {
  std::string text = pcr_test::read_text(pcr_test::fixture_path("multi_tof.pcr"));
  // The folder need not exist, because the text functions never open a file.
  PcrIO pcr("/nonexistent", "x");
  // A blank line between two data lines shifts the multi-pattern layout.
  std::string blank = text;
  // The search string must match the fixture's blanks exactly. If it is not found, insert gets
  // npos and throws std::out_of_range, so a changed fixture cannot pass unnoticed.
  blank.insert(blank.find("   0   1   1   0   0   0\n"), "\n");
  EXPECT_FALSE(pcr.read_custom_pcr_text(blank));
  // A line starting with a blank and "!" is not a comment.
  std::string single = pcr_test::read_text(pcr_test::fixture_path("single_points.pcr"));
  std::string indented = single;
  indented.insert(indented.find("! Excluded"), " ");
  EXPECT_FALSE(pcr.read_custom_pcr_text(indented));
  // Without "COMM" the single layout fails.
  std::string no_comm = single.substr(single.find('\n') + 1);
  EXPECT_FALSE(pcr.read_custom_pcr_text(no_comm));
  EXPECT_THROW(pcr.read_custom_pcr_singlepattern_text(no_comm), PcrError);
  try {
    pcr.read_custom_pcr_singlepattern_text(no_comm);
  } catch (const PcrError& e) {
    EXPECT_STREQ(e.what(), "ERROR: Comment line is missing");
  }
  try {
    pcr.read_custom_pcr_multipattern_text(single);
  } catch (const PcrError& e) {
    EXPECT_STREQ(e.what(), "You are probably not reading a multipattern format PCR");
  }
  PcrIO missing("/nonexistent/folder", "job");
  // A missing file is not a layout fault: it surfaces as a filesystem_error and not as false.
  EXPECT_THROW(missing.read_custom_pcr(), std::filesystem::filesystem_error);
}

TEST(PcrReader, ImpossibleCountersAreRefused) {
  // Each refined parameter is coded by a word of the file; a negative count or one beyond the
  // file's words cannot be right, in either layout.
  for (const char* name : {"single_points.pcr", "multi_tof.pcr"}) {
    const std::string text = pcr_test::read_text(pcr_test::fixture_path(name));
    // The counter is located by its remark, so the test does not depend on a line number or on the
    // counter's present value.
    const std::size_t remark = text.find("!Number of refined parameters");
    ASSERT_NE(remark, std::string::npos) << name;
    const std::size_t line = text.rfind('\n', remark) + 1;
    // The range from b to e covers just the first word of the line. Swapping that word leaves the
    // rest of the file unchanged, so a refusal can come from the counter alone.
    const std::size_t b = text.find_first_not_of(' ', line), e = text.find(' ', b);
    // 2147483648 is one more than a signed 32-bit integer holds, so it tests overflow in the
    // conversion, and "x" tests a word that is no number.
    for (const char* count : {"1000000000", "-1", "2147483648", "x"}) {
      PcrIO pcr("/nonexistent", "x");
      EXPECT_FALSE(pcr.read_custom_pcr_text(text.substr(0, b) + count + text.substr(e)))
          << name << " " << count;
    }
    // Zero is the lowest valid count and must still be read, which fixes the lower bound between
    // -1 and 0.
    PcrIO zero("/nonexistent", "x");
    EXPECT_TRUE(zero.read_custom_pcr_text(text.substr(0, b) + "0" + text.substr(e))) << name;
  }
  try {
    PcrIO pcr("/nonexistent", "x");
    std::string single = pcr_test::read_text(pcr_test::fixture_path("single_points.pcr"));
    const std::size_t remark = single.find("!Number of refined parameters");
    const std::size_t b = single.find_first_not_of(' ', single.rfind('\n', remark) + 1);
    pcr.read_custom_pcr_singlepattern_text(single.replace(b, single.find(' ', b) - b, "1000000000"));
    // Without this line the test would pass silently if nothing were thrown.
    ADD_FAILURE() << "no error";
  } catch (const PcrError& e) {
    EXPECT_STREQ(e.what(), "Impossible number of refined parameters: 1000000000");
  }
}

TEST(PcrReader, TokenRepairAndNumberReading) {
  // A token with two decimal points is two numbers printed without a gap. The cut falls after the
  // fourth decimal of the first: "126.325800.50000" gives "126.3258" and "00.50000". Other tokens
  // pass through unchanged.
  EXPECT_EQ(PcrIO::check_whitespace({"126.325800.50000", "1.5", "x"}),
            (TokenList{"126.3258", "00.50000", "1.5", "x"}));
  // Whole-valued tokens such as "10.000" and "1e5" compare equal to integers. A Fortran exponent
  // written with D, and "nan", stay text, so they keep their spelling.
  struct Case {
    const char* token;
    PcrValue value;
  } cases[] = {{"10", 10},      {"10.000", 10},
               {"1e5", 100000}, {"0.0100", 0.01},
               {"-5", -5},      {"0.1234E-02", 0.001234},
               {"P", "P"},      {"1.0D-03", "1.0D-03"},
               {"nan", "nan"},  {"+3", 3}};
  for (const Case& c : cases) EXPECT_EQ(token_value(c.token), c.value) << c.token;
  EXPECT_EQ(PcrValue(0.1).text(), "0.1");
  EXPECT_EQ(PcrValue(0.00001).text(), "1e-05");
  // A floating value keeps its ".0" while the integer 30 below is printed bare, so the text shows
  // which kind was stored.
  EXPECT_EQ(PcrValue(2.0).text(), "2.0");
  EXPECT_EQ(PcrValue(30).text(), "30");
  EXPECT_EQ(PcrValue(-1e22).text(), "-1e+22");
  // This form, with 18 decimals and a signed two-digit exponent, is the one the writer uses for
  // background rows.
  EXPECT_EQ(format_e18(15), "1.500000000000000000e+01");
}
