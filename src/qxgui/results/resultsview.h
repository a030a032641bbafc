// Results view: a tree of refined quantities beside a graph of the checked ones across job folders.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

#include "qxgui/models/custommodels_tree.h"
#include "qxgui/results/results_store.h"

class QCPAxis;
class QCPErrorBars;
class QCPGraph;
class QCPItemText;
class QLabel;
class QPushButton;
class QStandardItem;
class QTreeView;

namespace qx {
class PcrIO;
}

namespace qxgui {

class DiffGraph;

class ResultsView : public QWidget {
  Q_OBJECT

 public:
  explicit ResultsView(QWidget* parent = nullptr);

  /// Builds the tree from control files by job or folder name and empties the store.
  void initialize_tree_dict(const std::map<QString, qx::PcrIO>& control_files);
  /// Shows a tree saved in a project file and empties the store.
  void load_tree_dict(const TreeValue& tree);
  /// The tree with its check states, for the project file; nothing when no tree is shown.
  std::optional<TreeValue> get_dict_all() const;

  /// Reads job folders into the store. Unreadable files are listed under the tree and reported
  /// once per call in a message box.
  void fill_results_database(const QStringList& folders);
  void sort_results(const QStringList& order);
  /// Draws the checked quantities anew; update keeps the curves and replaces their data.
  void plot_checked_results();
  void update_plots();
  /// Writes prefix + "out.csv"; false (with the reason in `error`) when it cannot be written.
  bool export_all(const QString& prefix, QString* error = nullptr);
  /// Asks for a file and writes the checked quantities as a text table.
  void export_data();

  /// Checked result keys, in tree order.
  std::vector<QStringList> checked_keys() const;
  /// Sets one item's check state by its path of texts and acts as a click on it.
  bool click_path(const QStringList& path, Qt::CheckState state);
  /// The job shown by the hover hint at x; empty outside the jobs.
  QString hint_at(double x) const;

  const ResultsStore& store() const { return store_; }
  DiffGraph* graph() const { return graph_; }
  QTreeView* tree() const { return tree_; }
  QPushButton* export_button() const { return export_button_; }
  QPushButton* check_all_button() const { return check_all_; }
  QLabel* problems_label() const { return problems_; }
  QStandardItem* item_at(const QStringList& path) const;
  /// The value axis each plotted quantity has, in first-use order (label and axis).
  std::vector<std::pair<QString, QCPAxis*>> value_axes() const { return axes_; }

 public slots:
  void item_clicked(QStandardItem* item);
  void check_all(bool on);

 private:
  void set_tree(TreeValue tree);
  void propagate_down(QStandardItem* item);
  void summarise_up(QStandardItem* item);
  void collect_checked(QStandardItem* item, QStringList path, std::vector<QStringList>& out) const;
  void add_curve(const QStringList& key);
  void set_curve_data(const QStringList& key);
  void show_hint(double x, double y);
  void fit_view();
  /// The value axis of a quantity: the left axis for the first, then the right one, then new axes.
  QCPAxis* axis_for(const QString& quantity);
  void clear_value_axes();

  DiffGraph* graph_;
  QTreeView* tree_;
  QPushButton* export_button_;
  QPushButton* check_all_;
  QLabel* problems_;
  TreeModel* model_ = nullptr;
  ResultsStore store_;
  struct Curve {
    QPointer<QCPGraph> graph;
    QPointer<QCPErrorBars> bars;
  };
  std::map<QStringList, Curve> curves_;
  std::vector<std::pair<QString, QCPAxis*>> axes_;  // quantity and its value axis, in first-use order
  QPointer<QCPItemText> hint_;
};

/// The results view in its own window, filled from folders the user picks.
/// The quantity a result key plots (the key element naming it, "cell_a" of "Si/cell_a") and its axis label
/// with the unit, "cell_a (Å)".
QString result_quantity(const QStringList& key);
QString quantity_axis_label(const QString& quantity);

class PopUpResultsView : public ResultsView {
  Q_OBJECT
 public:
  explicit PopUpResultsView(QWidget* parent = nullptr);
};

}  // namespace qxgui
