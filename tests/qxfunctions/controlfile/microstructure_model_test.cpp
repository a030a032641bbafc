/*
 * Switches size and strain models on and off for phases of control files read from fixtures, and
 * checks the outcome both in memory and after write_and_read. The symmetry of a phase gives its
 * Laue class, which decides the model numbers and how many coefficient lines appear. Most tests
 * run a full circle: add models, edit values, write and read, remove the models, then compare with
 * the untouched fixture. In multi-pattern files each pattern has its own lines while the Str flag
 * is shared by the phase.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pcr2_fixtures.h"
#include "qxfunctions/controlfile/pcr.h"
#include "temp_dir.h"

namespace {

using pcr2_fixtures::read_fixture;
using pcr2_fixtures::write_and_read;

namespace fs = std::filesystem;
using qx::PcrIO;
using qx::PcrValue;

const qx::PhaseRecord& phase(const PcrIO& pcr, const std::string& id) { return pcr.get_phase(id); }

// Returns the tokens by value, so a result does not depend on later edits of the model.
qx::TokenList params(const PcrIO& pcr, const std::string& id, const std::string& key) {
  return phase(pcr, id).get<qx::ParamsCode>(key).params;
}

// Sets the symbol and the whole cell together, so the two describe the same setting. The cell
// needs six values in the order a, b, c, alpha, beta, gamma; leaving out patt addresses a file
// with a single pattern.
void set_phase_symmetry(PcrIO& pcr, const std::string& id, const std::string& symbol,
                        const std::vector<double>& cell, qx::PattIndex patt = {}) {
  pcr.get_phase(id).set("spacegroup", symbol);
  const char* tags[] = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (int i = 0; i < 6; ++i) pcr.edit_profile_phase(id, tags[i], cell[i], patt);
}

TEST(Microstructure, LaueClassOfPhasesReadFromAFile) {
  PcrIO pcr = read_fixture("generated_cw");
  EXPECT_EQ(pcr.get_laue("Baddeleyite"), "12/m1");
  EXPECT_EQ(pcr.get_laue("Silicon"), "m-3m");
  // The full symbol puts the screw axis along c, so gamma is the oblique angle and the class is
  // 112/m. The short symbol "P 21/c" further down means unique axis b, with beta oblique, and
  // returns to 12/m1.
  set_phase_symmetry(pcr, "Baddeleyite", "P 1 1 21/b", {5.15, 5.21, 5.31, 90, 90, 99.2});
  EXPECT_EQ(pcr.get_laue("Baddeleyite"), "112/m");
  set_phase_symmetry(pcr, "Baddeleyite", "P 21/c", {5.15, 5.21, 5.31, 90, 99.2, 90});
  EXPECT_EQ(pcr.get_laue("Baddeleyite"), "12/m1");
  // Equal edges with equal angles of 55 degrees describe rhombohedral axes, which the class marks
  // with a final R.
  set_phase_symmetry(pcr, "Silicon", "R -3 m", {5.0, 5.0, 5.0, 55.0, 55.0, 55.0});
  EXPECT_EQ(pcr.get_laue("Silicon"), "-3mR");
  set_phase_symmetry(pcr, "Silicon", "R -3", {5.0, 5.0, 5.0, 55.0, 55.0, 55.0});
  EXPECT_EQ(pcr.get_laue("Silicon"), "-3R");
}

TEST(Microstructure, MonoclinicModelsSwitchOnAndOffThroughTheFile) {
  PcrIO pcr = read_fixture("generated_cw");
  pcr.add_size_model("Baddeleyite");
  pcr.add_strain_model("Baddeleyite");
  EXPECT_EQ(pcr.get_profile_phase("Baddeleyite", "sizetag"), PcrValue(15));
  EXPECT_EQ(pcr.get_profile_phase("Baddeleyite", "straintag"), PcrValue(2));
  EXPECT_EQ(pcr.get_flags_phase("Baddeleyite", "str"), PcrValue(1));
  // Monoclinic coefficients are split over two lines, 6 + 3 for size and 5 + 4 for strain, and
  // start at 0.0. The Lorentzian strain line comes along with the strain model.
  EXPECT_EQ(params(pcr, "Baddeleyite", "sizeharmonics0"), qx::TokenList(6, "0.0"));
  EXPECT_EQ(params(pcr, "Baddeleyite", "sizeharmonics1"), qx::TokenList(3, "0.0"));
  EXPECT_EQ(params(pcr, "Baddeleyite", "strainaniso0"), qx::TokenList(5, "0.0"));
  EXPECT_EQ(params(pcr, "Baddeleyite", "strainaniso1"), qx::TokenList(4, "0.0"));
  EXPECT_EQ(phase(pcr, "Baddeleyite").get<qx::TokenList>("lorentzstrain"), (qx::TokenList{"0.0", "0.0"}));

  // Coefficients are addressed by name; adding "code" to the name reaches the refinement code
  // instead of the value.
  pcr.edit_profile_phase("Baddeleyite", "y40", 0.25);
  pcr.edit_profile_phase("Baddeleyite", "s103code", 81.0);
  PcrIO back = write_and_read(pcr, true);
  EXPECT_EQ(back.get_profile_phase("Baddeleyite", "y40"), PcrValue(0.25));
  EXPECT_EQ(back.get_profile_phase("Baddeleyite", "s103code"), PcrValue(81));
  // A name that is not part of strain model 2 reads as an empty value and does not throw.
  EXPECT_EQ(back.get_profile_phase("Baddeleyite", "s112"), PcrValue());

  back.remove_size_model("Baddeleyite");
  back.remove_strain_model("Baddeleyite");
  PcrIO off = write_and_read(back, true);
  // Checks the edited model as well as its reread copy, so leftover keys show up even if writing
  // would have dropped them.
  for (const PcrIO* model : {&back, &off}) {
    for (const auto& key : phase(*model, "Baddeleyite").keys()) {
      EXPECT_EQ(key.find("strainaniso"), std::string::npos) << key;
      EXPECT_EQ(key.find("sizeharmonics"), std::string::npos) << key;
      EXPECT_EQ(key.find("lorentz"), std::string::npos) << key;
    }
    EXPECT_EQ(model->get_flags_phase("Baddeleyite", "str"), PcrValue(0));
    EXPECT_EQ(model->get_profile_phase("Baddeleyite", "straintag"), PcrValue(0));
    EXPECT_EQ(model->get_profile_phase("Baddeleyite", "sizetag"), PcrValue(0));
  }
  // The edits to y40 and s103code must vanish with their lines, which leaves the model equal to a
  // fresh read.
  EXPECT_TRUE(off.custom_pcr == read_fixture("generated_cw").custom_pcr);
}

TEST(Microstructure, CubicAndRhombohedralModels) {
  PcrIO pcr = read_fixture("generated_cw");
  pcr.add_size_model("Silicon");
  pcr.add_strain_model("Silicon");
  EXPECT_EQ(pcr.get_profile_phase("Silicon", "sizetag"), PcrValue(17));
  EXPECT_EQ(pcr.get_profile_phase("Silicon", "straintag"), PcrValue(14));
  // Cubic symmetry needs a single line for each model, with five size and two strain coefficients.
  EXPECT_EQ(params(pcr, "Silicon", "sizeharmonics0").size(), 5u);
  EXPECT_EQ(params(pcr, "Silicon", "strainaniso0").size(), 2u);
  pcr.edit_profile_phase("Silicon", "k81", 3.5);
  pcr.edit_profile_phase("Silicon", "s220", 0.001);
  PcrIO back = write_and_read(pcr, true);
  EXPECT_EQ(back.get_profile_phase("Silicon", "k81"), PcrValue(3.5));
  EXPECT_EQ(back.get_profile_phase("Silicon", "s220"), PcrValue(0.001));

  // Rhombohedral axes: no size model, strain model 7 with one line of four.
  PcrIO rh = read_fixture("generated_cw");
  set_phase_symmetry(rh, "Silicon", "R -3 m", {5.0, 5.0, 5.0, 55.0, 55.0, 55.0});
  // This copy shows that add_size_model changes nothing when the class has no size model.
  const auto before = rh.custom_pcr;
  rh.add_size_model("Silicon");
  EXPECT_TRUE(rh.custom_pcr == before);
  rh.add_strain_model("Silicon");
  EXPECT_EQ(rh.get_profile_phase("Silicon", "straintag"), PcrValue(7));
  EXPECT_EQ(params(rh, "Silicon", "strainaniso0").size(), 4u);
  EXPECT_FALSE(phase(rh, "Silicon").contains("strainaniso1"));
  write_and_read(rh, true);
}

TEST(Microstructure, MultiPatternModelsKeepEveryPatternWritable) {
  PcrIO pcr = read_fixture("generated_multi_tof");
  const auto original = pcr.custom_pcr;
  // Str is one flag for the phase: switching strain on for the X-ray pattern must leave the
  // time-of-flight pattern with the Lorentzian line the file then needs.
  pcr.add_strain_model("Corundum", 0);
  EXPECT_EQ(pcr.get_flags_phase("Corundum", "str"), PcrValue(1));
  EXPECT_TRUE(phase(pcr, "Corundum").contains("lorentzstrainpatt1"));
  PcrIO back = write_and_read(pcr, true);
  // Stops here if the layout was lost, since the lookups below pass a pattern index. An unset
  // optional counts as a single pattern.
  ASSERT_TRUE(back.multipattern.value_or(false));
  EXPECT_EQ(back.get_profile_phase("Corundum", "straintag", 0), PcrValue(9));

  // The time-of-flight pattern takes a size model too; its model number is the line's last token.
  back.add_size_model("Corundum", 1);
  EXPECT_EQ(params(back, "Corundum", "profile2patt1").back(), "16");
  PcrIO tof = write_and_read(back, true);
  // Size model 16 has seven coefficients, written as a line of six and a line of one.
  EXPECT_EQ(params(tof, "Corundum", "sizeharmonics0patt1").size(), 6u);
  EXPECT_EQ(params(tof, "Corundum", "sizeharmonics1patt1").size(), 1u);

  // While the time-of-flight pattern still refines strain, Str stays on and the X-ray pattern keeps
  // the Lorentzian line the writer asks for.
  tof.add_strain_model("Corundum", 1);
  tof.remove_strain_model("Corundum", 0);
  EXPECT_EQ(tof.get_flags_phase("Corundum", "str"), PcrValue(1));
  EXPECT_EQ(tof.get_profile_phase("Corundum", "straintag", 0), PcrValue(0));
  EXPECT_TRUE(phase(tof, "Corundum").contains("lorentzstrainpatt0"));
  // The anisotropic strain line belongs to the removed model and goes, although the Lorentzian
  // line stays.
  EXPECT_FALSE(phase(tof, "Corundum").contains("strainaniso0patt0"));
  tof = write_and_read(tof, true);
  EXPECT_EQ(params(tof, "Corundum", "profile1patt1").back(), "9");
  EXPECT_EQ(params(tof, "Corundum", "strainaniso0patt1").size(), 3u);

  // With strain gone from the last pattern, Str can drop to 0. The size model has to go too before
  // the comparison with the original can hold.
  tof.remove_strain_model("Corundum", 1);
  tof.remove_size_model("Corundum", 1);
  EXPECT_EQ(tof.get_flags_phase("Corundum", "str"), PcrValue(0));
  PcrIO off = write_and_read(tof, true);
  EXPECT_TRUE(off.custom_pcr == original);
}

}  // namespace

namespace {

// Time-of-flight profile lines carry the model numbers in the same last token; switching models
// there must reach the file as well.
TEST(Microstructure, TimeOfFlightPhaseModelsReachTheFile) {
  PcrIO pcr = read_fixture("generated_tof");
  pcr.add_size_model("Silicon");
  pcr.add_strain_model("Silicon");
  // The size model number ends profile2 and the strain model number ends profile1.
  EXPECT_EQ(params(pcr, "Silicon", "profile2").back(), "17");
  EXPECT_EQ(params(pcr, "Silicon", "profile1").back(), "14");
  PcrIO back = write_and_read(pcr, true);
  EXPECT_EQ(params(back, "Silicon", "sizeharmonics0").size(), 5u);
  EXPECT_EQ(params(back, "Silicon", "strainaniso0").size(), 2u);
  EXPECT_EQ(phase(back, "Silicon").get<qx::TokenList>("lorentzstrain").size(), 2u);
  back.remove_size_model("Silicon");
  back.remove_strain_model("Silicon");
  PcrIO off = write_and_read(back, true);
  PcrIO original = read_fixture("generated_tof");
  // Compares the written text, so number formatting and line order must also come back unchanged.
  EXPECT_EQ(off.format_pcr(), original.format_pcr());
}

}  // namespace
