// The main window's wiring of the automatic and sequential workflow runs.
#include <QPushButton>
#include <QTabWidget>

#include "qxfunctions/errors.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/protocols/auto_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/results_area.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

// One runner serves both the "AUTO" and "SEQ" protocols. runs_ and auto_panel_ must exist already
// because they are dereferenced here; the hooks use results_area_ and workspace_ only when they
// are called.
void MainWindow::build_auto_area() {
  auto_runner_ = std::make_unique<AutoRunner>(*runs_, *auto_panel_, suite.engine);
  runs_->register_runner("AUTO", auto_runner_.get());
  runs_->register_runner("SEQ", auto_runner_.get());
  auto_runner_->pattern_flags = [this](int entry) {
    const auto& rows = workspace_->toolbar()->checked_code;
    // An entry outside the table gives an empty list. The sign is tested before the cast, since -1
    // as size_t would be a huge index.
    return entry >= 0 && entry < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(entry)]
                                                               : std::vector<int>{};
  };
  // Results of every finished workflow reach the result tables, the profile and the results view.
  auto_runner_->run_started = [this] {
    results_area_->begin_run(auto_panel_->pattern_pcrs);
    // Drops the tables of the previous run, so that the collection holds only results of the one
    // now starting.
    results_area_->collection.results_by_entry.clear();
  };
  auto_runner_->job_finished = [this](const QString& folder, const QString& jobid) {
    // A read error of this kind is reported and costs only this job its display: the return skips
    // the Summary tab and job_finished. Other exceptions pass through to the runner.
    try {
      results_area_->obtain_results(folder, jobid);
    } catch (const qx::KalvenorOutputReadError& error) {
      report("The results of " + jobid + " cannot be read: " + QString::fromLocal8Bit(error.what()) + "\n");
      return;
    }
    set_tab_shown(tab_graphs_, "Summary", true);
    results_area_->job_finished(folder);
  };
  auto_runner_->run_closed = [this] {
    set_tab_shown(tab_materials_, "Results", true);
    results_area_->populate_tableresults();
    results_area_->plot_current_prf();
    results_area_->run_finished();
    // Comes last so that the enabling rule sees the state left by the steps above.
    enable_actions_buttons();
  };
  connect(auto_panel_->button_run_qx, &QPushButton::clicked, this, [this] { auto_runner_->run_workflow(); });
}

}  // namespace qxgui
