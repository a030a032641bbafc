// Wiring of the results area: the View menu's profile, plotter and results actions, and the
// result table and profile following the toolbar's entry.
#include <QAction>
#include <QComboBox>

#include "qxgui/app/mainwindow.h"
#include "qxgui/results/results_area.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/results/simulation_area.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

void MainWindow::wire_results() {
  // static_cast checks nothing at run time, so the real graph and results view must already be in
  // place of their placeholders here.
  results_area_ =
      new ResultsArea(state, static_cast<DiffGraph*>(prf_graph_), static_cast<ResultsView*>(summary_view_));
  auto* area = results_area_;
  state.parts.results_area = area;
  const std::pair<const char*, void (ResultsArea::*)()> actions[] = {
      {"actionCurrent_prf", &ResultsArea::plot_current_prf},
      {"actionSelect_prf", &ResultsArea::select_prf},
      {"actionCurrent_Sketra", &ResultsArea::current_sketra},
      {"actionSelect_Sketra", &ResultsArea::select_sketra},
      {"actionCurrent_Results_sum_mic", &ResultsArea::current_results},
      {"actionSelect_Results_sum_mic", &ResultsArea::select_results}};
  // The names have to match those add_action derives from the menu texts; an entry whose action is
  // not found is left unconnected.
  for (const auto& [name, slot] : actions) {
    if (QAction* a = action(name)) connect(a, &QAction::triggered, area, slot);
  }
  simulation_area_ = new SimulationArea(state, *runs_, *area);
  // Without a toolbar this connection is left out. With one, each change of the selected entry
  // refreshes the result table and then the profile; area is the context object, so the connection
  // ends with it.
  if (auto* toolbar = static_cast<Toolbar*>(pattern_toolbar_)) {
    connect(toolbar->combo, &QComboBox::currentIndexChanged, area, [area] {
      area->populate_tableresults();
      area->update_plot_prf();
    });
  }
}

}  // namespace qxgui
