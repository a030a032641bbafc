// Pattern toolbar: browses the imported entries and the patterns within one, and marks checked entries.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QToolBar>
#include <QToolButton>
#include <vector>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/widgets/checktablewidget.h"

class QWidgetAction;

namespace qxgui {

class Toolbar : public QToolBar {
  Q_OBJECT

 public:
  explicit Toolbar(QWidget* parent = nullptr);

  using Entry = std::vector<qx::DiffractionSignal>;

  /// Takes the entries and resets names, chooser, pattern index and check grid.
  void init_toolbar(const std::vector<Entry>& entries);
  /// Back to the state before any import: no names, no checks, controls disabled, "PATT: " empty.
  void clear_toolbar();
  /// Shows `pattern_index` and selects `entry`, always emitting the chooser's currentIndexChanged.
  void update_combo(int entry, int pattern_index);

  int current_entry() const { return combo->currentIndex(); }
  /// The pattern index shown, or -1 before any import.
  int pattern_index() const;
  CheckTableWidget* grid() const { return grid_; }

  /// Base names per entry.
  QList<QStringList> names;
  std::vector<std::vector<int>> checked_code;
  std::vector<int> checked_sum;
  QList<int> checked_index;

  QToolButton* back_button;
  QComboBox* combo;
  QToolButton* next_button;
  QToolButton* patt_back_button;
  QLabel* patt_label;
  QLineEdit* patt_num;
  QToolButton* patt_next_button;
  QLabel* checks_label;
  QToolButton* grid_button;
  QPushButton* contour_button;

 signals:
  void checks(const QList<int>& checked_index);

 private:
  void read_checks();
  void update_buttons();
  int pattern_count() const;

  QMenu* grid_menu_;
  QWidgetAction* grid_action_ = nullptr;
  QPointer<CheckTableWidget> grid_;
};

/// File name without folder and extension.
QString base_name(const std::string& path);

}  // namespace qxgui
