// Parameter panel of the full-profile phase search: background mode, scan and quantification fields, run
// button.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace qxgui {

class ExcludeTabWidget;

/// Holds every number the phase search reads, as texts of validated line edits.
class SearchParams : public QWidget {
  Q_OBJECT

 public:
  explicit SearchParams(QWidget* parent = nullptr);

  // Background representation and its extra fields.
  QComboBox* background_combo;
  QLineEdit* cheb_order;
  QLineEdit* window_fourier;
  QLineEdit* cycles_fourier;
  QLabel* label_order;
  QLabel* label_window;
  QLabel* label_cycles;

  // Scan step.
  QLineEdit* scan_r0;
  QLineEdit* scan_r1;
  QLineEdit* scan_r2;
  QLineEdit* scan_s1;
  QLineEdit* fom_a;
  QLineEdit* fom_b;
  QLineEdit* fom_c;
  QLineEdit* fom_d;
  QLineEdit* scan_ncy;
  QLineEdit* scan_ste;
  QLineEdit* scan_rat;
  QLineEdit* scan_ran;
  QLineEdit* scan_rpr;
  QLineEdit* scan_rgl;

  // Quantification step.
  QLineEdit* quan_r0;
  QLineEdit* quan_r1;
  QLineEdit* quan_r2;
  QLineEdit* quan_s0;
  QLineEdit* degelder;
  QLineEdit* quan_ncy;
  QLineEdit* quan_ste;
  QLineEdit* quan_rat;
  QLineEdit* quan_ran;
  QLineEdit* quan_rpr;
  QLineEdit* quan_rgl;

  /// Where the excluded-regions editor is placed (between the fields and the run button).
  QVBoxLayout* excluded_layout;
  /// The excluded regions of the search's control files, per pattern position.
  ExcludeTabWidget* exclude_tab;
  /// "Run: QX Search"; the main window enables and connects it.
  QPushButton* button_run_qx;

 public slots:
  /// Shows the extra fields of the chosen background representation and hides the others.
  void background_type_change(int index);

 private:
  void build_form();
};

}  // namespace qxgui
