// Preferences: where the engine suite's jobs run ("Local" or "Slurm") and the cluster's job settings.
#pragma once

#include <QDialog>

#include "qxgui/jobs/execution_backend.h"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QGroupBox;

namespace qxgui {

class PreferencesDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PreferencesDialog(const BackendSettings& settings, QWidget* parent = nullptr);

  /// The settings as the widgets show them now.
  BackendSettings settings() const;
  /// Why the shown settings cannot be kept (empty when they can).
  QString problem() const;

  QComboBox* backend_combo;   ///< "comboBackend": "Local" or "Slurm"
  QLineEdit* partition_edit;  ///< "editSlurmPartition"
  QSpinBox* slots_spin;       ///< "spinSlurmSlots"
  QSpinBox* time_limit_spin;  ///< "spinSlurmTimeLimit", minutes, 0 for none
  QLineEdit* options_edit;    ///< "editSlurmOptions"
  QGroupBox* slurm_group;     ///< "groupSlurm", enabled for "Slurm" only

  void accept() override;

 private:
  void update_enabled();
};

}  // namespace qxgui
