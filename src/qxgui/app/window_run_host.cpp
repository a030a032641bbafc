/*
 * Answers the run bookkeeping's questions and requests by passing them to the main window and its
 * panels. It keeps no state but a reference to the window, so each answer reflects the widgets and
 * entries at the time of the call, and the window must outlive it. Runs are addressed by a
 * protocol name and a counter, and the protocol decides which list the counter indexes. Counters
 * and indexes outside the workspace lists give an empty string or null instead of failing.
 */
#include "qxgui/app/window_run_host.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/app/terminal.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

void WindowRunHost::report(const QString& text) { window_.report(text); }
void WindowRunHost::prompt() { window_.prompt(); }
QWidget* WindowRunHost::dialog_parent() { return &window_; }
QString WindowRunHost::work_directory() const { return window_.work_directory(); }
QString WindowRunHost::results_path() const { return window_.results_path(); }
void WindowRunHost::set_results_path(const QString& path) { window_.set_results_path(path); }

// The tab is found by its visible title, so changing that title means changing it here too.
// Without such a tab nothing happens.
void WindowRunHost::show_terminal() {
  QTabWidget* tabs = window_.materials_tabs();
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == "Terminal") tabs->setCurrentIndex(i);
  }
}

void WindowRunHost::set_kill_enabled(bool on) { window_.terminal()->kill_button()->setEnabled(on); }

// The editor protocols count through their chooser, where Qt returns an empty text for an index
// out of range. "SEQ" counts through all workspace entries, and other protocols count through the
// checked ones only.
QString WindowRunHost::job_identifier(const QString& protocol, int counter) const {
  if (protocol == "MANUAL" || protocol == "GENERATE_MANUAL")
    return window_.manual_panel()->pattern_combo->itemText(counter);
  if (protocol == "AUTO" || protocol == "GENERATE_AUTO")
    return window_.auto_panel()->pattern_combo->itemText(counter);
  auto& entries = window_.workspace()->entries();
  if (protocol == "SEQ") {
    return counter >= 0 && counter < static_cast<int>(entries.size())
               ? qxgui::job_identifier(entries[counter])
               : QString();
  }
  // Here the counter is a place in the checked list, not an entry index: with entries 0 and 2
  // checked, counter 1 names entry 2.
  const QStringList checked = checked_job_identifiers();
  return counter >= 0 && counter < checked.size() ? checked[counter] : QString();
}

QStringList WindowRunHost::checked_job_identifiers() const {
  QStringList ids;
  auto& entries = window_.workspace()->entries();
  // Indexes beyond the entries are skipped without leaving a gap. With three entries and checked
  // indexes 0, 7, 2 the result has two names, and entry 2 is at place 1.
  for (int k : window_.workspace()->toolbar()->checked_index) {
    if (k >= 0 && k < static_cast<int>(entries.size())) ids << qxgui::job_identifier(entries[k]);
  }
  return ids;
}

// The pointer leads into the workspace's own data, so it must not be kept across a change of the
// entries.
const qx::DiffractionSignal* WindowRunHost::entry_pattern(int entry, int index) const {
  auto& entries = window_.workspace()->entries();
  if (entry < 0 || entry >= static_cast<int>(entries.size())) return nullptr;
  auto& e = entries[entry];
  return index >= 0 && index < static_cast<int>(e.size()) ? &e[index] : nullptr;
}

// Fields are filled only where the panel departs from the defaults: `excluded` stays as
// constructed when the position has no regions, and the background fields stay so for combo
// indexes other than 1 and 2.
CustomForm WindowRunHost::search_custom_form(int pattern) const {
  const SearchParams* panel = window_.search_panel();
  CustomForm form;
  const auto rows = panel->exclude_tab->position_rows(pattern);
  if (!rows.empty()) form.excluded = qx::PcrTable::from_rows(rows);
  switch (panel->background_combo->currentIndex()) {
    case 1:
      form.form = qx::BackgroundType::CHEBYSHEV;
      // toInt gives 0 for an empty or unreadable field, here and in the Fourier case.
      form.order = panel->cheb_order->text().toInt();
      break;
    case 2:
      // The pair is ordered window first, then cycles.
      form.form = qx::BackgroundType::FOURIER;
      form.fourier =
          std::make_pair(panel->window_fourier->text().toInt(), panel->cycles_fourier->text().toInt());
      break;
    default:
      break;
  }
  return form;
}

}  // namespace qxgui
