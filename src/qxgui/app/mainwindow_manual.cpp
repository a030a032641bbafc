// The main window's wiring of manual refinement runs: the manual editor's run buttons, the runner
// that owns the MANUAL protocol with its results hooks, and the editor's refreshes after removal.
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include "qxfunctions/errors.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/manual_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {
namespace {

// Does nothing if no tab has this text; if several do, the last one ends up in front.
void bring_to_front(QTabWidget* tabs, const QString& text) {
  for (int i = 0; i < tabs->count(); ++i)
    if (tabs->tabText(i) == text) tabs->setCurrentIndex(i);
}

/// "J (pattern n): Rwp = ..  Chi2 = .." lines of an entry's result tables.
QString agreement_lines(const ResultsCollection& results, int entry, const QString& jobid) {
  QString lines;
  const auto found = results.results_by_entry.find(entry);
  // An entry without stored tables gives an empty text, not an error.
  if (found == results.results_by_entry.end()) return lines;
  for (const auto& [pattern, table] : found->second) {
    const int rwp = table.column("Rwp");
    const int chi2 = table.column("Chi2");
    // A table needs at least one row and both columns, a negative index meaning that the column is
    // absent. Only the first row is printed.
    if (table.rows.isEmpty() || rwp < 0 || chi2 < 0) continue;
    // The pattern is named only when the entry has several. Keys count from 0 and the text from 1,
    // so key 0 reads "(pattern 1)". An Rwp of 12.5 and a Chi2 of 2.1 come out as 12.50 and 2.100.
    const QString where = found->second.size() > 1 ? " (pattern " + QString::number(pattern + 1) + ")" : "";
    lines += jobid + where + ":    Rwp = " + QString::number(table.rows[0][rwp].toDouble(), 'f', 2) +
             "    Chi2 = " + QString::number(table.rows[0][chi2].toDouble(), 'f', 3) + "\n";
  }
  return lines;
}

}  // namespace

void MainWindow::wire_manual() {
  // Finds the position of the first workspace entry with this job identifier, or -1 if there is
  // none. It searches anew on each call, so it follows entries that were added or removed.
  auto entry_of = [this](const QString& jobid) {
    const auto& entries = workspace_->entries();
    for (int k = 0; k < static_cast<int>(entries.size()); ++k)
      if (job_identifier(entries[k]) == jobid) return k;
    return -1;
  };
  ManualRunHooks hooks;
  // Read at each call, so a later change of suite.engine is picked up.
  hooks.engine = [this] { return suite.engine; };
  hooks.entry_patterns = [this, entry_of](const QString& jobid) {
    // These point at the workspace's own patterns and must not be kept beyond a change of its
    // entries. An unknown job gives an empty list.
    std::vector<const qx::DiffractionSignal*> patterns;
    const int k = entry_of(jobid);
    if (k >= 0)
      for (const auto& pattern : workspace_->entries()[static_cast<size_t>(k)]) patterns.push_back(&pattern);
    return patterns;
  };
  hooks.set_tab_shown = [this](const QString& tab, bool shown) {
    // The caller gives only a tab name, so both tab widgets are asked.
    set_tab_shown(tab_materials_, tab, shown);
    set_tab_shown(tab_graphs_, tab, shown);
  };
  hooks.show_tab = [this](const QString& tab) {
    bring_to_front(tab_graphs_, tab);
    bring_to_front(tab_materials_, tab);
  };
  hooks.before_start = [this] {
    results_area_->begin_run(manual_panel_->pattern_pcrs);
    results_area_->collection.results_by_entry.clear();
  };
  hooks.obtain_results = [this, entry_of](const QString& folder, const QString& jobid) {
    // Returning false tells the runner that this job has no readable results; the agreement lines
    // are printed only after a successful read, which fills the collection they come from.
    try {
      results_area_->obtain_results(folder, jobid);
    } catch (const qx::KalvenorOutputReadError& error) {
      report("The results of " + jobid + " cannot be read: " + QString::fromLocal8Bit(error.what()) + "\n");
      return false;
    }
    report(agreement_lines(results_area_->collection, entry_of(jobid), jobid));
    return true;
  };
  hooks.show_job_results = [this](const QString& folder, const QString&) {
    set_tab_shown(tab_graphs_, "Summary", true);
    results_area_->job_finished(folder);
  };
  hooks.closing = [this] {
    set_tab_shown(tab_materials_, "Results", true);
    results_area_->populate_tableresults();
    results_area_->plot_current_prf();
    results_area_->run_finished();
    enable_actions_buttons();
    // Must follow the set_tab_shown call above, because bring_to_front cannot select a tab that is
    // not there.
    bring_to_front(tab_materials_, "Results");
    bring_to_front(tab_graphs_, "Prf Data");
  };
  // The hooks are moved into the runner, so all of them have to be set before this line.
  manual_runner_ = std::make_unique<ManualRunner>(*runs_, *manual_panel_, std::move(hooks));
  runs_->register_runner("MANUAL", manual_runner_.get());
  // The editor writes its typed commands back first (connected in its constructor).
  connect(manual_panel_->run_qx, &QPushButton::clicked, this,
          [this] { manual_runner_->init_manual_rietveld(); });
  connect(manual_panel_->run_qx_new, &QPushButton::clicked, this,
          [this] { manual_runner_->init_manual_rietveld_new(); });
  // After the window dropped control files, the view and the run buttons follow.
  for (QToolButton* minus : {manual_panel_->button_minus, manual_panel_->button_minusminus}) {
    // Qt calls slots in the order they were connected, so this refresh sees the removal only if
    // the slot that removes the files was connected before wire_manual ran. The panel is the
    // context object, which ends the connection when the panel is destroyed.
    connect(minus, &QToolButton::clicked, manual_panel_, [panel = manual_panel_] {
      panel->change_pcr_view();
      panel->enable_run_button();
    });
  }
  // Loaded control files change what enabling_facts reports for the manual panel, so the rule is
  // applied again.
  connect(manual_panel_, &ManualParams::pcrs_loaded, this, &MainWindow::enable_actions_buttons);
}

}  // namespace qxgui
