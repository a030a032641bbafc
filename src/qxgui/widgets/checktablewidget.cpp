/*
 * Builds a table whose cells hold a label and a check box as widgets, not table items, so state is
 * read and written through the boxes themselves. A user's click spreads to the selected cells,
 * while the bulk methods set boxes directly; both skip disabled boxes and emit one signal at the
 * end, whether or not a box changed.
 */
#include "qxgui/widgets/checktablewidget.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>

namespace qxgui {

CheckTableWidget::CheckTableWidget(int rows, int columns, const QList<QStringList>& names, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
  setAlternatingRowColors(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList headers;
  for (int c = 0; c < columns; ++c) headers << "PATT: " + QString::number(c);
  setHorizontalHeaderLabels(headers);
  const QString header_style = "QHeaderView::section { background-color: rgb(220, 220, 220); }";
  horizontalHeader()->setStyleSheet(header_style);
  verticalHeader()->setStyleSheet(header_style);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      auto* cell = new QWidget;
      auto* layout = new QHBoxLayout(cell);
      layout->setContentsMargins(10, 0, 10, 0);
      layout->setAlignment(Qt::AlignCenter);
      const QString name = r < names.size() && c < names[r].size() ? names[r][c] : QString();
      layout->addWidget(new QLabel(name));
      auto* check = new QCheckBox;
      check->setObjectName("check");
      // The first row starts checked. This happens before the connection below, so building the
      // grid emits nothing.
      check->setChecked(r == 0);
      layout->addWidget(check);
      setCellWidget(r, c, cell);
      // `clicked` is not emitted by setChecked, so copying a state to other boxes cannot call
      // box_clicked again.
      connect(check, &QCheckBox::clicked, this, [this, r, c](bool state) { box_clicked(r, c, state); });
    }
  }
  resizeColumnsToContents();
  resizeRowsToContents();
  connect(this, &QTableWidget::cellDoubleClicked, this, &CheckTableWidget::show_cell);
}

// Looks the box up by the object name given in the constructor; the two must stay equal.
QCheckBox* CheckTableWidget::box(int row, int column) const {
  auto* cell = cellWidget(row, column);
  return cell ? cell->findChild<QCheckBox*>("check") : nullptr;
}

void CheckTableWidget::click_box(int row, int column) {
  if (auto* b = box(row, column); b && b->isEnabled()) b->click();
}

// The clicked box has already toggled, so only the other selected cells get its state. If three
// cells are selected and one of them is checked, the other two become checked too, even if their
// states differed before.
void CheckTableWidget::box_clicked(int row, int column, bool state) {
  for (const QModelIndex& index : selectedIndexes()) {
    if (index.row() == row && index.column() == column) continue;
    if (auto* b = box(index.row(), index.column()); b && b->isEnabled()) b->setChecked(state);
  }
  emit cellChecked(true);
}

std::vector<std::vector<int>> CheckTableWidget::return_checked_matrix() const {
  std::vector<std::vector<int>> matrix(rowCount(), std::vector<int>(columnCount(), 0));
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < columnCount(); ++c) {
      // A cell without a box stays 0; a disabled box still reports its state.
      if (auto* b = box(r, c)) matrix[r][c] = b->isChecked() ? 1 : 0;
    }
  }
  return matrix;
}

void CheckTableWidget::check_uncheck_all(bool state) {
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < columnCount(); ++c) {
      if (auto* b = box(r, c); b && b->isEnabled()) b->setChecked(state);
    }
  }
  emit cellChecked(true);
}

void CheckTableWidget::check_indexes(const QList<int>& rows, const QList<int>& columns) {
  for (int r : rows) {
    for (int c : columns) {
      if (auto* b = box(r, c); b && b->isEnabled()) b->setChecked(true);
    }
  }
  emit cellChecked(true);
}

void CheckTableWidget::uncheck_indexes(const QList<std::pair<int, int>>& cells) {
  for (const auto& [r, c] : cells) {
    if (auto* b = box(r, c); b && b->isEnabled()) b->setChecked(false);
  }
  emit cellChecked(true);
}

// With 30 rows and 5 columns the width sums columns 0 to 3 and the height rows 0 to 20, then each
// side gains the thickness of the scroll bar that the cut-off cells call for.
QSize CheckTableWidget::fitted_size() const {
  int width = verticalHeader()->sizeHint().width() + 2 * frameWidth() + 6;
  for (int c = 0; c < std::min(columnCount(), 4); ++c) width += columnWidth(c);
  int height = horizontalHeader()->sizeHint().height() + 2 * frameWidth() + 6;
  for (int r = 0; r < std::min(rowCount(), 21); ++r) height += rowHeight(r);
  if (columnCount() > 4) height += horizontalScrollBar()->sizeHint().height();
  if (rowCount() > 21) width += verticalScrollBar()->sizeHint().width();
  return {width, height};
}

}  // namespace qxgui
