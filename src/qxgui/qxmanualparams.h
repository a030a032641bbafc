// Panel of the manual refinement protocol: entry chooser, the control-file view area and the run buttons.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace qxgui {

/// The form of the manual parameter editor. The view of a control file is built into `widget_layout`.
class ManualParams : public QWidget {
  Q_OBJECT

 public:
  explicit ManualParams(QWidget* parent = nullptr);

  QToolButton* button_minusminus;
  QToolButton* button_minus;
  QComboBox* pattern_combo;
  QToolButton* button_plus;
  QToolButton* button_plusplus;
  QPushButton* load_pcr;
  QScrollArea* scroll_area;
  QVBoxLayout* widget_layout;
  QPushButton* run_qx;
  QPushButton* run_qx_new;

 private:
  void build_form();
};

}  // namespace qxgui
