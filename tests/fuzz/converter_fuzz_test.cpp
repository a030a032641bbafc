// Fuzz run over the converter's inputs: structure files and converter job files. The converter
// must build a phase or refuse with its own error, within a second, and refuse impossible cells
// and out-of-range codes.
#include "fuzz_runner.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/cif_phase.h"
#include "qxsuite/engine/converter.h"

namespace fs = std::filesystem;
using namespace fuzz_run;

namespace {

// Swaps only the first match and leaves whatever follows it in place. Without a match the text
// comes back unchanged, so a must-refuse shape built from it would reach the reader undamaged and
// fail the test if the reader accepts it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

/// Cells no crystal has, codes out of range, and labels repeated many times.
std::vector<hostile::Shape> cif_shapes(const std::string& rutile) {
  const std::string site = "Label Ti 1.0 0.00000 0.00000 0.00000\n";
  // The flat cell has angles that add up to 360°, so its three axes lie in one plane: 1 -
  // 3·cos²120° + 2·cos³120° = 1 - 0.75 - 0.25 = 0, which makes the volume zero. The repeated
  // labels are not marked must-refuse, since there the time limit is what counts.
  std::vector<hostile::Shape> shapes = {
      {"gamma_zero", replaced(rutile, "_cell_angle_gamma 90", "_cell_angle_gamma 0"), true},
      {"gamma_nan", replaced(rutile, "_cell_angle_gamma 90", "_cell_angle_gamma nan"), true},
      {"gamma_180", replaced(rutile, "_cell_angle_gamma 90", "_cell_angle_gamma 180"), true},
      {"length_negative", replaced(rutile, "_cell_length_a 4.5937", "_cell_length_a -4.5937"), true},
      {"length_zero", replaced(rutile, "_cell_length_c 2.9587", "_cell_length_c 0"), true},
      {"flat_cell",
       replaced(replaced(replaced(rutile, "_cell_angle_alpha 90", "_cell_angle_alpha 120"),
                         "_cell_angle_beta 90", "_cell_angle_beta 120"),
                "_cell_angle_gamma 90", "_cell_angle_gamma 120"),
       true},
      {"sixteen_thousand_same_labels", rutile + hostile::repeat(site, 16'000)},
  };
  for (hostile::Shape& s : hostile::common_shapes()) shapes.push_back(std::move(s));
  return shapes;
}

std::vector<hostile::Shape> mvk_shapes(const std::string& mvk) {
  // The search strings must match the spacing of the `simulation` seed exactly. 2147483648 is one
  // more than a 32-bit signed int holds, and the last shape declares one pattern but lists
  // 100,000.
  std::vector<hostile::Shape> shapes = {
      {"irf_type_huge", replaced(mvk, "IRF_FILE:    0   0", "IRF_FILE:    99999999999   0"), true},
      {"job_type_huge", replaced(mvk, "IRF_FILE:    0   0", "IRF_FILE:    0   1e300"), true},
      {"npatt_huge", replaced(mvk, "NPATT 1", "NPATT 2147483648"), true},
      {"instrument_code_nan", replaced(mvk, "DAT_FILE: simulation", "DAT_FILE: p.xy nan 0"), true},
      {"many_patterns",
       "J.buf\nNPATT 1\n" + hostile::repeat("IRF_FILE: 0 0\nDAT_FILE: simulation\n", 100'000), true},
  };
  for (hostile::Shape& s : hostile::common_shapes()) shapes.push_back(std::move(s));
  return shapes;
}

}  // namespace

TEST(ConverterFuzz, StructureFiles) {
  std::vector<std::string> seeds;
  // Rounds 0 to 4 read these five files as they are; from round 5 on, damaged copies are taken in
  // the same rotation. A refused seed shows only in the printed counts.
  for (const char* name :
       {"engine/Rutile_same_labels.cif", "engine/Corundum_hex.cif", "engine/Silicon_origin1.cif",
        "engine/Rutile_publication_first.cif", "engine/Silicon_published.cif"})
    seeds.push_back(fixture(name));
  // The target name also seeds the mutator, so renaming it changes the sequence of damaged inputs.
  run_target({"cifconv", "S.cif", seeds,
              [](const fs::path& file, const std::string&) {
                try {
                  std::vector<std::string> notes;
                  qxengine::read_cif_phase(file.string(), "S", &notes);
                  return true;
                } catch (const qxengine::EngineError& e) {
                  // run_one does not catch EngineError by type, so without this translation a
                  // proper refusal would count as a foreign exception. Other exceptions pass
                  // through and are reported as findings.
                  throw Refusal(e.what());
                }
              }},
             cif_shapes(fixture("engine/Rutile_same_labels.cif")));
}

TEST(ConverterFuzz, ConverterJobFiles) {
  const std::string simulation =
      "J.buf\nNPATT 1\n!         IRF-Type    JobType\nIRF_FILE:    0   0\n!         Instrm    Integ. Int.\n"
      "DAT_FILE: simulation\n";
  // Covers what the first seed lacks: a second pattern, a named IRF file and nonzero codes.
  const std::string two =
      "J.buf\nNPATT 2\nIRF_FILE: lab.irf   4   0\nDAT_FILE: a.xy  10    0\nIRF_FILE:    0   1\nDAT_FILE: "
      "b.dat  8    0\n";
  run_target({"mvk",
              "J.mvk",
              {simulation, two},
              [](const fs::path& file, const std::string&) {
                try {
                  qxengine::read_mvk(file.string());
                  return true;
                } catch (const qxengine::EngineError& e) {
                  throw Refusal(e.what());
                }
              }},
             mvk_shapes(simulation));
}
