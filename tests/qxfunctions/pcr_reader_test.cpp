// Reading control files of both layouts into the model.
#include <gtest/gtest.h>

#include "pcr_test_util.h"

using namespace qx;

// Sections are fetched by name and type, so these checks fix both the key of a section and the
// type it is stored as. Numbered keys such as atom0 and restraint0 count from zero.
TEST(PcrReader, SinglePatternFileFillsSectionsInOrder) {
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  EXPECT_EQ(pcr.multipattern, false);
  EXPECT_EQ(pcr.read_ids(), (std::vector<std::string>{"Fe2O3", "Silicon"}));
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("irf"), "instrument.irf");
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("varyglobal"), "VARY Scale Bov");
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("number"), "12");
  const PcrTable& bg = pcr.custom_pcr.get<PcrTable>("background");
  EXPECT_EQ(bg.rows, 4u);
  EXPECT_EQ(bg.at(1, 1), 180.5);
  EXPECT_EQ(pcr.custom_pcr.get<PcrTable>("exclude").at(0, 1), 9.5);

  const PhaseRecord& fe = pcr.get_phase("Fe2O3");
  EXPECT_EQ(fe.get<std::string>("commands"), "VARY x y z\n");
  // The trailing blanks are part of the expected text: the reader keeps the symbol's padding.
  EXPECT_EQ(fe.get<std::string>("spacegroup"), "R -3 c                   ");
  EXPECT_EQ(fe.get<BvsIons>("bvs_ions").cations, "Fe+3");
  const SiteRecord& fe1 = fe.get<SiteRecord>("atom0");
  // Stops before the dereference below if no anisotropic values were read.
  ASSERT_TRUE(fe1.anisotropy.has_value());
  EXPECT_EQ(fe1.anisotropy->at(3), "0.00150");
  // Biso and occupancy written together are split again.
  const SiteRecord& o1 = fe.get<SiteRecord>("atom1");
  // Joined, the two pieces read 0.400000.50000. The cut falls after the fourth decimal of the
  // first number, so the second keeps an extra leading zero and the atom still has its 11 values.
  EXPECT_EQ(o1.params.size(), 11u);
  EXPECT_EQ(o1.params[5], "0.4000");
  EXPECT_EQ(o1.params[6], "00.50000");
  EXPECT_FALSE(o1.anisotropy.has_value());
  EXPECT_EQ(fe.get<ParamsCode>("profile3").params.size(), 6u);  // "#Cell Info" cut
  EXPECT_TRUE(fe.contains("shifts"));
  EXPECT_TRUE(fe.contains("sizeharmonics1"));
  EXPECT_EQ(fe.get<ParamsCode>("strainaniso0").params.size(), 3u);
  EXPECT_FALSE(fe.contains("strainaniso1"));
  EXPECT_TRUE(fe.contains("lorentzstrain"));

  const PhaseRecord& si = pcr.get_phase("Silicon");
  // A section missing from the file leaves no key at all, so callers have to test with contains
  // before get.
  EXPECT_FALSE(si.contains("commands"));
  EXPECT_EQ(si.get<ParamsCode>("profile3").params.size(), 6u);
  EXPECT_EQ(pcr.custom_pcr.get<TokenList>("limits1").back(), "Cell_A_ph1");
  // The values stay as text, with their trailing zeros.
  EXPECT_EQ(pcr.custom_pcr.get<Restraint>("restraint0").values, (TokenList{"0.0000", "0.0010", "2"}));
}
