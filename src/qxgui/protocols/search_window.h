// The live view of a running phase search: the scanned and detected phase tables with their row
// colours, one label per searched entry, and the figure-of-merit and Rwp graphs.
#pragma once

#include <QWidget>

#include "qxgui/protocols/search_view.h"

class QLabel;
class QScrollArea;
class QTableView;
class QVBoxLayout;

namespace qxgui {

class FomGraph;
class ListTableModel;

class PhaseSearchWindow : public QWidget, public SearchView {
  Q_OBJECT

 public:
  explicit PhaseSearchWindow(QWidget* parent = nullptr);

  void set_pattern_text(const QString& job_identifier) override;
  void setup_window(const SearchRows& s1, const SearchRows& s2, bool first = true) override;
  void update_fom_graph(const std::vector<double>& values) override;
  void update_rwp_graph(const std::vector<double>& values) override;
  void set_scan_background(const QColor& colour, const QList<int>& rows) override;
  void set_detect_background(const QColor& colour, const QList<int>& rows) override;
  void show_alternatives(const std::map<QString, QList<SearchAlternative>>& alternatives) override;
  void show_message(const QString& text) override;
  void show_warning(const QString& text) override;

  FomGraph* fom_graph() const { return fom_graph_; }
  FomGraph* rwp_graph() const { return rwp_graph_; }
  QTableView* scan_table() const { return scan_table_; }
  QTableView* detect_table() const { return detect_table_; }
  QLabel* alternatives_label() const { return alternatives_; }

 private:
  QTableView* make_table(const SearchRows& rows, QScrollArea* area);

  QScrollArea* scan_area_;
  QScrollArea* detect_area_;
  QVBoxLayout* right_;
  FomGraph* fom_graph_;
  FomGraph* rwp_graph_;
  QTableView* scan_table_ = nullptr;
  QTableView* detect_table_ = nullptr;
  QLabel* alternatives_;
};

}  // namespace qxgui
