// qxtool cifs: the summary table of a CIF folder as CSV; unreadable and failed files on stderr, and
// then exit status 3.
#include <cstdio>
#include <iostream>
#include <string>

#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxtool/args.h"
#include "qxtool/command.h"

namespace qxtool {
namespace {

int run(const std::vector<std::string>& args) {
  ArgList list(args);
  if (list.positional().size() != 1) throw UsageError{"expected one folder"};
  qx::CifReaderWriter reader;
  reader.read_from_dir(list.positional()[0]);
  qx::write_csv(std::cout, reader.summary.first);
  std::cout.flush();
  if (!reader.error.empty()) {
    std::cerr << "CIF READ ERROR: The following CIF files could not be loaded:\n";
    for (const auto& [file, message] : reader.error) std::cerr << "  " << file << ": " << message << "\n";
  }
  if (!reader.summary.second.empty()) {
    std::cerr << "Missing or unreadable fields (space group or cell), not in the table:\n";
    for (const std::string& id : reader.summary.second) std::cerr << "  " << id << "\n";
  }
  return reader.error.empty() ? kExitOk : kExitPartial;
}

const CommandRegistrar kRegistrar(
    {"cifs", "cifs FOLDER                  summary table of the CIF files of a folder as CSV", run});

}  // namespace
}  // namespace qxtool
