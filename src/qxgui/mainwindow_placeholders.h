// Stand-ins that hold the places of the pattern toolbar, the graphs and the protocol panels in the
// main window's layout until those widgets are built; each is swapped for the real one later.
#pragma once

#include <QFrame>
#include <QStringList>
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

/// A protocol panel's place, with its buttons (by object name) so the enabling rule has targets.
class ProtocolPanelPlaceholder : public QFrame {
  Q_OBJECT
 public:
  ProtocolPanelPlaceholder(const QString& object_name, const QStringList& button_names,
                           QWidget* parent = nullptr);
};

/// A titled frame holding `panel`, folded at start (title button toggles it).
QWidget* wrap_collapsed(const QString& title, QWidget* panel);

}  // namespace qxgui
