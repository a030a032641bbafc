/*
 * Turns the selected rows of the materials table into simulation runs and shows a finished run in
 * a SimGraph. The simulate button starts the runner, which fetches the selection, CIF folder and
 * shown pattern through callbacks and so gets their state at the time it asks. Its finished
 * callback leads to open_window, which replaces the earlier window. From there rerun_params
 * carries the adjusted values back into the runner.
 */
#include "qxgui/results/simulation_area.h"

#include <QItemSelectionModel>
#include <QMainWindow>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/simulation_runner.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/simgraph.h"
#include "qxgui/state/window_state.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

SimulationArea::SimulationArea(WindowState& state, RunBookkeeping& runs, ResultsArea& results)
    : QObject(state.parts.window), state_(state), results_(results) {
  SimulationSources sources;
  sources.converter = state.suite.converter;
  sources.engine = state.suite.engine;
  sources.selected = [this] { return selected_identifiers(); };
  sources.cif_folder = [this] { return state_.cif_folder; };
  sources.shown_entry = [this] { return state_.parts.workspace->toolbar()->current_entry(); };
  sources.shown_pattern = [this] { return std::max(0, state_.parts.workspace->toolbar()->pattern_index()); };
  sources.finished = [this](const QString& folder, const QString& jobid, const QStringList& phases) {
    open_window(folder, jobid, phases);
  };
  runner_ = std::make_unique<SimulationRunner>(runs, std::move(sources));
  runs.register_runner("SIMULATE", runner_.get());
  connect(state.parts.simulate_button, &QPushButton::clicked, this,
          [this] { runner_->simulate_selection(); });
}

// Defined here because the header only forward declares SimulationRunner, and unique_ptr needs the
// complete type to delete it.
SimulationArea::~SimulationArea() = default;

QStringList SimulationArea::selected_identifiers() const {
  QStringList ids;
  QTableView* view = state_.parts.query_table;
  if (!view->selectionModel()) return ids;
  const int column = state_.materials_table.column("identifier");
  if (column < 0) return ids;
  QModelIndexList rows = view->selectionModel()->selectedRows();
  // The selection model does not promise rows in view order, so they are sorted to list the
  // identifiers as displayed.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows) {
    const QModelIndex source = state_.materials_proxy->mapToSource(index);
    // The selection holds proxy rows while the table is indexed by source rows; an index that does
    // not map has row -1 and is skipped here.
    if (source.row() < 0 || source.row() >= state_.materials_table.row_count()) continue;
    ids << state_.materials_table.rows[source.row()][column].toString();
  }
  return ids;
}

void SimulationArea::open_window(const QString& folder, const QString& jobid, const QStringList& phases) {
  results_.plot_folder_prf(folder);
  const qx::DiffractionSignal* pattern = state_.parts.workspace->current_pattern();
  SimInputs in;
  in.folder = folder;
  in.jobid = jobid;
  if (pattern) {
    const auto& d = pattern->diffraction;
    for (Eigen::Index r = 0; r < d.rows(); ++r) {
      in.x.push_back(d(r, 0));
      in.y.push_back(d(r, 1));
      // Points beyond the end of the background get 0.0, which keeps x, y and background equally
      // long: 5 points with 3 background values end in two zeros.
      in.background.push_back(
          static_cast<std::size_t>(r) < pattern->background.size() ? pattern->background[r] : 0.0);
    }
    in.wavelength = pattern->wavelength[0];
  }
  in.phases = sim_phases(state_.materials_table, phases);
  in.cif_folder = state_.cif_folder;
  for (const QString& id : phases) {
    const auto it = state_.parts.materials->cif_data.find(id.toStdString());
    if (it != state_.parts.materials->cif_data.end()) in.cif_data.insert(*it);
  }
  in.rerun = runner_->rerun_flag();
  in.previous = runner_->rerun_values();
  // sim_ is a QPointer, so it is already null if the user closed the window and WA_DeleteOnClose
  // has deleted it.
  if (sim_) sim_->close();
  sim_ = new SimGraph(std::move(in), state_.parts.window);
  sim_->setAttribute(Qt::WA_DeleteOnClose);
  state_.notifier.tool_window_opened(sim_);
  connect(sim_, &SimGraph::rerun_params, this, [this](const QVariantMap& values) {
    // The timer's lambda copies the values, since it runs after this signal has returned and the
    // window may be gone.
    if (sim_) sim_->close();
    // Leave the window's own signal before a new run replaces it.
    QTimer::singleShot(0, this, [this, values] { runner_->rerun(values); });
  });
  connect(sim_, &SimGraph::save_cif, this, [this] { state_.parts.materials->update_summary(); });
  sim_->show();
  state_.notifier.actions_changed();
}

}  // namespace qxgui
