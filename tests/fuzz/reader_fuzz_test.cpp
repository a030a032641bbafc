// Fuzz run over every file reader: damaged copies of the fixture files and generated hostile shapes
// (long lines, deep nesting, huge counts) are read in-process. A reader must read or refuse each
// input with its own error type, and no input may take more than a second: super-linear work on
// a few hundred kilobytes shows up as a slow input long before it hangs a user.
//
// KALVENOR_FUZZ_ROUNDS sets the number of damaged inputs per format (default 1500).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "fuzz_runner.h"
#include "hostile_inputs.h"
#include "mutator.h"
#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/errors.h"
#include "qxfunctions/outputs/micio.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxfunctions/patterns/irf_io.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace fuzz_run;

namespace {

bool read_pattern(const std::string& key, const fs::path& file) {
  return qx::IODiffractionFactory::factory_method(key)->read_fromfile(file.string()).rows() > 0;
}

Target pattern_target(const std::string& key, std::vector<std::string> seeds) {
  return {key, "p." + key, std::move(seeds),
          [key](const fs::path& file, const std::string&) { return read_pattern(key, file); }};
}

}  // namespace

TEST(ReaderFuzz, Xys) {
  run_target(pattern_target("xys", {"# x y e\n1.25 10 3\n2.5 20 4\n3.75 30 5\n", hostile::xye_text(40)}),
             hostile::xys_shapes());
}

TEST(ReaderFuzz, Free) {
  run_target(pattern_target("free", {"title\n10 0.5 12\n1 2 3\n4 5\n", "0 1 9\n1 2 3 4 5 6 7 8 9 10\n"}),
             hostile::free_shapes());
}

TEST(ReaderFuzz, Socabim) {
  run_target(pattern_target("socabim",
                            {fixture("patterns/bt86.uxd").substr(0, 4000),
                             "_FILEVERSION=2\n_STEPSIZE=1\n_START=1\n_2THETACOUNTS\n1 5\n2 6\n_COUNTS\n7 8\n",
                             "_FILEVERSION=3\n_STEPSIZE=0.5\n_START=10\n5\n6 # c\n7\n"}),
             hostile::socabim_shapes());
}

TEST(ReaderFuzz, Xrdml) {
  run_target(pattern_target("xrdml", {fixture("patterns/empyrean.xrdml"), hostile::xrdml_text(30, true),
                                      hostile::xrdml_text(20, false)}),
             hostile::xrdml_shapes());
}

TEST(ReaderFuzz, D1ad2b) {
  run_target(pattern_target("d1ad2b", {hostile::d1ad2b_text(30)}), hostile::d1ad2b_shapes());
}

TEST(ReaderFuzz, D1bd20) {
  run_target(pattern_target("d1bd20", {hostile::d1bd20_text(30)}), hostile::d1bd20_shapes());
}

TEST(ReaderFuzz, Dmc) { run_target(pattern_target("dmc", {hostile::dmc_text(30)}), hostile::dmc_shapes()); }

TEST(ReaderFuzz, Irf) {
  run_target({"irf",
              "lab.irf",
              {fixture("irf/lab.irf")},
              [](const fs::path& file, const std::string&) {
                qx::IrfIO irf(file.string());
                return true;
              }},
             hostile::irf_shapes());
}

TEST(ReaderFuzz, ControlFile) {
  std::vector<std::string> seeds;
  for (const char* name : {"pcr/single_points.pcr", "pcr/single_cheb.pcr", "pcr/single_tof_fourier.pcr",
                           "pcr/multi_tof.pcr", "pcr2/generated_cw.pcr"})
    seeds.push_back(fixture(name));
  run_target({"pcr", "J.pcr", seeds,
              [](const fs::path&, const std::string& text) {
                qx::PcrIO pcr("/nonexistent", "fuzz");
                if (!pcr.read_custom_pcr_text(text)) throw Refusal(pcr.read_error);
                pcr.format_pcr();
                // The JSON form reads back to the same model.
                if (!(qx::pcr_from_json_text(qx::pcr_json_text(pcr)) == pcr))
                  throw std::logic_error("the JSON form does not read back to the same model");
                return true;
              }},
             hostile::pcr_shapes(fixture("pcr/single_points.pcr"), fixture("pcr/multi_tof.pcr")));
}

TEST(ReaderFuzz, Summary) {
  qx::PcrIO j_pcr((fs::path(KALVENOR_FIXTURES) / "sum/J").string(), "J");
  qx::PcrIO m_pcr((fs::path(KALVENOR_FIXTURES) / "sum/M").string(), "M");
  ASSERT_TRUE(j_pcr.read_custom_pcr());
  ASSERT_TRUE(m_pcr.read_custom_pcr());
  const std::string j = fixture("sum/J/J.sum"), m = fixture("sum/M/M.sum");
  run_target({"sum",
              "J.sum",
              {j, m},
              [&](const fs::path&, const std::string& text) {
                std::string why_j, why_m;
                const bool m = !qx::SumIO::parse_text(text, m_pcr, &why_m).empty();
                if (!qx::SumIO::parse_text(text, j_pcr, &why_j).empty() || m) return true;
                // The window says "no values found" for a summary that gives none and names no fault.
                throw Refusal(!why_j.empty() ? why_j : !why_m.empty() ? why_m : "no values found");
              }},
             hostile::sum_shapes(j));
}

TEST(ReaderFuzz, Profile) {
  run_target({"prf",
              "J.prf",
              {fixture("prf/single.prf"), fixture("prf/nine.prf")},
              [](const fs::path& file, const std::string&) {
                qx::PrfIO prf(file.parent_path().string(), "J");
                prf.read_data();
                return true;
              }},
             hostile::prf_shapes());
}

TEST(ReaderFuzz, Microstructure) {
  run_target({"mic",
              "J1.mic",
              {fixture("mic/J1.mic"), fixture("mic/J2.mic")},
              [](const fs::path& file, const std::string&) {
                qx::read_mic_file(file);
                return true;
              }},
             hostile::mic_shapes(fixture("mic/J1.mic")));
}

TEST(ReaderFuzz, CifFolder) {
  std::vector<std::string> seeds;
  for (const char* name : {"cif_folder/Sapphire.cif", "cif_folder/ZnO.cif", "cif_folder/cod_spinel.cif",
                           "cif_folder/mp-2657.cif", "cif/NaCl.cif"})
    seeds.push_back(fixture(name));
  run_target({"cif", "one.cif", seeds,
              [](const fs::path& file, const std::string&) {
                qx::CifReaderWriter reader;
                reader.read_from_dir(file.parent_path());
                // Every file is either in the table, in the list of files lacking fields, or refused.
                if (reader.error.size() > 1) throw std::logic_error("one file gave several errors");
                if (!reader.error.empty()) throw Refusal(reader.error.front().second);
                return true;
              }},
             hostile::cif_shapes());
}
