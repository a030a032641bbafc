// The parts of an instrument resolution file the engine uses: the instrumental profile line.
#pragma once

#include <string>

#include "qxsuite/engine/model.h"

namespace qxengine {

/// Reads the "UVWXY" line of a resolution file into the instrument (has_irf set when present).
/// Throws EngineError "... does not exist" for a missing file and "ERROR: ..." for a bad line.
void apply_resolution_file(const std::string& path, Instrument& inst);

}  // namespace qxengine
