// Checks of the converter's inputs before anything is built from them: the unit cell a CIF gives,
// the numeric codes of a converter job file, and site labels made unique in linear time.
#pragma once

#include <string>
#include <vector>

#include "qxsuite/engine/model.h"

namespace gemmi::cif {
struct Block;
}

namespace qxengine {

/// Throws EngineError naming the file and the tag for a cell no crystal can have: a length that is
/// not a positive number, an angle that is not a number strictly between 0 and 180 degrees, or
/// angles that close no cell (volume not positive). Missing tags are left to the caller.
void check_cif_cell(const gemmi::cif::Block& block, const std::string& path);

/// The whole number `token` when it lies in [lo, hi]; otherwise throws EngineError naming the file,
/// the line tag and the field ("ERROR: <path>: IRF_FILE: the IRF-Type '99999999999' is not a whole
/// number from -9 to 9").
int converter_code(const std::string& token, int lo, int hi, const std::string& field, const std::string& tag,
                   const std::string& path);

/// Gives a site whose label is empty or shared with another site the element and a running number
/// not taken by any other site; adds one warning per shared label to `notes`.
void make_labels_unique(std::vector<Site>& sites, const std::string& path, std::vector<std::string>& notes);

}  // namespace qxengine
