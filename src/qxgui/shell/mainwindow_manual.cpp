// The main window's wiring of manual refinement runs: the manual editor's run buttons, the runner
// that owns the MANUAL protocol, and the editor's refreshes after generation and removal.
#include <QPushButton>
#include <QToolButton>

#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/manual_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/shell/mainwindow.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {

void MainWindow::wire_manual() {
  ManualRunHooks hooks;
  hooks.engine = [this] { return suite.engine; };
  hooks.entry_patterns = [this](const QString& jobid) {
    std::vector<const qx::DiffractionSignal*> patterns;
    for (const auto& entry : workspace_->entries()) {
      if (job_identifier(entry) != jobid) continue;
      for (const auto& pattern : entry) patterns.push_back(&pattern);
      break;
    }
    return patterns;
  };
  hooks.set_tab_shown = [this](const QString& tab, bool shown) {
    set_tab_shown(tab_materials_, tab, shown);
    set_tab_shown(tab_graphs_, tab, shown);
  };
  hooks.closing = [this] { enable_actions_buttons(); };
  manual_runner_ = std::make_unique<ManualRunner>(*runs_, *manual_panel_, std::move(hooks));
  runs_->register_runner("MANUAL", manual_runner_.get());
  // The editor writes its typed commands back first (connected in its constructor).
  connect(manual_panel_->run_qx, &QPushButton::clicked, this, [this] { manual_runner_->init_manual_rietveld(); });
  connect(manual_panel_->run_qx_new, &QPushButton::clicked, this,
          [this] { manual_runner_->init_manual_rietveld_new(); });
  // After the window dropped control files, the view and the run buttons follow.
  for (QToolButton* minus : {manual_panel_->button_minus, manual_panel_->button_minusminus}) {
    connect(minus, &QToolButton::clicked, manual_panel_, [panel = manual_panel_] {
      panel->change_pcr_view();
      panel->enable_run_button();
    });
  }
  connect(manual_panel_, &ManualParams::pcrs_loaded, this, &MainWindow::enable_actions_buttons);
}

}  // namespace qxgui
