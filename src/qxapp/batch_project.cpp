/*
 * Copies what a batch run needs out of a project file: read_project has ProjectState prepare it,
 * then moves the parts into a ProjectSource.
 */
#include "batch_project.h"

#include <stdexcept>

#include "qxgui/project/project_state.h"
#include "qxgui/state/window_state.h"

namespace qxapp {

ProjectSource read_project(const QString& path) {
  // The project reader checks and prepares everything without touching the window's state; an empty
  // state serves as its owner.
  qxgui::WindowState state;
  qxgui::PreparedProject p;
  try {
    p = qxgui::ProjectState(state).prepare(path);
  } catch (const std::exception& e) {
    // Narrows any standard exception to the one type the header promises.
    throw std::runtime_error(e.what());
  }
  ProjectSource source;
  source.entries = std::move(p.entries);
  // One ticked pattern is enough, and the break lists an entry once: checks {{0,1},{0},{1,1}} give
  // 0 and 2.
  for (int k = 0; k < static_cast<int>(p.checks.size()); ++k)
    for (int on : p.checks[static_cast<size_t>(k)])
      if (on == 1) {
        source.checked << k;
        break;
      }
  source.cif_folder = p.cif_folder;
  if (p.selection) {
    const int column = p.selection->column("identifier");
    // Without that column, or in a row too short for it, nothing is added.
    for (const QVariantList& row : p.selection->rows)
      if (column >= 0 && column < row.size()) source.selection << row[column].toString();
  }
  source.auto_pcrs = std::move(p.auto_pcrs);
  source.manual_pcrs = std::move(p.manual_pcrs);
  source.auto_fields = std::move(p.auto_fields);
  source.workflow = std::move(p.workflow);
  source.missing = p.missing;
  return source;
}

}  // namespace qxapp
