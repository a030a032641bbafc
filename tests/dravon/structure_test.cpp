// Reading structures from CIF files, and their powder-pattern similarity.
#include <gtest/gtest.h>

#include <string>

#include "dravon/dravon.h"

namespace {

// Adds no extension, so a test can also pass a bare identifier.
std::string cif(const std::string& name) { return std::string(KALVENOR_FIXTURES) + "/cif/" + name; }

TEST(CifStructure, RealFilesRead) {
  const auto sapphire = dravon::read_cif_structure(cif("Sapphire.cif"));  // repeats a tag
  // The symbol carries the setting, here hexagonal axes, so the 30 atoms below count the hexagonal
  // cell: six formula units of five atoms.
  EXPECT_EQ(sapphire.group.symbol(), "R -3 c:H");
  EXPECT_EQ(sapphire.sites.size(), 2u);
  EXPECT_EQ(dravon::unit_cell_sites(sapphire).size(), 30u);  // Al2O3, Z = 6

  const auto zno = dravon::read_cif_structure(cif("ZnO.cif"));
  EXPECT_EQ(zno.group.number(), 186);
  EXPECT_EQ(zno.sites[0].element, "Zn");
  EXPECT_NEAR(zno.sites[0].b_iso, 0.55, 1e-9);
  // Two formula units of ZnO. Atoms on special positions must be counted once, although several
  // operations map them onto themselves.
  EXPECT_EQ(dravon::unit_cell_sites(zno).size(), 4u);

  const auto rutile = dravon::read_cif_structure(cif("Rutile.cif"));
  EXPECT_EQ(rutile.group.number(), 136);
  EXPECT_EQ(dravon::unit_cell_sites(rutile).size(), 6u);  // TiO2, Z = 2

  // The operation list sets origin choice 1 for the old symbol "F d 3 m".
  const auto si = dravon::read_cif_structure(cif("Silicon.cif"));
  EXPECT_EQ(si.group.symbol(), "F d -3 m:1");
  EXPECT_EQ(dravon::unit_cell_sites(si).size(), 8u);
  // The same crystal with its origin moved: symbol and coordinates change, the eight atoms per
  // cell do not.
  const auto si2 = dravon::read_cif_structure(cif("Silicon_origin2.cif"));
  EXPECT_EQ(si2.group.symbol(), "F d -3 m:2");
  EXPECT_EQ(dravon::unit_cell_sites(si2).size(), 8u);
}

TEST(CifStructure, UnreadableFilesNameTheFile) {
  // Each file must fail with CifReadError and not with another exception type, which would escape
  // the handler and fail the test.
  for (const std::string name : {"missing.cif", "broken.cif", "no_sites.cif", "unknown_coordinates.cif"}) {
    SCOPED_TRACE(name);
    try {
      dravon::read_cif_structure(cif(name));
      // Returns from the test at once, so names later in the list are not tried after a missing
      // exception.
      FAIL() << "no exception";
    } catch (const dravon::CifReadError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(PowderSimilarity, IdentityAndSymmetry) {
  for (const std::string name : {"Silicon.cif", "Sapphire.cif", "ZnO.cif"})
    EXPECT_NEAR(dravon::simil_pow(cif(name), cif(name)).similarity, 100.0, 1e-9) << name;
  // Swapping the two files must not change the result, so neither may serve as the reference for
  // the other.
  const double ab = dravon::simil_pow(cif("Rutile.cif"), cif("ZnO.cif")).similarity;
  const double ba = dravon::simil_pow(cif("ZnO.cif"), cif("Rutile.cif")).similarity;
  EXPECT_NEAR(ab, ba, 1e-9);
}

TEST(PowderSimilarity, SameStructureInAnotherSettingOrStrainedIsSimilar) {
  // Moving the origin changes only the phases of the structure factors, not the intensities, so
  // the patterns agree. The limit is just under 100 and not exact, unlike the comparison of a file
  // with itself.
  EXPECT_GT(dravon::simil_pow(cif("Silicon.cif"), cif("Silicon_origin2.cif")).similarity, 99.99);
  const double strained = dravon::simil_pow(cif("Rutile.cif"), cif("Rutile_strained.cif")).similarity;
  // The lower limit allows for peaks shifted a little by the strain, and the upper one makes sure
  // that the shift is noticed at all.
  EXPECT_GT(strained, 90.0);
  EXPECT_LT(strained, 100.0);
}

TEST(PowderSimilarity, UnrelatedStructuresAreFarApart) {
  const std::pair<const char*, const char*> pairs[] = {
      {"Rutile.cif", "Silicon.cif"}, {"NaCl.cif", "ZnO.cif"}, {"Sapphire.cif", "Rutile.cif"}};
  for (const auto& [a, b] : pairs) {
    const double s = dravon::simil_pow(cif(a), cif(b)).similarity;
    // The bound of 60 lies well below the 90 demanded of the strained cell, which leaves a gap
    // between related and unrelated structures.
    EXPECT_LT(s, 60.0) << a << " " << b;
    EXPECT_GE(s, 0.0);
  }
}

TEST(PowderSimilarity, PathWithoutExtensionAndErrors) {
  // The phase search passes the folder and the identifier without ".cif".
  EXPECT_NEAR(dravon::simil_pow(cif("NaCl"), cif("NaCl.cif")).similarity, 100.0, 1e-9);
  try {
    // The first file is readable, so the message has to name the second one.
    dravon::simil_pow(cif("NaCl.cif"), cif("nothing_here.cif"));
    FAIL() << "no exception";
  } catch (const dravon::CifReadError& e) {
    EXPECT_NE(std::string(e.what()).find("nothing_here.cif"), std::string::npos);
  }
  // Both paths are readable here, so the exception must come from the numeric arguments.
  EXPECT_THROW(dravon::simil_pow(cif("NaCl.cif"), cif("NaCl.cif"), 1.0, 0.5, 60.0), std::invalid_argument);
}

}  // namespace
