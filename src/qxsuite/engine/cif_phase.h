// A phase read from a CIF file and brought to the engine's default setting.
#pragma once

#include <string>
#include <vector>

#include "qxsuite/engine/model.h"

namespace qxengine {

/// Reads the structure of a CIF: cell, symmetry and sites of the first data block that holds a cell
/// and sites (publication blocks before it are passed over). The symmetry operations, when
/// listed, decide the setting; the structure is moved to origin choice 2 / hexagonal axes. Biso
/// from B or U values (isotropic equivalent, 0.5 when absent); occ in the engine convention.
/// Unquoted values with blanks are read as one text where the tag carries no structure; labels
/// that repeat become element + running number. Each such repair, and the block read when the
/// file has several, adds a line to `notes`. Throws EngineError with an "ERROR:" text naming the file.
Phase read_cif_phase(const std::string& path, const std::string& name,
                     std::vector<std::string>* notes = nullptr);

}  // namespace qxengine
