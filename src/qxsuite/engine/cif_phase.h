// A phase read from a CIF file and brought to the engine's default setting.
#pragma once

#include <string>

#include "qxsuite/engine/model.h"

namespace qxengine {

/// Reads the first data block of a CIF: cell, symmetry and sites. The symmetry operations, when
/// listed, decide the setting; the structure is moved to origin choice 2 / hexagonal axes. Biso
/// from B or U values (isotropic equivalent, 0.5 when absent); occ in the engine convention.
/// Throws EngineError with an "ERROR:" text naming the file.
Phase read_cif_phase(const std::string& path, const std::string& name);

}  // namespace qxengine
