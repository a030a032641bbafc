// Speed of the engine-output readers and of the CIF folder summary.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"

namespace fs = std::filesystem;

namespace {

// Copies the file through its stream buffer in one step. A file that does not open gives an empty
// string, not an error; in ten_phase_model the search for the phase heading then returns npos, and
// substr throws out_of_range.
std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// A structure file of typical database size (about 8 kB): bibliography, cell, 48 symmetry
/// operations, 12 sites with displacement parameters.
std::string database_cif(int n) {
  // The text differs from file to file only through n, so the same n gives the same bytes. The
  // addition binds tighter than <<, so n = 7 writes data_1000007, and n % 10 becomes the last
  // digit of each cell length, here 8.087(3).
  std::ostringstream c;
  c << "#------------------------------------------------------------------------------\n"
    << "data_" << 1000000 + n << "\n"
    << "loop_\n_publ_author_name\n'Author, A.'\n'Author, B.'\n'Author, C.'\n"
    << "_publ_section_title\n;\n Crystal structure of a generated test compound number " << n
    << "\n determined from powder diffraction data\n;\n"
    << "_journal_name_full 'Journal of Generated Structures'\n_journal_volume " << 10 + n % 50
    << "\n_journal_year 1999\n_journal_page_first " << n << "\n"
    << "_chemical_formula_sum 'Al2 Mg O4'\n_chemical_formula_weight 142.27\n"
    << "_space_group_IT_number 227\n_symmetry_space_group_name_Hall '-F 4vw 2vw 3'\n"
    << "_symmetry_space_group_name_H-M 'F d -3 m :2'\n"
    << "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
    << "_cell_formula_units_Z 8\n_cell_length_a 8.08" << n % 10 << "(3)\n_cell_length_b 8.08" << n % 10
    << "(3)\n_cell_length_c 8.08" << n % 10 << "(3)\n_cell_volume 528.1(1)\n"
    << "_diffrn_ambient_temperature 293\n_exptl_crystal_density_diffrn 3.578\n"
    << "_refine_ls_R_factor_all 0.031\n_cod_database_code " << 1000000 + n << "\n"
    << "loop_\n_space_group_symop_id\n_space_group_symop_operation_xyz\n";
  const char* ops[] = {"x,y,z",    "-x,-y,z",  "-x,y,-z", "x,-y,-z", "z,x,y",   "z,-x,-y",
                       "-z,-x,y",  "-z,x,-y",  "y,z,x",   "-y,z,-x", "y,-z,-x", "-y,-z,x",
                       "y,x,-z",   "-y,-x,-z", "y,-x,z",  "-y,x,z",  "x,z,-y",  "-x,z,y",
                       "-x,-z,-y", "x,-z,y",   "z,y,-x",  "z,-y,x",  "-z,y,x",  "-z,-y,-x"};
  // The 24 operations are written twice to reach 48. The second pass puts 1/4+ before the first
  // coordinate only, so that the strings stay distinct: i = 0 gives 1 'x,y,z' and i = 24 gives 25
  // '1/4+x,y,z'.
  for (int i = 0; i < 48; ++i) c << i + 1 << " '" << (i >= 24 ? "1/4+" : "") << ops[i % 24] << "'\n";
  c << "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
    << "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n";
  for (int i = 0; i < 12; ++i)
    c << "O" << i + 1 << " O 0.26" << i << "(2) 0.26" << i << "(2) 0.26" << i << "(2) 0.0071(3) 1\n";
  c << "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
    << "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
  // Uses the labels O1 to O12 of the site loop above, so that every displacement row has a site to
  // belong to. Change both loop limits together.
  for (int i = 0; i < 12; ++i)
    c << "O" << i + 1 << " 0.0071(3) 0.0071(3) 0.0071(3) 0.0002(2) 0.0002(2) 0.0002(2)\n";
  for (int i = 0; i < 40; ++i) c << "# comment line kept by the database export, number " << i << "\n";
  return c.str();
}

// Builds the folder on the first call and returns the same path afterwards. The benchmark function
// can be entered several times while the library settles the iteration count, and the static keeps
// the 1000 files from being written again each time.
const fs::path& cif_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kalvenor_bench_cifs_" + std::to_string(::getpid()));
    fs::create_directories(d);
    // Names run from cod-1000000.cif to cod-1000999.cif, with the number matching the data block
    // inside. Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before a reader opens them.
    for (int n = 0; n < 1000; ++n)
      std::ofstream(d / ("cod-" + std::to_string(1000000 + n) + ".cif")) << database_cif(n);
    // The handler rebuilds the path from the process id for two reasons: atexit takes a plain
    // function pointer, so the lambda cannot capture, and it is registered before dir is fully
    // initialised, which means dir is already destroyed when the handler runs. The name must stay
    // identical to the one built above.
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("kalvenor_bench_cifs_" + std::to_string(::getpid())));
    });
    return d;
  }();
  return dir;
}

// The folder is fetched before the loop, so writing it is not timed. Each iteration uses a new
// reader, so that no rows carry over from the one before.
void BM_SummariseCifFolder1000(benchmark::State& state) {
  const fs::path& dir = cif_folder();
  for (auto _ : state) {
    qx::CifReaderWriter reader;
    reader.read_from_dir(dir);
    // A file that was dropped would mean less work and a flattering time, so a row count other
    // than 1000 is reported as an error.
    if (reader.summary.first.row_count() != 1000) state.SkipWithError("not every file was accepted");
    benchmark::DoNotOptimize(reader.summary);
  }
}
BENCHMARK(BM_SummariseCifFolder1000)->Unit(benchmark::kMillisecond)->MinTime(5.0);

/// A three-pattern control file with ten phases: the two-phase fixture with its silicon phase
/// repeated under new names.
qx::PcrIO ten_phase_model() {
  std::string text = slurp(fs::path(KALVENOR_FIXTURES) / "sum" / "M" / "M.pcr");
  const std::size_t start = text.find(
      "!-------------------------------------------------------------------------------\n!  Data for PHASE "
      "number:   2");
  // Both offsets are taken before the text is edited. The block between them runs from the rule
  // above the phase 2 heading up to the limits section, which is one whole phase.
  const std::size_t end = text.find("!  Limits for selected parameters:");
  const std::string block = text.substr(start, end - start);
  std::string extra;
  // Eight copies, numbered 3 to 10, join the two phases of the fixture to make ten. The replaced
  // lengths are those of the searched strings, 11 and 7 characters; for p = 10 the copy simply
  // grows by a character in each place.
  for (int p = 3; p <= 10; ++p) {
    std::string b = block;
    b.replace(b.find("number:   2"), 11, "number:   " + std::to_string(p));
    b.replace(b.find("Silicon"), 7, "Silicon" + std::to_string(p));
    extra += b;
  }
  // Goes in ahead of the limits section, directly after phase 2, so the phases stay in number
  // order.
  text.insert(end, extra);
  // Raises the phase count from 2 to 10 to agree with the inserted blocks. Old and new strings are
  // both 16 characters, so the columns of the line do not move, and only the first match is
  // changed.
  text.replace(text.find("   2   0   0   1"), 16, "  10   0   0   1");
  qx::PcrIO pcr("", "bench");
  if (!pcr.read_custom_pcr_text(text)) throw std::runtime_error("generated control file does not read");
  return pcr;
}

/// The summary of that job: sites, profile, global, reliability and Bragg blocks of 10 phases
/// and 3 patterns.
std::string ten_phase_summary(const std::vector<std::string>& ids) {
  std::ostringstream s;
  s << " qx2k summary of a generated job\n\n";
  for (std::size_t n = 0; n < ids.size(); ++n) {
    s << " => Phase No. " << n + 1 << " " << ids[n]
      << "\n\n ==> ATOM PARAMETERS:\n\n Name x sx y sy z sz B sB occ socc\n";
    // The first phase gets two atom rows and the others one each, so ten phases give 11 rows.
    for (int site = 0; site < (n == 0 ? 2 : 1); ++site)
      s << " A" << site << "  0.12500(   3)  0.12500(   3)  0.12500(   4)  0.489(  12)  1.00000(    0)  8\n";
    for (int p = 1; p <= 3; ++p) {
      s << "\n ==> PROFILE PARAMETERS FOR PATTERN#  " << p << "\n\n"
        << " => Overall scale factor:   1.234560E-03   1.000000E-05\n"
        << " => Overall temperature  factor:     0.12000      0.01000\n"
        << " => Halfwidth parameters:   U    0.010000    0.000500\n"
        << "                            V   -0.005000    0.000400\n"
        << " => Cell parameters      :\n";
      // Six rows per cell: k = 0 to 2 are written as lengths, k = 3 to 5 as angles.
      for (int k = 0; k < 6; ++k) s << "       " << (k < 3 ? "5.430912" : "90.000000") << "   0.000021\n";
      s << " => Asymmetry parameters :   0.01000   0.00100\n   0.02000   0.00200\n   0.03000   0.00300\n"
        << "   0.04000   0.00400\n => X and y parameters   :   0.00100   0.00010\n   0.05000   0.00500\n"
        << " => Size parameters (G,L):   0.00200   0.00020\n => Phase-dependent shift parameters:\n"
        << "    Zero 0.001 0.0001\n    SyCos 0.002 0.0002\n    SySin 0.003 0.0003\n";
    }
  }
  for (int p = 1; p <= 3; ++p)
    s << " ==> GLOBAL PARAMETERS FOR PATTERN#  " << p << "\n => Zero-point:   0.01230    0.00050\n"
      << " => Cos( theta)-shift parameter :    0.00000    0.00000\n"
      << " => Sin(2theta)-shift parameter :    0.00000    0.00000\n\n";
  for (int p = 1; p <= 3; ++p)
    s << " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN:  " << p << "\n"
      << " => Conventional Rietveld R-factors for Pattern:  " << p << "\n"
      << " => Rp:   12.50     Rwp:   14.20     Rexp:    9.63     Chi2:    2.18\n\n";
  for (int p = 1; p <= 3; ++p) {
    s << " BRAGG R-Factors and weight fractions for Pattern #  " << p << "\n";
    for (std::size_t n = 0; n < ids.size(); ++n)
      s << " => Phase:  " << n + 1 << "     " << ids[n] << "\n"
        << " => Bragg R-factor:   5.12       Vol:  160.165( 0.003)  Fract(%):   10.00( 0.52)\n";
  }
  return s.str();
}

void BM_ParseSummaryTenPhasesThreePatterns(benchmark::State& state) {
  const qx::PcrIO pcr = ten_phase_model();
  // The phase names come from the control file itself, so the summary's headings carry the same
  // names, in the same order, as the model passed to parse_all_info.
  const std::string text = ten_phase_summary(pcr.read_ids());
  const fs::path dir = fs::temp_directory_path() / ("kalvenor_bench_sum_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "bench.sum") << text;
  const qx::SumIO sum(dir.string(), "bench");
  std::size_t keys = 0;
  for (auto _ : state) {
    // The result is built and destroyed within the iteration, so the time covers releasing it as
    // well as parsing. Only its size is kept, for the check and the counter after the loop.
    const qx::SumResults r = sum.parse_all_info(pcr);
    keys = r.size();
    benchmark::DoNotOptimize(r);
  }
  if (keys == 0) state.SkipWithError("the generated summary did not parse");
  state.counters["keys"] = static_cast<double>(keys);
  // The folder is removed at the end of each run of this function. A further run creates it again
  // above, because the path depends only on the process id.
  fs::remove_all(dir);
}
BENCHMARK(BM_ParseSummaryTenPhasesThreePatterns)->Unit(benchmark::kMillisecond);

}  // namespace
