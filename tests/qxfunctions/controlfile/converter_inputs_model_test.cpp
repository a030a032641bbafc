/*
 * Covers the step from diffraction patterns to a fitting job: the buffer file and structure
 * copies, the job file, and the adaptation of a generated control file to a pattern's settings.
 * The adaptation stores the anchors as points first, then converts them to the requested
 * background form, and later sets the geometry and clears anisotropic sites; the tests observe
 * this order through what has changed after a failure. Results are compared as exact file text or
 * by writing the model and reading it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "pcr2_fixtures.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "temp_dir.h"

namespace {

using pcr2_fixtures::read_fixture;

namespace fs = std::filesystem;
using qx::BackgroundType;
using qx::DiffractionSignal;
using qx::PcrIO;
using qx::PcrTable;
using qx::PcrValue;

// Binary mode keeps line ends as they were written. A file that cannot be opened yields an empty
// string.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds a pattern with evenly spaced anchors from 10 to 100 and intensities falling by one from
// 200. It needs at least two anchors, because the spacing divides by anchors - 1. The wavelength
// triple ends up in wav1, wav2 and ratio.
DiffractionSignal pattern(const std::string& radiation, const std::string& geometry, int anchors = 10) {
  DiffractionSignal p;
  p.radiation = radiation;
  p.geometry = geometry;
  p.wavelength = {1.5406, 1.5444, 0.5};
  p.anchor_points.resize(anchors, 2);
  for (int i = 0; i < anchors; ++i) {
    p.anchor_points(i, 0) = 10.0 + 90.0 * i / (anchors - 1);
    p.anchor_points(i, 1) = 200.0 - i;
  }
  return p;
}

TEST(ConverterInputs, BufferFileListsAndCopiesTheStructures) {
  TempDir root;
  fs::create_directories(root.path("job"));
  fs::create_directories(root.path("cifs"));
  root.write("cifs/Fe2O3.cif", "data_Fe2O3\n");
  PcrIO pcr(root.path("job"), "J");
  pcr.prepare_buf({"Fe2O3", "SiO2"}, root.path("cifs"));
  EXPECT_EQ(slurp(root.path("job/J.buf")), "Fe2O3.cif\nSiO2.cif\n");
  EXPECT_EQ(slurp(root.path("job/Fe2O3.cif")), "data_Fe2O3\n");
  // SiO2 has no source file: it is still listed in the buffer file, but nothing is copied and no
  // error is raised.
  EXPECT_FALSE(fs::exists(root.path("job/SiO2.cif")));
  // The structures already sit in the job folder: a copy onto itself is skipped.
  EXPECT_NO_THROW(pcr.prepare_buf({"Fe2O3"}, root.path("job")));
  EXPECT_EQ(slurp(root.path("job/Fe2O3.cif")), "data_Fe2O3\n");
  // The list is written afresh, so the names from the first call are gone.
  EXPECT_EQ(slurp(root.path("job/J.buf")), "Fe2O3.cif\n");
}

TEST(ConverterInputs, JobFileNamesFilesRelativeToTheJobFolder) {
  TempDir root;
  fs::create_directories(root.path("run/J"));
  std::vector<DiffractionSignal> patterns(3);
  const char* radiations[] = {"xrd", "cw", "tof"};
  const char* formats[] = {"xys", "dmc", "free"};
  const char* names[] = {"a.xy", "b.dat", "c.dat"};
  for (int i = 0; i < 3; ++i) {
    patterns[i].radiation = radiations[i];
    patterns[i].fmt = formats[i];
    patterns[i].filename = root.path(std::string("data/") + names[i]);
    // Gives the resolution types 2, 3 and 4, distinct values that show which pattern each block of
    // the job file came from.
    patterns[i].irf_res = std::to_string(i + 2);
  }
  patterns[0].irf = root.path("data/x.irf");
  PcrIO pcr(root.path("run/J"), "J");
  pcr.prepare_mvk(patterns);
  // The job type follows the radiation (xrd 0, cw 1, tof -1) and the instrument number follows the
  // format (xys 10, dmc 8, free 0). Paths climb two levels because the job folder is run/J.
  // Patterns without an irf keep the label with nothing after it.
  EXPECT_EQ(slurp(root.path("run/J/J.mvk")),
            "J.buf\nNPATT 3\n"
            "!         IRF-Type    JobType\nIRF_FILE: ../../data/x.irf   2   0\n"
            "!         Instrm    Integ. Int.\nDAT_FILE: ../../data/a.xy  10    0\n"
            "!         IRF-Type    JobType\nIRF_FILE:    3   1\n"
            "!         Instrm    Integ. Int.\nDAT_FILE: ../../data/b.dat  8    0\n"
            "!         IRF-Type    JobType\nIRF_FILE:    4   -1\n"
            "!         Instrm    Integ. Int.\nDAT_FILE: ../../data/c.dat  0    0\n");

  // With the second argument true, the data line holds the word "simulation" in place of a path
  // and an instrument number.
  pcr.prepare_mvk({patterns[0]}, true);
  const std::string simulation = slurp(root.path("run/J/J.mvk"));
  EXPECT_NE(simulation.find("NPATT 1\n"), std::string::npos);
  EXPECT_TRUE(simulation.ends_with("DAT_FILE: simulation\n"));

  // An unknown format fails before anything is written.
  patterns[1].fmt = "raw";
  EXPECT_THROW(pcr.prepare_mvk(patterns), std::invalid_argument);
  EXPECT_EQ(slurp(root.path("run/J/J.mvk")), simulation);
}

TEST(ConverterInputs, GeneratedFileTakesTheUsersSettings) {
  PcrIO pcr = read_fixture("generated_cw");
  DiffractionSignal p = pattern("xrd", "sync");
  p.option_ilo = 0.75;
  // No Chebyshev order is passed; the pair is the window 12 and cycle 3 for Fourier filtering,
  // followed by the excluded regions.
  pcr.edit_generated_to_custom(p, BackgroundType::FOURIER, {}, std::pair{12, 3},
                               PcrTable::from_rows({{20, 25}}));

  EXPECT_EQ(pcr.get_flags_global("nba"), PcrValue(-2));
  EXPECT_EQ(pcr.get_background()->first, PcrTable::from_rows({{12, 3}}, true));
  // Fourier filtering replaces the anchors in the model, so their interpolated curve is kept here,
  // running from 200 at the first anchor to 191 at the tenth.
  const PcrTable& curve = pcr.background.at(std::nullopt);
  ASSERT_EQ(curve.rows, 4501u);  // 10 to 100 in steps of 0.02
  EXPECT_DOUBLE_EQ(curve.at(0, 1), 200.0);
  EXPECT_DOUBLE_EQ(curve.at(4500, 0), 100.0);
  EXPECT_DOUBLE_EQ(curve.at(4500, 1), 191.0);
  EXPECT_EQ(pcr.get_excluded(), PcrTable::from_rows({{20, 25}}));
  EXPECT_EQ(pcr.get_flags_global("nex"), PcrValue(1));
  // Sites in all phases must end up isotropic: the nt code becomes 0 and the anisotropic values
  // are dropped with it, since the two have to agree.
  for (const auto& id : pcr.read_ids())
    for (const auto& label : pcr.read_site_labels(id)) {
      EXPECT_EQ(pcr.get_site_phase(id, label, "nt"), PcrValue(0)) << label;
      EXPECT_FALSE(pcr.get_site(id, label).anisotropy) << label;
    }
  EXPECT_EQ(pcr.get_flags_global("ilo"), PcrValue(3));
  EXPECT_EQ(pcr.get_flags_global("wav1"), PcrValue(1.5406));
  EXPECT_EQ(pcr.get_flags_global("wav2"), PcrValue(1.5444));
  EXPECT_EQ(pcr.get_flags_global("ratio"), PcrValue(0.5));
  // For the "sync" geometry option_ilo is the polarisation value, so it goes to polar.
  EXPECT_EQ(pcr.get_flags_global("polar"), PcrValue(0.75));

  TempDir dir;
  ASSERT_TRUE(pcr.write_pcr_custom(dir.path("generated_cw.pcr")));
  PcrIO back(dir.path(""), "generated_cw");
  ASSERT_TRUE(back.read_custom_pcr());
  EXPECT_EQ(back.format_pcr(), pcr.format_pcr());
  EXPECT_EQ(back.get_background(), pcr.get_background());
}

TEST(ConverterInputs, GeometriesAndChebyshevForm) {
  PcrIO pcr = read_fixture("generated_cw");
  DiffractionSignal p = pattern("cw", "psd");
  // For "psd" the same field means something else: 35.0 goes to the psd flag as a whole number and
  // polar stays 0.
  p.option_ilo = 35.0;
  pcr.edit_generated_to_custom(p, BackgroundType::CHEBYSHEV, 4);
  EXPECT_EQ(pcr.get_flags_global("nba"), PcrValue(-5));
  EXPECT_EQ(pcr.get_flags_global("ilo"), PcrValue(1));
  EXPECT_EQ(pcr.get_flags_global("psd"), PcrValue(35));
  EXPECT_EQ(pcr.get_flags_global("polar"), PcrValue(0));

  const std::pair<const char*, int> ilo[] = {{"brag", 0}, {"deby", -2}, {"trmb", 2}, {"trmf", 4}};
  for (const auto& [geometry, code] : ilo) {
    PcrIO q = read_fixture("generated_cw");
    q.edit_generated_to_custom(pattern("xrd", geometry));
    EXPECT_EQ(q.get_flags_global("ilo"), PcrValue(code)) << geometry;
    // Without a requested form the anchors stay as points, so Nba is their count.
    EXPECT_EQ(q.get_flags_global("nba"), PcrValue(10));
  }
  PcrIO unknown = read_fixture("generated_cw");
  const auto before = unknown.custom_pcr;
  // The geometry is checked before the first change, so an unknown name leaves the complete model
  // untouched.
  EXPECT_THROW(unknown.edit_generated_to_custom(pattern("xrd", "flat")), std::invalid_argument);
  EXPECT_TRUE(unknown.custom_pcr == before);
}

TEST(ConverterInputs, MissingBackgroundParametersStopAfterThePoints) {
  const std::pair<BackgroundType, std::string> cases[] = {
      {BackgroundType::CHEBYSHEV,
       "Something when wrong, chebyshev background require you to include a value of 'order' also"},
      {BackgroundType::FOURIER,
       "Something when wrong, fourirer background require you to include window and cycle parameters"},
  };
  for (const auto& [form, message] : cases) {
    PcrIO pcr = read_fixture("generated_cw");
    try {
      pcr.edit_generated_to_custom(pattern("xrd", "deby"), form);
      ADD_FAILURE() << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message);
    }
    // Shows where the work stopped. The ten anchors are stored, but "deby" has not yet set ilo to
    // -2 and the site still has its anisotropic code 2.
    EXPECT_EQ(pcr.get_flags_global("nba"), PcrValue(10));
    EXPECT_EQ(pcr.get_flags_global("ilo"), PcrValue(0));
    EXPECT_EQ(pcr.get_site_phase("Baddeleyite", "Zr1", "nt"), PcrValue(2));
  }
}

}  // namespace

namespace {

// A time-of-flight pattern has no wavelength, polarisation or PSD columns: those lines stay as read.
TEST(ConverterInputs, TimeOfFlightPatternKeepsItsInstrumentLines) {
  PcrIO pcr = read_fixture("generated_tof");
  // Copies taken before the edit; the later comparison shows that these two lines come through
  // without a single token changed.
  const auto params3 = pcr.custom_pcr.get<qx::TokenList>("params3");
  const auto params4 = pcr.custom_pcr.get<qx::TokenList>("params4");
  DiffractionSignal p = pattern("tof", "sync");
  p.option_ilo = 0.9;
  // Moves the anchors into a time-of-flight range, 1000 to 19000.
  for (int i = 0; i < 10; ++i) p.anchor_points(i, 0) = 1000.0 + 2000.0 * i;
  pcr.edit_generated_to_custom(p);
  EXPECT_EQ(pcr.custom_pcr.get<qx::TokenList>("params3"), params3);
  EXPECT_EQ(pcr.custom_pcr.get<qx::TokenList>("params4"), params4);
  // The geometry code is still applied, although option_ilo has no column to go to in this kind of
  // pattern.
  EXPECT_EQ(pcr.get_flags_global("ilo"), PcrValue(3));
  EXPECT_EQ(pcr.get_flags_global("nba"), PcrValue(10));
  EXPECT_EQ(pcr.get_site_phase("Silicon", "Si1", "nt"), PcrValue(0));
  TempDir dir;
  ASSERT_TRUE(pcr.write_pcr_custom(dir.path("generated_tof.pcr")));
  PcrIO back(dir.path(""), "generated_tof");
  ASSERT_TRUE(back.read_custom_pcr());
  EXPECT_EQ(back.format_pcr(), pcr.format_pcr());
}

TEST(ConverterInputs, MultiPatternAdaptationAddressesEachPattern) {
  PcrIO pcr = read_fixture("generated_multi_tof");
  const auto params3_tof = pcr.custom_pcr.get<qx::TokenList>("params3patt1");
  DiffractionSignal xray = pattern("xrd", "sync");
  xray.option_ilo = 0.8;
  DiffractionSignal tof = pattern("tof", "deby", 12);
  for (int i = 0; i < 12; ++i) tof.anchor_points(i, 0) = 1000.0 + 1700.0 * i;
  // The last argument selects the pattern. The two calls use different radiation, geometry and
  // background forms, so a setting written to the wrong pattern shows up below.
  pcr.edit_generated_to_custom(xray, BackgroundType::POINTS, {}, {}, PcrTable::from_rows({{20, 22}}), 0);
  pcr.edit_generated_to_custom(tof, BackgroundType::FOURIER, {}, std::pair{20, 2}, {}, 1);
  EXPECT_EQ(pcr.get_flags_global("wav1", 0), PcrValue(1.5406));
  EXPECT_EQ(pcr.get_flags_global("polar", 0), PcrValue(0.8));
  EXPECT_EQ(pcr.get_flags_global("ilo", 0), PcrValue(3));
  EXPECT_EQ(pcr.get_flags_global("ilo", 1), PcrValue(-2));
  EXPECT_EQ(pcr.custom_pcr.get<qx::TokenList>("params3patt1"), params3_tof);
  EXPECT_EQ(pcr.get_flags_global("nba", 0), PcrValue(10));
  EXPECT_EQ(pcr.get_flags_global("nex", 0), PcrValue(1));
  EXPECT_EQ(pcr.get_flags_global("nba", 1), PcrValue(-2));
  // The last anchor lies at 1000 + 1700 * 11 = 19700, so the grid follows the pattern's limits and
  // not its anchors: 19000 / 2 = 9500 steps give 9501 rows.
  EXPECT_EQ(pcr.background.at(1).rows, 9501u);  // 1000 to 20000 in steps of 2
  // Pattern 0 keeps its points in the model, so no separate curve is saved for it.
  EXPECT_FALSE(pcr.background.contains(0));
  TempDir dir;
  ASSERT_TRUE(pcr.write_pcr_custom(dir.path("generated_multi_tof.pcr")));
  PcrIO back(dir.path(""), "generated_multi_tof");
  ASSERT_TRUE(back.read_custom_pcr());
  ASSERT_TRUE(back.multipattern.value_or(false));
  EXPECT_EQ(back.format_pcr(), pcr.format_pcr());
  EXPECT_EQ(back.get_background(1), pcr.get_background(1));
}

}  // namespace
