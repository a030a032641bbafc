// What the phase search shows while it runs: the candidate and detected tables, their row colours and
// the figure-of-merit and Rwp graphs. The phase-search window implements it; tests record it.
#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>
#include <map>
#include <vector>

namespace qxgui {

/// Rows of (identifier, formula).
using SearchRows = QList<QPair<QString, QString>>;

/// A candidate that explains the pattern about as well as a detected phase (within the test), or
/// whose calculated pattern is nearly the same as the detected phase's.
struct SearchAlternative {
  QString identifier;
  double rwp = 0.0;       ///< mean Rwp of its scan job
  double fraction = 0.0;  ///< its weight fraction (%) in its scan job
  QString why;            ///< "within noise" or "similarity 93.4"
};

inline const QColor kSearchScored{255, 255, 153};
inline const QColor kSearchBest{0, 204, 0};
inline const QColor kSearchDropped{255, 51, 51};

class SearchView {
 public:
  virtual ~SearchView() = default;
  virtual void set_pattern_text(const QString& job_identifier) = 0;
  /// An empty list keeps that column's table; `first` (re)places the graphs.
  virtual void setup_window(const SearchRows& s1, const SearchRows& s2, bool first = true) = 0;
  virtual void update_fom_graph(const std::vector<double>& values) = 0;
  virtual void update_rwp_graph(const std::vector<double>& values) = 0;
  virtual void set_scan_background(const QColor& colour, const QList<int>& rows) = 0;
  virtual void set_detect_background(const QColor& colour, const QList<int>& rows) = 0;
  /// The runner-ups of the detected phases, shown under them.
  virtual void show_alternatives(const std::map<QString, QList<SearchAlternative>>& alternatives) {
    (void)alternatives;
  }
  /// Why the search of an entry stopped without a result.
  virtual void show_message(const QString& text) { (void)text; }
  /// A doubt about the result, such as a detected phase that does not fit.
  virtual void show_warning(const QString& text) { (void)text; }
};

}  // namespace qxgui
