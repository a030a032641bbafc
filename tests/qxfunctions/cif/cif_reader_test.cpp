// CIF folder summary: accepted, failed and unreadable files, symbol rules, providers, repeated tags.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "qxfunctions/cif/cifreaderwriter.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFolder = fs::path(KALVENOR_FIXTURES) / "cif_folder";

// A missing identifier is reported without stopping the test, because a fatal check cannot be used
// in a function that returns a value. The caller then goes on with row 0, so later failures may
// come from the wrong row.
std::size_t row_of(const qx::Table& t, const std::string& id) {
  for (std::size_t r = 0; r < t.row_count(); ++r)
    if (t.text(r, "identifier") == id) return r;
  ADD_FAILURE() << "no row for " << id;
  return 0;
}

// The process id keeps test programs that run at the same time apart. Within one process the path
// is the same each time, so only one TempDir may exist at once: the first to be destroyed would
// delete the other's files. The destructor also runs when a fatal check leaves the test early.
struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kalvenor_cif_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() { fs::remove_all(path); }
};

TEST(CifFolder, SummarisesAcceptedFilesAndListsFailedAndUnreadableOnes) {
  qx::CifReaderWriter reader;
  reader.read_from_dir(kFolder);
  const auto& [table, failed] = reader.summary;

  // A file that cannot be parsed is listed in error under its file name with the extension. A file
  // that parses but lacks a usable cell or group is listed in the summary's second part, under its
  // identifier.
  ASSERT_EQ(reader.error.size(), 1u);
  EXPECT_EQ(reader.error[0].first, "broken.cif");
  EXPECT_FALSE(reader.error[0].second.empty());
  EXPECT_EQ(failed, (std::vector<std::string>{"missing_beta", "unknown_cell", "unknown_number"}));

  std::vector<std::string> ids;
  for (std::size_t r = 0; r < table.row_count(); ++r) ids.push_back(*table.text(r, "identifier"));
  // The order is by character code, so capitals come before small letters and ZnO stands ahead of
  // cod_spinel.
  EXPECT_EQ(ids, (std::vector<std::string>{"Sapphire", "Silicon", "ZnO", "cod_spinel", "icsd_number_only",
                                           "mp-2657"}));
  std::vector<std::string> in_data;
  for (const auto& [id, doc] : reader.data) in_data.push_back(id);
  EXPECT_EQ(in_data, ids);

  const std::vector<std::string> first_columns = {
      "provider",          "identifier",     "formula",           "_cell_length_a",
      "_cell_length_b",    "_cell_length_c", "_cell_angle_alpha", "_cell_angle_beta",
      "_cell_angle_gamma", "spacegroup",     "QX_default"};
  const auto names = table.column_names();
  // Must be fatal, since the next lines step first_columns.size() places into names.
  ASSERT_GE(names.size(), first_columns.size());
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + first_columns.size()), first_columns);
  EXPECT_EQ(std::vector<std::string>(names.begin() + first_columns.size(), names.end()),
            (std::vector<std::string>{"x_system_spacegroup", "x_system_cell", "x_family_cell",
                                      "x_spacegroup_sites", "symnum"}));
  ASSERT_TRUE(table.has_column("symnum"));
  EXPECT_EQ(table.column("symnum").kind, qx::ColumnKind::kInteger);

  const std::size_t sapphire = row_of(table, "Sapphire");
  // The file repeats the tag and the later one is empty: the formula comes from the file all the same.
  EXPECT_EQ(table.text(sapphire, "formula"), "Al2 O3");
  EXPECT_EQ(table.text(sapphire, "provider"), "custom");
  EXPECT_DOUBLE_EQ(*table.real(sapphire, "_cell_angle_gamma"), 120.0);
  // A file without a group number leaves the cell empty and not zero, while the column as a whole
  // stays an integer one.
  EXPECT_FALSE(table.integer(sapphire, "symnum"));
  EXPECT_EQ(table.text(sapphire, "x_system_spacegroup"), "Trigonal");
  // A cell with gamma = 120 alone cannot tell trigonal from hexagonal, so the family is expected
  // here while the system comes from the space group.
  EXPECT_EQ(table.text(sapphire, "x_family_cell"), "Hexagonal");

  const std::size_t zno = row_of(table, "ZnO");
  EXPECT_DOUBLE_EQ(*table.real(zno, "_cell_length_a"), 3.2501);
  EXPECT_EQ(table.integer(zno, "symnum"), 186);
  EXPECT_EQ(table.text(zno, "spacegroup"), "P 63 m c");

  const std::size_t mp = row_of(table, "mp-2657");
  EXPECT_EQ(table.text(mp, "provider"), "mp");
  EXPECT_EQ(table.text(mp, "spacegroup"), "P 42/m n m");
  EXPECT_EQ(table.text(mp, "formula"), "Ti2 O4");

  const std::size_t spinel = row_of(table, "cod_spinel");
  EXPECT_EQ(table.text(spinel, "provider"), "cod");
  // The trailing blank is expected. Cleaning cuts off the setting mark and keeps the space before
  // it.
  EXPECT_EQ(table.text(spinel, "spacegroup"), "F d -3 m ");
  EXPECT_EQ(table.text(spinel, "QX_default"), "YES");
  EXPECT_DOUBLE_EQ(*table.real(spinel, "_cell_length_a"), 8.0832);

  const std::size_t numbered = row_of(table, "icsd_number_only");
  EXPECT_EQ(table.text(numbered, "provider"), "icsd");
  // This file gives only the number 225. The symbol stays empty, yet the crystal system is still
  // expected to be known.
  EXPECT_FALSE(table.text(numbered, "spacegroup"));
  EXPECT_EQ(table.integer(numbered, "symnum"), 225);
  EXPECT_EQ(table.text(numbered, "x_system_spacegroup"), "Cubic");
  EXPECT_EQ(table.text(numbered, "x_system_cell"), "Cubic");
  EXPECT_EQ(table.text(mp, "x_system_spacegroup"), "Tetragonal");
}

TEST(CifFolder, EmptyFolderAndFolderWithoutNumbers) {
  TempDir dir;
  qx::CifReaderWriter reader;
  reader.read_from_dir(dir.path);
  EXPECT_TRUE(reader.summary.first.empty());
  EXPECT_TRUE(reader.summary.second.empty());
  EXPECT_TRUE(reader.error.empty());
  EXPECT_TRUE(reader.data.empty());

  fs::copy_file(kFolder / "Silicon.cif", dir.path / "Silicon.cif");
  // The same reader is used for a second folder, and its summary must now describe that one. No
  // file in it gives a group number, so the symnum column is left out altogether.
  reader.read_from_dir(dir.path);
  EXPECT_EQ(reader.summary.first.row_count(), 1u);
  EXPECT_FALSE(reader.summary.first.has_column("symnum"));
}

TEST(CifFolder, SecondFileWithTheSameIdentifierIsAnError) {
  TempDir dir;
  fs::copy_file(kFolder / "Silicon.cif", dir.path / "Si.cif");
  // Both names shorten to the identifier Si. Directory listings have no fixed order, so the
  // outcome expected below, with Si.cif kept and Si.cif.cif reported, must not depend on it.
  fs::copy_file(kFolder / "Silicon.cif", dir.path / "Si.cif.cif");
  qx::CifReaderWriter reader;
  reader.read_from_dir(dir.path);
  EXPECT_EQ(reader.summary.first.row_count(), 1u);
  ASSERT_EQ(reader.error.size(), 1u);
  EXPECT_EQ(reader.error[0].first, "Si.cif.cif");
}

TEST(CifFolder, ShowsTheGroupTheSitesOfAStructureInP1OrASubgroupShow) {
  TempDir dir;
  fs::copy_file(fs::path(KALVENOR_FIXTURES) / "engine/site_group/TiO2_rutile.cif", dir.path / "Rutile.cif");
  const std::string cell =
      "_cell_length_a 4.5937\n_cell_length_b 4.5937\n_cell_length_c 2.9587\n_cell_angle_alpha 90\n"
      "_cell_angle_beta 90\n_cell_angle_gamma 90\n";
  // Lists all six atoms of the rutile cell, two Ti and four O, because in P 1 no symmetry
  // operation adds any. The O positions follow from x = 0.30478, for example 1 - x = 0.69522 for
  // O3 and 0.5 - x = 0.19522 for O2.
  const std::string sites =
      "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n"
      "_atom_site_fract_z\nTi1 Ti 0 0 0\nTi2 Ti 0.5 0.5 0.5\nO1 O 0.30478 0.30478 0\nO2 O 0.19522 0.80478 "
      "0.5\n"
      "O3 O 0.69522 0.69522 0\nO4 O 0.80478 0.19522 0.5\n";
  // The stream is a temporary, so the file is written out and closed at the end of the statement,
  // before the folder is read.
  std::ofstream(dir.path / "Rutile_P1.cif") << "data_Rutile_P1\n"
                                            << cell << "_space_group_name_H-M_alt 'P 1'\n"
                                            << sites;
  // Sites of no higher symmetry: the file's group stays.
  std::ofstream(dir.path / "Triclinic.cif")
      << "data_T\n_cell_length_a 5.1\n_cell_length_b 6.2\n_cell_length_c 7.3\n_cell_angle_alpha 81\n"
         "_cell_angle_beta 95\n_cell_angle_gamma 102\n_space_group_name_H-M_alt 'P "
         "1'\nloop_\n_atom_site_label\n"
         "_atom_site_type_symbol\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\nSi1 Si 0.1 0.2 "
         "0.3\n"
         "O1 O 0.37 0.11 0.52\nO2 O 0.71 0.64 0.18\n";
  // The twofold axis runs along c and maps (x, y, z) to (-x, -y, z), which turns O1 at 0.30478,
  // 0.30478, 0 into O3 at 0.69522, 0.69522, 0. Number 3 also covers the setting with the axis
  // along b, which would give wrong images, so the axis has to be read from the symbol.
  std::ofstream(dir.path / "Rutile_P2.cif")
      << "data_Rutile_P2\n"
      << cell << "_space_group_name_H-M_alt 'P 1 1 2'\n"
      << "_symmetry_Int_Tables_number 3\n"
      << sites.substr(0, sites.find("O3 O"));  // O3, O4: images of O1, O2
  qx::CifReaderWriter reader;
  reader.read_from_dir(dir.path);
  const qx::Table& table = reader.summary.first;
  ASSERT_EQ(table.row_count(), 4u);
  EXPECT_EQ(table.text(row_of(table, "Rutile"), "x_spacegroup_sites"), "P 42/m n m");
  EXPECT_EQ(table.text(row_of(table, "Rutile_P1"), "x_spacegroup_sites"), "P 42/m n m");
  EXPECT_EQ(table.text(row_of(table, "Rutile_P2"), "x_spacegroup_sites"), "P 42/m n m");
  EXPECT_EQ(table.text(row_of(table, "Triclinic"), "x_spacegroup_sites"), "P 1");
  EXPECT_EQ(table.text(row_of(table, "Rutile_P1"), "spacegroup"), "P 1");  // the file's own, as before
}

TEST(CifSymbols, CleaningRulesInOrder) {
  struct Case {
    const char* value;
    const char* provider;
    const char* symbol;
    bool qx_default;
  };
  // The ending after the symbol decides the flag: H, 2, Z or none gives true, while R, 1, S and HR
  // give false. The ending and a remark such as (No. 14) are cut off, and the blank before them
  // stays. With the mp provider the compact spelling is split up as well.
  const Case cases[] = {
      {"R -3 m :H", "custom", "R -3 m ", true},
      {"R -3 m :R", "custom", "R -3 m ", false},
      {"F d -3 m :1", "cod", "F d -3 m ", false},
      {"F d -3 m :2", "cod", "F d -3 m ", true},
      {"P 21/c (No. 14)", "custom", "P 21/c ", true},
      {"R -3 c H", "custom", "R -3 c ", true},
      {"R 3 HR", "custom", "R 3 ", false},
      {"P n m a Z", "custom", "P n m a ", true},
      {"P n m a S", "custom", "P n m a ", false},
      {"P6_3/mmc", "mp", "P 63/m m c", true},
      {"P 1", "custom", "P 1", true},
  };
  for (const Case& c : cases) {
    const qx::CleanSymbol s = qx::clean_hm_symbol(c.value, c.provider);
    EXPECT_EQ(s.symbol, c.symbol) << c.value;
    EXPECT_EQ(s.qx_default, c.qx_default) << c.value;
  }
}

TEST(CifSymbols, MaterialsProjectCompactSymbols) {
  // The underscore marks a screw axis and is dropped, a minus sign stays with the digit after it,
  // and a slash keeps its two sides together. So P6_3/mmc becomes P, 63/m, m, c.
  const std::pair<const char*, const char*> cases[] = {
      {"P2_1/c", "P 21/c"},       {"P6_3/mmc", "P 63/m m c"}, {"Fm-3m", "F m -3 m"},
      {"I4_1/amd", "I 41/a m d"}, {"R-3c", "R -3 c"},         {"P4_2/mnm", "P 42/m n m"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qx::CifReaderWriter::parse_mp_hm_symbol(in), out) << in;
}

TEST(CifProviders, FirstMatchingRuleWins) {
  // The marks match anywhere in the identifier and in either case, as xCODx shows. Where two marks
  // occur, mp and icsd both win over cod. A bare number is not taken as a sign of any provider.
  const std::pair<const char*, const char*> cases[] = {
      {"mp-149", "mp"},       {"mvc-123", "mp"},     {"ICSD_1234", "icsd"}, {"icsd-9", "icsd"},
      {"cod-1000041", "cod"}, {"1000041", "custom"}, {"xCODx", "cod"},      {"cod_mp", "mp"},
      {"cod_icsd", "icsd"},   {"Quartz", "custom"},
  };
  for (const auto& [id, provider] : cases) EXPECT_EQ(qx::cif_provider(id), provider) << id;
  EXPECT_EQ(qx::cif_identifier("a.cif.cif"), "a");
  // The extension is removed wherever it occurs, not only at the end.
  EXPECT_EQ(qx::cif_identifier("x.cif.bak"), "x.bak");
}

TEST(CifDocuments, RepeatedTagKeepsTheLaterValueAndWriterRoundTrips) {
  // Tags are compared without regard to case, so the second cell length replaces the first. The
  // last line repeats a tag that was already a loop column. The single value must win, and the
  // loop must keep its label column with both rows.
  const std::string text =
      "data_x\n_cell_length_a 4.0\n_Cell_Length_A 5.4310(2)\n"
      "loop_\n_atom_site_label\n_atom_site_fract_x\nSi 0.0\nO 0.5\n_atom_site_fract_x 0.25\n";
  gemmi::cif::Document doc = qx::read_cif_string(text);
  // A reference into doc, so the later set_pair changes the document that is written out.
  gemmi::cif::Block& block = doc.blocks.at(0);
  ASSERT_TRUE(block.find_value("_cell_length_a"));
  EXPECT_EQ(*block.find_value("_cell_length_a"), "5.4310(2)");
  EXPECT_EQ(*block.find_value("_atom_site_fract_x"), "0.25");
  EXPECT_EQ(block.find_loop("_atom_site_label").length(), 2);

  TempDir dir;
  block.set_pair("_cell_length_a", "5.5");
  qx::write_cif_file(doc, dir.path / "out.cif");
  // No temporary file may be left beside the finished one.
  EXPECT_FALSE(fs::exists(dir.path / "out.cif.tmp"));
  gemmi::cif::Document back = qx::read_cif_file(dir.path / "out.cif");
  EXPECT_EQ(*back.blocks.at(0).find_value("_cell_length_a"), "5.5");
  EXPECT_EQ(*back.blocks.at(0).find_value("_atom_site_fract_x"), "0.25");

  // Three values cannot fill whole rows of a loop with two columns. A file that does not exist is
  // reported with the same exception type.
  EXPECT_THROW(qx::read_cif_string("data_a\nloop_\n_x\n_y\n1 2 3\n"), qx::CifSyntaxError);
  EXPECT_THROW(qx::read_cif_file(dir.path / "none.cif"), qx::CifSyntaxError);
}

}  // namespace

namespace {

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The first block has the formula but no cell, and the second has the cell and sites with the
// formula given as unknown. Reading only the first block would find no structure, and reading only
// the second would find no formula.
const char* kJournalCif =
    "data_global\n_journal_name_full 'Some Journal'\n_chemical_formula_sum 'Mg O'\n"
    "data_I\n_chemical_formula_sum ?\n_cell_length_a 4.211\n_cell_length_b 4.211\n_cell_length_c 4.211\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
    "_symmetry_space_group_name_H-M 'F m -3 m'\n"
    "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
    "Mg1 0 0 0\nO1 0.5 0.5 0.5\n";

}  // namespace

TEST(CifFolder, JournalFilesGiveTheirStructureBlockAndFormulasComeFromTheSitesWhenMissing) {
  TempDir dir;
  write_file(dir.path / "journal.cif", kJournalCif);
  fs::copy_file(fs::path(KALVENOR_FIXTURES) / "cif" / "Rutile.cif", dir.path / "Rutile.cif");
  fs::copy_file(fs::path(KALVENOR_FIXTURES) / "cif" / "Sapphire.cif", dir.path / "Sapphire.cif");
  qx::CifReaderWriter reader;
  reader.read_from_dir(dir.path);
  const qx::Table& t = reader.summary.first;
  // On failure this prints the first stored reason. The test for an empty list comes first because
  // begin() of an empty map must not be dereferenced.
  ASSERT_EQ(t.row_count(), 3u) << (reader.summary.second.empty() ? ""
                                                                 : reader.failure_reasons.begin()->second);
  EXPECT_EQ(t.text(row_of(t, "journal"), "spacegroup"), "F m -3 m");
  EXPECT_EQ(t.text(row_of(t, "journal"), "formula"), "Mg O");  // from the global block
  // One Ti and one O site expand to two Ti and four O in the cell, which is reduced to a single
  // formula unit with the elements in alphabetical order.
  EXPECT_EQ(t.text(row_of(t, "Rutile"), "formula"), "O2 Ti");  // from the sites, whole formula units
  EXPECT_NE(t.text(row_of(t, "Sapphire"), "formula").value_or("").find("Al"), std::string::npos);

  // Without a formula anywhere the sites give it, expanded by the space group.
  std::string no_formula = kJournalCif;
  // Replaces the six characters of the quoted formula, quotes included, so that both blocks now
  // give it as unknown. The two sites expand to four Mg and four O in the F-centred cell, which
  // reduces to Mg O.
  no_formula.replace(no_formula.find("'Mg O'"), 6, "?");
  const auto doc = qx::read_cif_string(no_formula);
  EXPECT_EQ(qx::structure_block(doc)->name, "I");
  EXPECT_EQ(qx::formula_from_sites(*qx::structure_block(doc)), "Mg O");
}

TEST(CifFolder, FailuresNameTheFieldAndParseErrorsQuoteTheLine) {
  TempDir dir;
  write_file(dir.path / "no_beta.cif",
             "data_x\n_cell_length_a 1\n_cell_length_b 1\n_cell_length_c 1\n_cell_angle_alpha 90\n"
             "_cell_angle_gamma 90\n_space_group_IT_number 1\n");
  // Without quotes the blank ends the value after P and leaves 21/c as a stray word, so the file
  // fails to parse. It must therefore appear in error and not among the failed identifiers.
  write_file(dir.path / "blank.cif",
             "data_x\n_cell_length_a 1\n_symmetry_space_group_name_H-M P 21/c\n_cell_length_b 1\n");
  qx::CifReaderWriter reader;
  reader.read_from_dir(dir.path);
  ASSERT_EQ(reader.summary.second, std::vector<std::string>{"no_beta"});
  EXPECT_EQ(reader.failure_reasons.at("no_beta"), "no number in _cell_angle_beta");
  ASSERT_EQ(reader.error.size(), 1u);
  const std::string& message = reader.error[0].second;
  // The tag stands on the third line of the file, counting the data_x line as the first.
  EXPECT_NE(message.find("line 3: _symmetry_space_group_name_H-M P 21/c"), std::string::npos) << message;
  EXPECT_NE(message.find("must be put in quotes, for example _symmetry_space_group_name_H-M 'P 21/c'"),
            std::string::npos)
      << message;
}
