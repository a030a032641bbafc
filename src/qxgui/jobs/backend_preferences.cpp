// Preferences action, settings store and scheduler backend.
#include "qxgui/jobs/backend_preferences.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>

#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/preferences_dialog.h"
#include "qxgui/jobs/scheduler.h"

namespace qxgui {

// The stored choice goes from the settings store through apply to the scheduler, once here at
// start-up and again after each accepted dialog. A window without a "menuFile" menu gets no
// action, yet the stored settings are still applied. That first apply is silent, so settings that
// cannot be used leave the scheduler's backend as it was.
BackendPreferences::BackendPreferences(QMainWindow* window, KalvenorProcessScheduler& scheduler,
                                       std::function<void(const QString&)> report)
    : QObject(window), window_(window), scheduler_(scheduler), report_(std::move(report)) {
  setObjectName("backendPreferences");
  if (auto* menu = window->menuBar()->findChild<QMenu*>("menuFile")) {
    menu->addSeparator();
    auto* action = menu->addAction("Preferences");
    action->setObjectName("actionPreferences");
    connect(action, &QAction::triggered, this, [this] { show_dialog(); });
  }
  apply(BackendSettings::load(*BackendSettings::application_store()), false);
}

bool BackendPreferences::apply(const BackendSettings& settings, bool tell) {
  QString error;
  auto backend = make_backend(settings, &error);
  if (!backend) {
    if (tell) critical(window_, "Preferences", "The settings cannot be used: " + error);
    return false;
  }
  // The Slurm slot count is passed on only for Slurm; a local backend gets 0 whatever job_slots
  // holds.
  const int slot_count = settings.kind == BackendSettings::Kind::Slurm ? settings.job_slots : 0;
  // The backend is moved away here, so the retry below captures the settings and builds a new one
  // from them.
  if (!scheduler_.set_backend(std::move(backend), slot_count)) {
    if (tell)
      information(window_, "Preferences",
                  "Jobs are running: the new settings apply once they have finished.");
    // Tried again whenever the pool goes idle, until no job is left waiting.
    connect(
        &scheduler_, &ProcessScheduler::all_finished, this,
        [this, settings] {
          // Queued, so that apply runs from the event loop and not inside the scheduler's own
          // signal. The connection fires once; a retry that is refused again makes a new one.
          QMetaObject::invokeMethod(
              this, [this, settings] { apply(settings, false); }, Qt::QueuedConnection);
        },
        Qt::SingleShotConnection);
    return false;
  }
  if (tell && report_) report_("Jobs now run on: " + BackendSettings::kind_text(settings.kind) + "\n");
  return true;
}

void BackendPreferences::show_dialog() {
  auto store = BackendSettings::application_store();
  PreferencesDialog dialog(BackendSettings::load(*store), window_);
  if (dialog.exec() != QDialog::Accepted) return;
  const BackendSettings chosen = dialog.settings();
  chosen.save(*store);
  // save has already synced the store, so its status shows a failed write. The choice is still
  // applied to this session.
  if (store->status() != QSettings::NoError)
    warning(window_, "Preferences", "The settings could not be saved to " + store->fileName());
  apply(chosen, true);
}

}  // namespace qxgui
