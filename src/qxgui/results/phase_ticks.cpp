#include "qxgui/results/phase_ticks.h"

#include <algorithm>
#include <map>

namespace qxgui {

namespace {
constexpr double kHighlightHalfWidth = 0.3;
const QColor kHighlight(255, 0, 0);
}  // namespace

QColor phase_colour(int ph) {
  // Far from the observed blue, calculated red, black difference and green background.
  static const QColor palette[] = {{230, 120, 0},   {140, 60, 200}, {0, 150, 150}, {200, 0, 160},
                                   {140, 90, 40},   {120, 140, 0},  {40, 60, 160}, {255, 105, 180},
                                   {110, 110, 110}, {200, 160, 0},  {0, 110, 60},  {90, 200, 230}};
  constexpr int n = static_cast<int>(std::size(palette));
  // Numbers below 1 count as phase 1, and numbers past the palette wrap round: phase 13 gives (13
  // - 1) % 12 = 0, the colour of phase 1.
  return palette[((std::max(ph, 1) - 1) % n + n) % n];
}

PhaseTicks::PhaseTicks(DiffGraph* graph) : QObject(graph), graph_(graph) {
  connect(graph, &DiffGraph::x_pos, this, &PhaseTicks::draw);
  // The strip's x axis spans exactly the main plot's axis rectangle, so ticks sit under their peaks.
  connect(graph->plot(), &QCustomPlot::afterReplot, this, [this] {
    if (!graph_) return;
    const QMargins main = graph_->plot()->axisRect()->margins();
    QCPAxisRect* strip = graph_->strip()->axisRect();
    const QMargins wanted(main.left(), 0, main.right(), 0);
    // Without this check every replot of the main plot would queue another one of the strip.
    if (strip->margins() == wanted) return;
    strip->setAutoMargins(QCP::msNone);
    strip->setMargins(wanted);
    graph_->strip()->replot(QCustomPlot::rpQueuedReplot);
  });
}

void PhaseTicks::set_table(const std::vector<Reflection>& table, const QStringList& names) {
  table_ = table;
  names_ = names;
  if (graph_) graph_->set_reflections(table_);
  draw();
}

void PhaseTicks::add_legend_entries(const std::vector<int>& phase_numbers) {
  if (!graph_) return;
  for (int ph : phase_numbers) {
    auto* entry = graph_->plot()->addGraph();
    // The names come from the last set_table call, so that has to run first; a phase past the end
    // of the list is called "Phase 3" or the like.
    entry->setName(ph - 1 < names_.size() ? names_[ph - 1] : QString("Phase %1").arg(ph));
    entry->setLineStyle(QCPGraph::lsNone);
    entry->setScatterStyle(tick_style(phase_colour(ph), 10.0));
  }
}

void PhaseTicks::draw(std::optional<double> x) {
  if (!graph_) return;
  QCustomPlot* strip = graph_->strip();
  strip->clearGraphs();
  std::map<int, std::pair<QVector<double>, QVector<double>>> by_phase;
  QVector<double> hx, hy;
  std::vector<Reflection> inside;
  for (const Reflection& r : table_) {
    if (x && r.x >= *x - kHighlightHalfWidth && r.x < *x + kHighlightHalfWidth) {
      hx << r.x;
      hy << -r.ph;
      inside.push_back(r);
      continue;
    }
    auto& [xs, ys] = by_phase[r.ph];
    xs << r.x;
    ys << -r.ph;
  }
  auto add = [strip](const QVector<double>& xs, const QVector<double>& ys, const QColor& colour) {
    auto* g = strip->addGraph();
    g->setLineStyle(QCPGraph::lsNone);
    g->setScatterStyle(tick_style(colour));
    g->setData(xs, ys);
  };
  for (const auto& [ph, xy] : by_phase) add(xy.first, xy.second, phase_colour(ph));
  if (!hx.isEmpty()) add(hx, hy, kHighlight);
  graph_->setToolTip(reflection_tool_tip(inside, names_));
  strip->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace qxgui
