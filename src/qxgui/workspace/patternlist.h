// Panel of one pattern group in the import dialog: its check box and a preview table of its files.
#pragma once

#include <QCheckBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

#include "qxgui/workspace/diffparamdialog_group.h"

namespace qxgui {

class PatternList : public QWidget {
  Q_OBJECT

 public:
  explicit PatternList(int number, QWidget* parent = nullptr);

  QCheckBox* check;
  QTableView* table;
  int number() const { return number_; }

  /// Rebuilds the table from the record.
  void refresh(const PatternGroup& record);

 private:
  int number_;
  QStandardItemModel* model_;
};

/// Cell text of the preview: four decimals for numbers, "(a, b, c)" for wavelengths, blank for none.
QString preview_number(double value);

}  // namespace qxgui
