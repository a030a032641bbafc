// The main window's own actions: enabling rule application, project save routes, About, manual,
// closing.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "qxgui/app/mainwindow.h"
#include "qxgui/app/terminal.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/textview.h"
#include "qxgui/widgets/usermanualwindow.h"

namespace qxgui {

// ---- enabling rule ----

EnablingFacts MainWindow::enabling_facts() const {
  // Snapshot of the window's current state for decide_enabling; nothing is changed here, so it can
  // be taken at any time once both editor panels exist.
  EnablingFacts f;
  f.has_cif_folder = !state.cif_folder.isEmpty();
  f.has_materials_table = has_materials_table;
  f.materials_empty = materials_table.row_count() == 0;
  f.has_selection_table = has_selection_table;
  f.selection_empty = selection_table.row_count() == 0;
  f.work_directory = work_directory();
  f.results_path = state.results_path;
  f.manual_holds_pcr = !manual_panel_->pattern_pcrs.empty();
  // One entry with a non-empty value is enough. With no entries at all any_of gives false, so an
  // empty panel counts as holding no phases.
  f.auto_holds_phases = std::any_of(auto_panel_->pattern_phase.begin(), auto_panel_->pattern_phase.end(),
                                    [](const auto& job) { return !job.second.isEmpty(); });
  // The hook is optional and runs last, so whatever it writes into f replaces the values gathered
  // above.
  if (area_facts) area_facts(f);
  return f;
}

// Works from the whole current state, not from what changed. Call it after the change is complete,
// as the run hooks do once the result tables are filled.
void MainWindow::enable_actions_buttons() { apply(decide_enabling(enabling_facts())); }

// Switches these six off directly, without asking the enabling rule. A later
// enable_actions_buttons() can switch them on again if its decision lists them.
void MainWindow::disable_pattern_actions() {
  for (Control c : {Control::AutomaticBackground, Control::PeakDetection, Control::EditBackground,
                    Control::ExportBackground, Control::EditPeaks, Control::ExportPeaks}) {
    set_control(c, false);
  }
}

// Only the controls listed in the decision are touched; the others keep their state. The path
// status is likewise left alone when the decision carries none.
void MainWindow::apply(const EnablingDecision& decision) {
  for (const auto& [control, on] : decision.enabled) set_control(control, on);
  if (decision.path_status) show_path_status(*decision.path_status);
}

// Translates a Control into the action, button, menu or tab behind it. Actions are found by object
// name, which add_action derives from the menu text, so rewording a menu entry means changing the
// name here too; a name that is not found is skipped without a message.
void MainWindow::set_control(Control control, bool on) {
  auto enable_action = [&](const char* name) {
    if (auto* a = action(name)) a->setEnabled(on);
  };
  auto enable_button = [&](QAbstractButton* button) {
    if (button) button->setEnabled(on);
  };
  // Tabs are matched by their text because their positions can shift as others are shown or
  // hidden. The loop runs after set_tab_shown so that a tab just added is also enabled; if no tab
  // has the text, it does nothing.
  auto show_tab = [&](const char* text) {
    set_tab_shown(tab_materials_, text, on);
    for (int i = 0; i < tab_materials_->count(); ++i) {
      if (tab_materials_->tabText(i) == text) tab_materials_->setTabEnabled(i, on);
    }
  };
  // Each case returns, so none falls into the next. There is no default, which lets a compiler
  // that checks enum switches point out a Control added without a case.
  switch (control) {
    case Control::AutomaticBackground:
      return enable_action("actionAutomatic_Background");
    case Control::PeakDetection:
      return enable_action("actionPeak_Detection");
    case Control::EditBackground:
      return enable_action("actionEdit_Background");
    case Control::ExportBackground:
      return enable_action("actionExport_Background");
    case Control::EditPeaks:
      return enable_action("actionEdit_Peaks");
    case Control::ExportPeaks:
      // "Export Peaks" is a submenu held by pointer and not registered through add_action, so the
      // lookup by name would not find it.
      return export_peaks_menu_->setEnabled(on);
    case Control::SubmitSelection:
      return enable_button(submit_button_);
    case Control::SimulateSelection:
      return enable_button(simulate_button_);
    case Control::QueriedMaterialsTab:
      return show_tab("Queried Materials");
    case Control::SelectedMaterialsTab:
      return show_tab("Selected Materials");
    case Control::SearchRun:
      return enable_button(search_panel_->button_run_qx);
    case Control::ManualPlus:
      return enable_button(manual_panel_->button_plus);
    case Control::ManualPlusPlus:
      return enable_button(manual_panel_->button_plusplus);
    case Control::ManualMinus:
      return enable_button(manual_panel_->button_minus);
    case Control::ManualMinusMinus:
      return enable_button(manual_panel_->button_minusminus);
    case Control::AutoPlus:
      return enable_button(auto_panel_->button_plus);
    case Control::AutoPlusPlus:
      return enable_button(auto_panel_->button_plusplus);
    case Control::AutoMinus:
      return enable_button(auto_panel_->button_minus);
    case Control::AutoMinusMinus:
      return enable_button(auto_panel_->button_minusminus);
    case Control::CurrentResults:
      return enable_action("actionCurrent_Results_sum_mic");
    case Control::CurrentSketra:
      return enable_action("actionCurrent_Sketra");
    case Control::CurrentPrf:
      return enable_action("actionCurrent_prf");
  }
}

// ---- project file routes ----

MainWindow::SaveOutcome MainWindow::save_as(QString* error) {
  // Shows no error itself: the three outcomes let callers tell a dismissed dialog from a failed
  // write. As an example of the suffix test below, "run.QXAPP" stays as it is, while "run.v2" has
  // the suffix "v2" and becomes "run.v2.qxapp".
  QString path = save_file_name(this, "Save QXAPP file", work_directory(), "QXAPP files (*.qxapp)");
  if (path.isEmpty()) return SaveOutcome::Cancelled;
  // A name typed without the suffix gets it, so that "Load" and the desktop find the file again.
  if (QFileInfo(path).suffix().compare("qxapp", Qt::CaseInsensitive) != 0) path += ".qxapp";
  // Errors derived from std::exception become Failed, with their text handed out if the caller
  // passed a string.
  try {
    project_writer(path);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return SaveOutcome::Failed;
  }
  // Set only after the write succeeded, so a failed "Save As" leaves the earlier file as the
  // target of the next "Save".
  project_file = path;
  statusBar()->showMessage("Project saved in " + path);
  return SaveOutcome::Saved;
}

// True only if the project was written. Cancelling gives false silently; a failure gives false
// after its message was shown.
bool MainWindow::save_project_as() {
  QString error;
  const auto outcome = save_as(&error);
  if (outcome == SaveOutcome::Failed) critical(this, "Critical", error);
  return outcome == SaveOutcome::Saved;
}

// Without a known file this becomes "Save As"; otherwise it writes to the same file without
// asking.
void MainWindow::save_project() {
  if (project_file.isEmpty()) {
    save_project_as();
    return;
  }
  try {
    project_writer(project_file);
    statusBar()->showMessage("Project saved in " + project_file);
  } catch (const std::exception& e) {
    critical(this, "Critical", QString::fromUtf8(e.what()));
  }
}

// The current project is dealt with first: if the user cancels there, no file dialog appears. The
// reading itself is left to whatever is connected to project_load_requested.
void MainWindow::load_project() {
  if (!offer_to_save("Load", "Do you want to save the current configuration before loading another project?"))
    return;
  const QString path = open_file_name(this, "Open QXAPP File", work_directory(), "QXAPP files (*.qxapp)");
  if (path.isEmpty()) return;
  // Emitting a signal with no receiver does nothing, so the user would get no answer.
  // build_project_area makes the connection to ProjectState::load.
  if (!isSignalConnected(QMetaMethod::fromSignal(&MainWindow::project_load_requested))) {
    report("Project files cannot be read by this build\n");
    prompt();
    return;
  }
  emit project_load_requested(path);
}

// ---- Help ----

void MainWindow::show_about() { information(this, "About", kAboutText); }

void MainWindow::open_manual() {
  const QString index = manual_index_path();
  // Checked before the browser is tried, so that a missing manual is reported with its path and
  // does not end up in the fallback window.
  if (!QFileInfo::exists(index)) {
    critical(this, "Critical", "The user manual was not found in " + index);
    return;
  }
  if (url_opener(QUrl::fromLocalFile(index))) return;
  // No browser could be started: show the manual in a window of our own instead.
  auto* view = qobject_cast<UserManualWindow*>(user_manual_window_.data());
  // The window is created on first use and kept for later calls. Registering it only here puts it
  // into tool_windows_ once per window created. The cast gives null for a null pointer, which
  // covers the first call.
  if (!view) {
    view = new UserManualWindow(this);
    user_manual_window_ = view;
    register_tool_window(view);
  }
  // The page is loaded before the window is shown, so a failed read does not bring up an empty
  // window.
  if (!view->show_page(index)) {
    critical(this, "Critical", "The user manual could not be read from " + index);
    return;
  }
  view->show();
  view->raise();
  view->activateWindow();
  statusBar()->showMessage("No web browser could be started; the manual is shown in its own window.");
}

// ---- tool windows and closing ----

void MainWindow::register_tool_window(QWidget* window) {
  if (window) tool_windows_.append(window);
}

// Null entries and hidden windows are skipped. The explorer's text view is reached through
// explorer_, so each pointer on the way is tested before use.
void MainWindow::close_tool_windows() {
  for (const auto& window : tool_windows_) {
    if (window && window->isVisible()) window->close();
  }
  if (explorer_ && explorer_->text_view() && explorer_->text_view()->isVisible()) {
    explorer_->text_view()->close();
  }
}

bool MainWindow::confirm_close() {
  return offer_to_save("Close", "Do you want to save the current configuration?");
}

// Returns true if the caller may go on to close or load: nothing had changed, the user answered
// No, the save succeeded, or the user accepted going on after a failed save. If no project_changed
// hook is set, the question is asked every time.
bool MainWindow::offer_to_save(const QString& title, const QString& text) {
  if (project_changed && !project_changed()) return true;
  const auto answer = question(this, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::No) return true;
  // Anything other than Yes or No counts as Cancel and keeps the work open.
  if (answer != QMessageBox::Yes) return false;
  QString error;
  // A project that has a file is saved to it; only a new one asks where.
  SaveOutcome outcome = SaveOutcome::Saved;
  if (project_file.isEmpty()) {
    outcome = save_as(&error);
  } else {
    try {
      project_writer(project_file);
      statusBar()->showMessage("Project saved in " + project_file);
    } catch (const std::exception& e) {
      error = QString::fromUtf8(e.what());
      outcome = SaveOutcome::Failed;
    }
  }
  switch (outcome) {
    case SaveOutcome::Saved:
      return true;
    case SaveOutcome::Cancelled:
      return false;  // the user asked to save and did not: keep the work open
    case SaveOutcome::Failed:
      // Only an explicit Yes gives up the unsaved work; any other answer keeps it open.
      return critical(this, "Critical", "Failed at saving configuration. Close anyways?",
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  }
  // Not reached for the three outcomes above; it gives the function a return value on every path
  // and falls on the side of keeping the work.
  return false;
}

// The question comes before any window is closed, so a cancelled close leaves the tool windows as
// they were.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (!confirm_close()) {
    event->ignore();
    return;
  }
  close_tool_windows();
  event->accept();
}

}  // namespace qxgui
