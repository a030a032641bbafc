/*
 * Shows one pattern group as a read-only table with one row per file. The table is a copy: refresh
 * discards the model's contents and rebuilds them from the record, so it has to be called again
 * after the record changes.
 */
#include "qxgui/workspace/patternlist.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace qxgui {

QString preview_number(double value) { return QString::number(value, 'f', 4); }

PatternList::PatternList(int number, QWidget* parent) : QWidget(parent), number_(number) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  check = new QCheckBox("Pattern Group #" + QString::number(number));
  layout->addWidget(check);
  table = new QTableView;
  model_ = new QStandardItemModel(this);
  table->setModel(model_);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setAlternatingRowColors(true);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setStretchLastSection(true);
  table->setMinimumWidth(520);
  layout->addWidget(table);
}

void PatternList::refresh(const PatternGroup& g) {
  // Clearing drops the header labels too, so they are set again below, and an empty group shows a
  // bare table.
  model_->clear();
  if (g.empty()) return;
  model_->setHorizontalHeaderLabels(pattern_group_keys());
  QStringList row_labels;
  for (int i = 0; i < g.size(); ++i) {
    const auto& w = g.wavelength.value(i);
    const auto ilo = g.option_ilo.value(i);
    // The cells must follow the order of pattern_group_keys, which labels the columns. value(i)
    // yields a default instead of failing when a list is shorter than patterns.
    const QStringList cells = {
        g.patterns.value(i),
        g.irf.value(i),
        g.fmt.value(i),
        g.res.value(i),
        "(" + preview_number(w[0]) + ", " + preview_number(w[1]) + ", " + preview_number(w[2]) + ")",
        g.radiation.value(i),
        g.geometry.value(i),
        ilo ? preview_number(*ilo) : QString(),
    };
    QList<QStandardItem*> items;
    for (const QString& cell : cells) items << new QStandardItem(cell);
    model_->appendRow(items);
    row_labels << QString::number(i);
  }
  model_->setVerticalHeaderLabels(row_labels);
  table->resizeColumnsToContents();
}

}  // namespace qxgui
