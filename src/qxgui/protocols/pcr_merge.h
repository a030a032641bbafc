// Merging the phases of one control file into another.
#pragma once

#include "qxfunctions/controlfile/pcr.h"

namespace qxgui {

/// Appends to `first` every phase of `second` whose identifier `first` lacks, in `second`'s order,
/// and sets `first`'s phase count. `first` keeps its own flags and parameters. Returns `first`.
qx::PcrIO& mix_pcrs(qx::PcrIO& first, const qx::PcrIO& second);

}  // namespace qxgui
