/*
 * Ties the window's phase-search panel to a SearchRunner. The constructor gives the runner
 * callbacks that read the window's state when they are called, registers it as "SEARCH" and
 * connects the run button. Each run hides the old results, opens a fresh live window and starts
 * the runner, which reports back through entry_finished() as entries end. The window may be closed
 * at any time, so the runner has to ask for it anew at each use.
 */
#include "qxgui/protocols/search_area.h"

#include <QEvent>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <exception>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/protocols/search_window.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/tab_visibility.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {

// The window's parts used here (search panel, runs) must exist already. The callbacks capture this
// object, which owns the runner that holds them.
SearchArea::SearchArea(WindowState& state) : QObject(state.parts.window), state_(state) {
  SearchSources s;
  s.converter = state_.suite.converter;
  s.engine = state_.suite.engine;
  s.candidates = [this] {
    QStringList ids;
    const ColumnTable& table = state_.selection_table;
    const int col = table.column("identifier");
    // A table without the column gives no candidates instead of an index of -1 into the row.
    if (col < 0) return ids;
    for (int r = 0; r < table.row_count(); ++r) ids << table.rows[r][col].toString();
    return ids;
  };
  s.formula = [this](const QString& id) {
    const ColumnTable& table = state_.selection_table;
    const int key = table.column("identifier");
    const int formula = table.column("formula");
    if (key < 0 || formula < 0) return QString();
    for (int r = 0; r < table.row_count(); ++r) {
      if (table.rows[r][key].toString() == id) return table.rows[r][formula].toString();
    }
    return QString();
  };
  s.cif_folder = [this] { return state_.cif_folder; };
  s.entry_index = [this](const QString& jobid) {
    const auto& entries = state_.parts.workspace->entries();
    for (int k = 0; k < static_cast<int>(entries.size()); ++k) {
      if (job_identifier(entries[k]) == jobid) return k;
    }
    return -1;
  };
  s.settings = [this] { return settings_from_panel(*state_.parts.search_panel); };
  // The QPointer turns null once the closed window is deleted, so callers must test the result.
  s.view = [this]() -> SearchView* { return search_window_.data(); };
  s.entry_finished = [this](const QString& folder, const QString& jobid, bool readable) {
    entry_finished(folder, jobid, readable);
  };
  s.search_finished = [this] { state_.notifier.actions_changed(); };
  runner_ = std::make_unique<SearchRunner>(*state_.parts.runs, std::move(s));
  state_.parts.runs->register_runner("SEARCH", runner_.get());
  connect(state_.parts.search_panel->button_run_qx, &QPushButton::clicked, this, &SearchArea::run);
  state_.parts.search_panel->exclude_tab->installEventFilter(this);
}

bool SearchArea::eventFilter(QObject* watched, QEvent* event) {
  // The event is only watched and then passed on, so the editor still receives it.
  if (event->type() == QEvent::Show || event->type() == QEvent::Enter) sync_excluded_positions();
  return QObject::eventFilter(watched, event);
}

void SearchArea::sync_excluded_positions() {
  const auto& entries = state_.parts.workspace->entries();
  // The first entry sets the number of pattern positions for the whole search.
  const int count = entries.empty() ? 0 : static_cast<int>(entries.front().size());
  ExcludeTabWidget* excluded = state_.parts.search_panel->exclude_tab;
  // With an unchanged count the editor is left alone; otherwise it goes back to position 0.
  if (excluded->max_patt == count) return;
  excluded->max_patt = count;
  excluded->patt_num->setText("0");
  excluded->init_widget();
}

// Defined here because the header only forward-declares SearchRunner, and unique_ptr needs the
// complete type to delete it.
SearchArea::~SearchArea() = default;

void SearchArea::run() {
  sync_excluded_positions();
  // The constructor copied the program paths; setting them again lets a later change of the suite
  // take effect.
  runner_->set_programs(state_.suite.converter, state_.suite.engine);
  set_tab_shown(state_.parts.materials_tabs, "Results", false);
  state_.parts.results_area->collection.results_by_entry.clear();
  // A new search gets a new window; the entries of one search share it.
  if (search_window_) search_window_->close();
  search_window_ = new PhaseSearchWindow;
  search_window_->setAttribute(Qt::WA_DeleteOnClose);
  state_.notifier.tool_window_opened(search_window_);
  search_window_->show();
  // The window stays when a start fails but outcomes exist, as there is something to show.
  if (!runner_->init_qx_search() && runner_->outcomes().empty()) {
    search_window_->close();
  }
}

void SearchArea::entry_finished(const QString& folder, const QString& jobid, bool readable) {
  ResultsArea* results = state_.parts.results_area;
  if (readable) {
    try {
      results->obtain_results(folder, jobid);
    } catch (const std::exception& e) {
      state_.notifier.report("ERROR    ----> the results of " + jobid +
                             " cannot be read: " + QString::fromUtf8(e.what()) + "\n");
      // A failed read joins the unreadable case below, which hides the result tabs so that another
      // entry's data is not taken for this one's.
      readable = false;
    }
  }
  if (!readable) {
    for (const char* tab : {"Summary", "Prf Data"}) set_tab_shown(state_.parts.graph_tabs, tab, false);
    set_tab_shown(state_.parts.materials_tabs, "Results", false);
    return;
  }
  state_.notifier.actions_changed();
  results->plot_current_prf();
  results->populate_tableresults();
  set_tab_shown(state_.parts.graph_tabs, "Prf Data", true);
  QTabWidget* tabs = state_.parts.graph_tabs;
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == "Prf Data") tabs->setCurrentIndex(i);
  }
}

}  // namespace qxgui
