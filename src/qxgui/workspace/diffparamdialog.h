// "Load Patterns" dialog: pattern groups with their format, resolution file, wavelengths and geometry.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <optional>

#include "qxfunctions/patterns/irf_io.h"
#include "qxgui/workspace/diffparamdialog_group.h"
#include "qxgui/workspace/patternlist.h"

namespace qxgui {

/// Geometry keys with their control-file code, in button order.
struct GeometryKey {
  const char* key;
  int ilo;
};
const std::vector<GeometryKey>& geometry_keys();

class DiffParamDialog : public QDialog {
  Q_OBJECT

 public:
  explicit DiffParamDialog(QWidget* parent = nullptr);

  /// The group records stored by the last OK; empty before the first.
  QList<PatternGroup> get_output() const { return output_.value_or(QList<PatternGroup>{}); }
  bool has_output() const { return output_.has_value(); }
  const QList<PatternGroup>& records() const { return records_; }
  const QStringList& chosen_files() const { return chosen_files_; }
  const std::optional<qx::IrfIO>& last_irf() const { return last_irf_; }
  QString radiation() const { return radiation_; }
  QString geometry() const { return geometry_; }
  /// Whether OK passes the health check now.
  bool healthy() const { return health_problem().isEmpty(); }
  /// Why OK is disabled, in words; empty when the groups are ready.
  QString health_problem() const;

  // controls
  QComboBox* pattern_combo;
  QPushButton* browse_patterns;
  QCheckBox* from_buf;
  QComboBox* format_combo;
  QLineEdit* irf_field;
  QPushButton* browse_irf;
  QComboBox* res_combo;
  QLineEdit* wav1;
  QLineEdit* wav2;
  QLineEdit* ratio;
  QComboBox* preset_combo;
  QList<QRadioButton*> radiation_buttons;  // X-Rays, CW, TOF (hidden)
  QList<QRadioButton*> geometry_buttons;   // in geometry_keys() order
  QLabel* npatt_label;
  QToolButton* minus_button;
  QToolButton* plus_button;
  QPushButton* add_files_button;
  QPushButton* clear_files_button;
  QPushButton* ok_button;
  QPushButton* cancel_button;
  QLabel* health_label;  // says why OK is disabled
  QList<PatternList*> lists;

 public slots:
  void browse_pattern_files();
  void browse_irf_file();
  /// Reads the IRF at `path` and locks what it supplies; false (with a message) when it fails.
  bool load_irf(const QString& path);
  /// Sets the chosen files directly (what Browse does after the chooser).
  void set_chosen_files(const QStringList& files);
  void add_files();
  void clear_files();
  void plus();
  void minus();
  void choose_preset(int index);
  void check_group(int number);
  void run_health_check();
  /// Forgets the last IRF read and gives back every control it locked.
  void release_irf();

 private:
  void build_form();
  void add_group();
  QStringList files_from_buf(const QString& buf_path);
  std::optional<std::array<double, 3>> read_wavelength();
  void set_radiation_from_button(int index);
  /// Shows the preset whose wavelengths the fields hold, or "Manual".
  void sync_preset();

  QList<PatternGroup> records_;
  QStringList chosen_files_;
  std::optional<qx::IrfIO> last_irf_;
  std::optional<QList<PatternGroup>> output_;
  QString radiation_ = "xrd";
  QString geometry_ = "brag";
  // The wavelength texts an IRF replaced, put back when it is released.
  std::optional<std::array<QString, 3>> wavelength_before_irf_;
  QHBoxLayout* groups_layout_;
  QButtonGroup* radiation_group_;
  QButtonGroup* geometry_group_;
};

}  // namespace qxgui
