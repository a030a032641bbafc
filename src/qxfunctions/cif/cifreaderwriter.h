// Reads a folder of CIF files into a summary table; reads and writes single CIF documents.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gemmi/cifdoc.hpp>

#include "qxfunctions/text/table.h"

namespace qx {

/// A file that is not valid CIF; carries the parser's message.
class CifSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Parses a CIF file. Unlike a strict reader it accepts a tag given twice in a block: the later
/// value wins and the earlier one is dropped from the document. Throws CifSyntaxError.
gemmi::cif::Document read_cif_file(const std::filesystem::path& file);
/// The same for CIF text held in memory; `name` appears in error messages.
gemmi::cif::Document read_cif_string(const std::string& text, const std::string& name = "string");

/// Writes a CIF document through a temporary file renamed into place. Throws std::runtime_error.
void write_cif_file(const gemmi::cif::Document& doc, const std::filesystem::path& file);

/// A file's identifier: its name with every ".cif" removed.
std::string cif_identifier(const std::string& file_name);
/// "mp", "icsd", "cod" or "custom", decided by the identifier.
std::string cif_provider(const std::string& identifier);

/// A Hermann-Mauguin symbol cleaned for the engine, and whether it is in the engine's
/// default setting.
struct CleanSymbol {
  std::string symbol;
  bool qx_default = true;
};
CleanSymbol clean_hm_symbol(const std::string& value, const std::string& provider);

/// The block that holds the structure: the first with a cell length (journal files put a "global"
/// block of authors and journal data first); the first block when none has one. Null for no blocks.
const gemmi::cif::Block* structure_block(const gemmi::cif::Document& doc);

/// The composition of the unit cell, from the atom sites expanded by the space group and reduced to the
/// smallest whole numbers ("Ti O2" for rutile), elements in Hill order; empty without atom sites.
std::string formula_from_sites(const gemmi::cif::Block& block);

/// The CIF files of one folder and their summary table.
class CifReaderWriter {
 public:
  /// Reads every regular file of the folder whose name contains ".cif", in name order, then
  /// builds `summary`. Throws std::filesystem::filesystem_error when the folder cannot be listed.
  void read_from_dir(const std::filesystem::path& folder);

  /// Builds the summary table from `data` and returns it with the identifiers that lacked a
  /// required field (or held one that is not a number); those leave `data`.
  std::pair<Table, std::vector<std::string>> get_data_summary();

  /// Turns a compact Materials Project symbol into the blank-separated form
  /// ("P6_3/mmc" gives "P 63/m m c").
  static std::string parse_mp_hm_symbol(const std::string& symbol);

  /// Writes the document of an identifier to a file (see write_cif_file).
  void write_cif(const std::string& identifier, const std::filesystem::path& file) const;

  /// Parsed documents of the files that made it into the table, by identifier.
  std::map<std::string, gemmi::cif::Document> data;
  /// (file name, parser message) for files that are not valid CIF.
  std::vector<std::pair<std::string, std::string>> error;
  /// The table and the identifiers of files that lacked a required field.
  std::pair<Table, std::vector<std::string>> summary;
  /// Why each identifier of the failed list failed, in words naming the field ("no _cell_angle_beta").
  std::map<std::string, std::string> failure_reasons;
};

}  // namespace qx
