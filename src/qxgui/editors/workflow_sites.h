// Duplicating atom sites in the control files of the automatic editor.
#pragma once

#include <QString>
#include <map>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/workflow_dialogs.h"

namespace qxgui {

/// Adds every copy to every control file that holds its phase: an isotropic site with the new label
/// and element, and the coordinates, Biso, occupancy, N_t and codes of the source site. Nothing is
/// changed and the reason is returned when a new label is taken, given twice, or a source is missing.
QString duplicate_sites(std::map<QString, qx::PcrIO>& pcrs, const SiteCopies& copies);

}  // namespace qxgui
