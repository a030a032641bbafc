// Reflection ticks of several phases in a pattern graph's strip: one colour per phase, the ticks
// near the cursor in red with their indices as tool tip, and legend entries for the phases.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <vector>

#include "qxgui/workspace/diffgraph.h"

namespace qxgui {

/// Colour of phase number `ph` (counted from 1); distinct for the first twelve phases.
QColor phase_colour(int ph);

/// Keeps the reflection table of a graph and draws it as coloured ticks at (x, -phase).
class PhaseTicks : public QObject {
  Q_OBJECT

 public:
  /// Follows the graph's strip hover; the graph owns this object.
  explicit PhaseTicks(DiffGraph* graph);

  /// Replaces the table and redraws; `names` are the phase identifiers by phase number - 1.
  void set_table(const std::vector<Reflection>& table, const QStringList& names = {});
  const std::vector<Reflection>& table() const { return table_; }
  /// Adds legend-only entries (a tick in the phase colour) for the listed phase numbers.
  void add_legend_entries(const std::vector<int>& phase_numbers);

 public slots:
  /// Redraws the ticks; those within 0.3 of x turn red and list themselves in the tool tip.
  void draw(std::optional<double> x = std::nullopt);

 private:
  QPointer<DiffGraph> graph_;
  std::vector<Reflection> table_;
  QStringList names_;
};

}  // namespace qxgui
