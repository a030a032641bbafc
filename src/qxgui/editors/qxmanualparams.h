// Panel of the manual refinement protocol: entry chooser, the control-file view area and the run buttons.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

#include "qxfunctions/controlfile/pcr.h"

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

  /// Control file of every job identifier that has one.
  std::map<QString, qx::PcrIO> pattern_pcrs;
  /// Radiation kind ("xrd", "cw", "tof") of each pattern position of an entry.
  QStringList radiation;

  void set_radiation(const QStringList& kinds) { radiation = kinds; }
  /// Forgets every control file and empties the chooser.
  void reset_all();

 private:
  void build_form();
};

}  // namespace qxgui
