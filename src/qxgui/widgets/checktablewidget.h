// Grid of check boxes, one per pattern of every entry, shown in the pattern toolbar's drop-down.
#pragma once

#include <QCheckBox>
#include <QList>
#include <QStringList>
#include <QTableWidget>
#include <utility>
#include <vector>

namespace qxgui {

class CheckTableWidget : public QTableWidget {
  Q_OBJECT

 public:
  /// `names[row][column]` labels each cell; missing names leave the label empty.
  CheckTableWidget(int rows, int columns, const QList<QStringList>& names, QWidget* parent = nullptr);

  /// 0/1 per box, row by row.
  std::vector<std::vector<int>> return_checked_matrix() const;
  /// Sets every enabled box.
  void check_uncheck_all(bool state);
  /// Checks every enabled box at (r, c) for r in rows and c in columns.
  void check_indexes(const QList<int>& rows, const QList<int>& columns);
  /// Unchecks the enabled boxes at the given cells.
  void uncheck_indexes(const QList<std::pair<int, int>>& cells);
  /// The box of a cell, or null outside the grid.
  QCheckBox* box(int row, int column) const;
  /// Size that shows up to 21 rows and 4 columns, plus margins and scroll bars.
  QSize fitted_size() const;
  /// What a click on the box at (row, column) does: toggle it, copy its state to the selected cells.
  void click_box(int row, int column);

 signals:
  void cellChecked(bool on);
  /// A cell was double-clicked: show that entry at that pattern index.
  void show_cell(int row, int column);

 private:
  void box_clicked(int row, int column, bool state);
};

}  // namespace qxgui
