// Stand-ins that hold the places of the pattern toolbar and the graphs in the main window's layout
// until those widgets are built; each is swapped for the real one later.
#pragma once

#include <QFrame>
#include <QWidget>

class QLabel;

namespace qxgui {

/// Empty strip above the graph tabs where the pattern toolbar goes.
class PatternToolbarPlaceholder : public QFrame {
  Q_OBJECT
 public:
  explicit PatternToolbarPlaceholder(QWidget* parent = nullptr);
};

/// Empty area of a graph tab.
class GraphPlaceholder : public QFrame {
  Q_OBJECT
 public:
  GraphPlaceholder(const QString& object_name, const QString& what, QWidget* parent = nullptr);
  /// Clears the plots (nothing to clear yet).
  void clear() {}
};

}  // namespace qxgui
