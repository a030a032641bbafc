// A project file (.qxapp) as the source of a batch run: the entries with their saved backgrounds, the
// checked ones, the structures, the editors' control files and fields and the workflow, read exactly
// as File > Load reads them, so that a project built in the window runs on a cluster unchanged.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/editors/workflow_tree.h"

namespace qxapp {

struct ProjectSource {
  std::vector<std::vector<qx::DiffractionSignal>> entries;
  QList<int> checked;     ///< entries with a ticked pattern in the toolbar's check grid
  QString cif_folder;     ///< empty when the project has none (or it was not found)
  QStringList selection;  ///< identifiers of the "Selected Materials" table
  std::map<QString, qx::PcrIO> auto_pcrs, manual_pcrs;
  qxgui::Json auto_fields, workflow;
  QStringList missing;  ///< files and folders the project names that were not found
};

/// Reads a project file; throws std::runtime_error with the reason when it cannot be used.
ProjectSource read_project(const QString& path);

}  // namespace qxapp
