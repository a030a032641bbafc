// The Preferences dialog: backend choice and Slurm job settings, checked before they are kept.
#include "qxgui/jobs/preferences_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "qxgui/widgets/dialogs.h"

namespace qxgui {

// Shows the given backend settings in widgets and turns the widgets back into a BackendSettings
// value, without writing to a settings store. The widgets hold the state: settings() reads them
// afresh, and problem() builds on it to check the srun options first and then ask the Slurm
// backend. Ok runs through accept(), which closes the dialog when no problem is found, asks the
// user when the backend reports one, and keeps the dialog open when the options cannot be split.
PreferencesDialog::PreferencesDialog(const BackendSettings& settings, QWidget* parent) : QDialog(parent) {
  setObjectName("PreferencesDialog");
  setWindowTitle("Preferences");
  setMinimumWidth(480);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QFormLayout;
  backend_combo = new QComboBox(this);
  backend_combo->setObjectName("comboBackend");
  backend_combo->addItems({"Local", "Slurm"});
  backend_combo->setCurrentIndex(settings.kind == BackendSettings::Kind::Slurm ? 1 : 0);
  top->addRow("Run jobs on", backend_combo);
  layout->addLayout(top);

  slurm_group = new QGroupBox("Slurm cluster", this);
  slurm_group->setObjectName("groupSlurm");
  auto* form = new QFormLayout(slurm_group);
  partition_edit = new QLineEdit(settings.partition, slurm_group);
  partition_edit->setObjectName("editSlurmPartition");
  partition_edit->setPlaceholderText("default partition");
  form->addRow("Partition", partition_edit);
  slots_spin = new QSpinBox(slurm_group);
  slots_spin->setObjectName("spinSlurmSlots");
  // The range must come before the value: a spin box starts with 0 to 99 and clamps, so 200 stored
  // slots would otherwise show as 99.
  slots_spin->setRange(1, 4096);
  slots_spin->setValue(settings.job_slots);
  form->addRow("Concurrent jobs", slots_spin);
  time_limit_spin = new QSpinBox(slurm_group);
  time_limit_spin->setObjectName("spinSlurmTimeLimit");
  time_limit_spin->setRange(0, 100000);
  time_limit_spin->setSuffix(" min");
  // The special text replaces the number at the minimum, so 0 reads as "partition limit" instead
  // of "0 min".
  time_limit_spin->setSpecialValueText("partition limit");
  time_limit_spin->setValue(settings.time_limit_minutes);
  form->addRow("Time limit per job", time_limit_spin);
  options_edit = new QLineEdit(settings.extra_options, slurm_group);
  options_edit->setObjectName("editSlurmOptions");
  options_edit->setPlaceholderText("e.g. --account=myproject --qos=short");
  form->addRow("Extra srun options", options_edit);
  auto* note = new QLabel(
      "Job folders are made in the work directory, which must be on a file system the cluster's nodes "
      "share; the engine suite must be installed where the nodes see it.",
      slurm_group);
  note->setWordWrap(true);
  form->addRow(note);
  layout->addWidget(slurm_group);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("buttonsPreferences");
  connect(buttons, &QDialogButtonBox::accepted, this, &PreferencesDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &PreferencesDialog::reject);
  layout->addWidget(buttons);

  // Connected after the index was set, so the first state needs the explicit call below.
  connect(backend_combo, &QComboBox::currentIndexChanged, this, [this] { update_enabled(); });
  update_enabled();
}

// Index 1 is "Slurm" by the order of addItems; the constructor and settings() rely on the same
// order.
void PreferencesDialog::update_enabled() { slurm_group->setEnabled(backend_combo->currentIndex() == 1); }

// The Slurm fields are returned for "Local" too, so a switch of backend does not lose them.
BackendSettings PreferencesDialog::settings() const {
  BackendSettings s;
  s.kind = backend_combo->currentIndex() == 1 ? BackendSettings::Kind::Slurm : BackendSettings::Kind::Local;
  s.partition = partition_edit->text().trimmed();
  s.job_slots = slots_spin->value();
  s.time_limit_minutes = time_limit_spin->value();
  s.extra_options = options_edit->text().trimmed();
  return s;
}

// "Local" passes unchecked, even with unusable options in the disabled group.
QString PreferencesDialog::problem() const {
  const BackendSettings s = settings();
  if (s.kind == BackendSettings::Kind::Local) return {};
  QString error;
  if (!SlurmBackend::split_options(s.extra_options, &error))
    return "The extra srun options cannot be used: " + error;
  return SlurmBackend(s).problem();
}

void PreferencesDialog::accept() {
  // A cluster that cannot take the jobs is said at once; the user may keep the choice anyway
  // (e.g. to prepare it before the cluster is reachable), except for options that cannot be used.
  const QString why = problem();
  if (!why.isEmpty()) {
    QString error;
    // Splits again to tell the two kinds of problem apart, since problem() returns plain text for
    // both.
    if (!SlurmBackend::split_options(settings().extra_options, &error)) {
      critical(this, "Preferences", "The extra srun options cannot be used: " + error);
      return;
    }
    // The advice to choose "Local" is for a run that stopped; here the user is choosing.
    const QString reason = why.section("\n\nChoose \"Local\"", 0, 0);
    // Without the marker, section() returns the whole text, so other reasons are shown in full.
    if (question(this, "Preferences", reason + "\n\nKeep these settings anyway?") != QMessageBox::Yes) return;
  }
  QDialog::accept();
}

}  // namespace qxgui
