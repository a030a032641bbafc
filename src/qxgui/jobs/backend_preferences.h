// "Preferences" of the main window: the stored backend choice reaches the scheduler at start-up and
// whenever the dialog is accepted.
#pragma once

#include <QObject>
#include <functional>

#include "qxgui/jobs/execution_backend.h"

class QMainWindow;

namespace qxgui {

class KalvenorProcessScheduler;

class BackendPreferences : public QObject {
  Q_OBJECT

 public:
  /// Adds "Preferences" to the window's "File" menu and applies the stored settings to `scheduler`;
  /// `report` writes a terminal line. `window` parents the dialogs and this object.
  BackendPreferences(QMainWindow* window, KalvenorProcessScheduler& scheduler,
                     std::function<void(const QString&)> report);

  /// The dialog; accepted settings are stored and applied.
  void show_dialog();
  /// Hands the backend of `settings` to the scheduler. While jobs run it is applied once the pool
  /// goes idle, and false comes back; `tell` says so (and reports the change) to the user.
  bool apply(const BackendSettings& settings, bool tell);

 private:
  QMainWindow* window_;
  KalvenorProcessScheduler& scheduler_;
  std::function<void(const QString&)> report_;
};

}  // namespace qxgui
