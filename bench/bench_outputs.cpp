// Speed of the engine-output readers and of the CIF folder summary.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qxfunctions/app_io/cifreaderwriter.h"

namespace fs = std::filesystem;

namespace {

/// A structure file of typical database size (about 8 kB): bibliography, cell, 48 symmetry
/// operations, 12 sites with displacement parameters.
std::string database_cif(int n) {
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
  for (int i = 0; i < 48; ++i) c << i + 1 << " '" << (i >= 24 ? "1/4+" : "") << ops[i % 24] << "'\n";
  c << "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
    << "_atom_site_fract_z\n_atom_site_U_iso_or_equiv\n_atom_site_occupancy\n";
  for (int i = 0; i < 12; ++i)
    c << "O" << i + 1 << " O 0.26" << i << "(2) 0.26" << i << "(2) 0.26" << i << "(2) 0.0071(3) 1\n";
  c << "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n_atom_site_aniso_U_33\n"
    << "_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n";
  for (int i = 0; i < 12; ++i)
    c << "O" << i + 1 << " 0.0071(3) 0.0071(3) 0.0071(3) 0.0002(2) 0.0002(2) 0.0002(2)\n";
  for (int i = 0; i < 40; ++i) c << "# comment line kept by the database export, number " << i << "\n";
  return c.str();
}

const fs::path& cif_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kalvenor_bench_cifs_" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (int n = 0; n < 1000; ++n)
      std::ofstream(d / ("cod-" + std::to_string(1000000 + n) + ".cif")) << database_cif(n);
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("kalvenor_bench_cifs_" + std::to_string(::getpid())));
    });
    return d;
  }();
  return dir;
}

void BM_SummariseCifFolder1000(benchmark::State& state) {
  const fs::path& dir = cif_folder();
  for (auto _ : state) {
    qx::CifReaderWriter reader;
    reader.read_from_dir(dir);
    if (reader.summary.first.row_count() != 1000) state.SkipWithError("not every file was accepted");
    benchmark::DoNotOptimize(reader.summary);
  }
}
BENCHMARK(BM_SummariseCifFolder1000)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
