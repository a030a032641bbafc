#include "qxgui/protocols/search_area.h"

#include <QEvent>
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
#include "qxgui/app/mainwindow.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {

SearchArea::SearchArea(MainWindow& window) : QObject(&window), window_(window) {
  SearchSources s;
  s.converter = window_.suite.converter;
  s.engine = window_.suite.engine;
  s.candidates = [this] {
    QStringList ids;
    const ColumnTable& table = window_.selection_table;
    const int col = table.column("identifier");
    if (col < 0) return ids;
    for (int r = 0; r < table.row_count(); ++r) ids << table.rows[r][col].toString();
    return ids;
  };
  s.formula = [this](const QString& id) {
    const ColumnTable& table = window_.selection_table;
    const int key = table.column("identifier");
    const int formula = table.column("formula");
    if (key < 0 || formula < 0) return QString();
    for (int r = 0; r < table.row_count(); ++r) {
      if (table.rows[r][key].toString() == id) return table.rows[r][formula].toString();
    }
    return QString();
  };
  s.cif_folder = [this] { return window_.cif_folder(); };
  s.entry_index = [this](const QString& jobid) {
    const auto& entries = window_.workspace()->entries();
    for (int k = 0; k < static_cast<int>(entries.size()); ++k) {
      if (job_identifier(entries[k]) == jobid) return k;
    }
    return -1;
  };
  s.settings = [this] { return settings_from_panel(*window_.search_panel()); };
  s.view = [this]() -> SearchView* { return search_window_.data(); };
  s.entry_finished = [this](const QString& folder, const QString& jobid, bool readable) {
    entry_finished(folder, jobid, readable);
  };
  s.search_finished = [this] { window_.enable_actions_buttons(); };
  runner_ = std::make_unique<SearchRunner>(*window_.runs(), std::move(s));
  window_.runs()->register_runner("SEARCH", runner_.get());
  connect(window_.search_panel()->button_run_qx, &QPushButton::clicked, this, &SearchArea::run);
  window_.search_panel()->exclude_tab->installEventFilter(this);
}

bool SearchArea::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Enter) sync_excluded_positions();
  return QObject::eventFilter(watched, event);
}

void SearchArea::sync_excluded_positions() {
  const auto& entries = window_.workspace()->entries();
  const int count = entries.empty() ? 0 : static_cast<int>(entries.front().size());
  ExcludeTabWidget* excluded = window_.search_panel()->exclude_tab;
  if (excluded->max_patt == count) return;
  excluded->max_patt = count;
  excluded->patt_num->setText("0");
  excluded->init_widget();
}

SearchArea::~SearchArea() = default;

void SearchArea::run() {
  sync_excluded_positions();
  runner_->set_programs(window_.suite.converter, window_.suite.engine);
  window_.set_tab_shown(window_.materials_tabs(), "Results", false);
  window_.results_area()->collection.results_by_entry.clear();
  // A new search gets a new window; the entries of one search share it.
  if (search_window_) search_window_->close();
  search_window_ = new PhaseSearchWindow;
  search_window_->setAttribute(Qt::WA_DeleteOnClose);
  window_.register_tool_window(search_window_);
  search_window_->show();
  if (!runner_->init_qx_search() && runner_->outcomes().empty()) {
    search_window_->close();
  }
}

void SearchArea::entry_finished(const QString& folder, const QString& jobid, bool readable) {
  ResultsArea* results = window_.results_area();
  if (readable) {
    try {
      results->obtain_results(folder, jobid);
    } catch (const std::exception& e) {
      window_.report("ERROR    ----> the results of " + jobid +
                     " cannot be read: " + QString::fromUtf8(e.what()) + "\n");
      readable = false;
    }
  }
  if (!readable) {
    for (const char* tab : {"Summary", "Prf Data"}) window_.set_tab_shown(window_.graph_tabs(), tab, false);
    window_.set_tab_shown(window_.materials_tabs(), "Results", false);
    return;
  }
  window_.enable_actions_buttons();
  results->plot_current_prf();
  results->populate_tableresults();
  window_.set_tab_shown(window_.graph_tabs(), "Prf Data", true);
  QTabWidget* tabs = window_.graph_tabs();
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == "Prf Data") tabs->setCurrentIndex(i);
  }
}

}  // namespace qxgui
