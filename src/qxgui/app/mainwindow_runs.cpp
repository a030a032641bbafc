// The main window's wiring of run bookkeeping and control-file generation: Kill, the editors'
// plus and minus buttons.
#include <QComboBox>
#include <QToolButton>

#include "qxgui/app/mainwindow.h"
#include "qxgui/app/terminal.h"
#include "qxgui/app/window_run_host.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {

// The scheduler, the terminal and both editor panels must exist before this runs, because they are
// used at once. The lambdas below touch materials_ and workspace_ only when they are called.
void MainWindow::build_runs_area() {
  run_host_ = std::make_unique<WindowRunHost>(*this);
  runs_ = new RunBookkeeping(*run_host_, *scheduler_, this);
  state.parts.runs = runs_;
  // The terminal only relays the button press; the bookkeeping object does the stopping.
  connect(terminal_, &Terminal::kill_requested, runs_, &RunBookkeeping::kill_processes);

  // The converter is taken once, here. The phases, the folder and the entry index are closures
  // over the window, so each call sees its present state, including patterns imported after this
  // method ran.
  GenerationSources sources;
  sources.converter = suite.converter;
  sources.phases = [this] { return materials_->candidate_identifiers(); };
  sources.cif_folder = [this] { return state.cif_folder; };
  // Turns a job name back into a position in the workspace. The first entry with that identifier
  // wins if two share it, and -1 means that no entry has it.
  sources.entry_index = [this](const QString& jobid) {
    const auto& entries = workspace_->entries();
    for (int k = 0; k < static_cast<int>(entries.size()); ++k) {
      if (job_identifier(entries[k]) == jobid) return k;
    }
    return -1;
  };

  // The target holds the address of the panel's own pattern_pcrs, not a copy, so the panel must
  // outlive the runner built from it.
  GenerationTarget automatic{"GENERATE_AUTO", &auto_panel_->pattern_pcrs, auto_panel_->pattern_combo,
                             [this] { auto_panel_->update_parameters_phases(); },
                             [this] { enable_actions_buttons(); }};
  GenerationTarget manual{"GENERATE_MANUAL", &manual_panel_->pattern_pcrs, manual_panel_->pattern_combo,
                          [this] { manual_panel_->change_pcr_view(); },
                          [this] {
                            enable_actions_buttons();
                            manual_panel_->change_pcr_view();
                            manual_panel_->enable_run_button();
                          }};
  // Each target is used once and can be moved, but sources is needed by both runners and must stay
  // intact after the first call.
  generate_auto_ = std::make_unique<GenerationRunner>(*runs_, std::move(automatic), sources);
  generate_manual_ = std::make_unique<GenerationRunner>(*runs_, std::move(manual), sources);
  // The bookkeeping gets plain pointers while the window keeps ownership, so the runners must live
  // as long as runs_ may look them up. The same two names select a chooser in
  // WindowRunHost::job_identifier.
  runs_->register_runner("GENERATE_AUTO", generate_auto_.get());
  runs_->register_runner("GENERATE_MANUAL", generate_manual_.get());

  // generate_all is set before the runner starts, so code reached from init_generate_pcr already
  // sees the new value. The button lambdas copy this local closure, since it is gone once the
  // method returns.
  auto generate = [this](GenerationRunner* runner, bool all) {
    generate_all = all;
    runner->init_generate_pcr(all);
  };
  connect(auto_panel_->button_plus, &QToolButton::clicked, this,
          [=, this] { generate(generate_auto_.get(), false); });
  connect(auto_panel_->button_plusplus, &QToolButton::clicked, this,
          [=, this] { generate(generate_auto_.get(), true); });
  connect(manual_panel_->button_plus, &QToolButton::clicked, this,
          [=, this] { generate(generate_manual_.get(), false); });
  connect(manual_panel_->button_plusplus, &QToolButton::clicked, this,
          [=, this] { generate(generate_manual_.get(), true); });
  connect(auto_panel_->button_minus, &QToolButton::clicked, this,
          [this] { drop_control_files(false, false); });
  connect(auto_panel_->button_minusminus, &QToolButton::clicked, this,
          [this] { drop_control_files(false, true); });
  connect(manual_panel_->button_minus, &QToolButton::clicked, this,
          [this] { drop_control_files(true, false); });
  connect(manual_panel_->button_minusminus, &QToolButton::clicked, this,
          [this] { drop_control_files(true, true); });
  build_auto_area();
}

// Gives null until build_runs_area has created the runners.
GenerationRunner* MainWindow::generation(bool manual) const {
  return manual ? generate_manual_.get() : generate_auto_.get();
}

// Works on the job names listed in the chooser. With three names listed, `all` erases three
// entries, otherwise just the current one. With no current item the list stays empty and nothing
// is erased, but the buttons are still refreshed.
void MainWindow::drop_control_files(bool manual, bool all) {
  QComboBox* chooser = manual ? manual_panel_->pattern_combo : auto_panel_->pattern_combo;
  QStringList jobs;
  if (all) {
    for (int i = 0; i < chooser->count(); ++i) jobs << chooser->itemText(i);
  } else if (chooser->currentIndex() >= 0) {
    jobs << chooser->currentText();
  }
  for (const QString& job : jobs) {
    if (manual) {
      manual_panel_->pattern_pcrs.erase(job);
    } else {
      // The automatic editor keeps two containers keyed by job name, so both entries are erased
      // together and stay in step.
      auto_panel_->pattern_pcrs.erase(job);
      auto_panel_->pattern_phase.erase(job);
    }
  }
  if (!manual) auto_panel_->update_parameters_phases();
  enable_actions_buttons();
}

}  // namespace qxgui
