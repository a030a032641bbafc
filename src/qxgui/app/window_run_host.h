// The main window seen by the run bookkeeping: terminal, work directory, results path, Kill button,
// job identifiers of the editors and entries, and the phase-search panel's background settings.
#pragma once

#include "qxgui/protocols/run_bookkeeping.h"

namespace qxgui {

class MainWindow;

class WindowRunHost : public RunHost {
 public:
  explicit WindowRunHost(MainWindow& window) : window_(window) {}

  void report(const QString& text) override;
  void prompt() override;
  QWidget* dialog_parent() override;
  QString work_directory() const override;
  QString results_path() const override;
  void set_results_path(const QString& path) override;
  void show_terminal() override;
  void set_kill_enabled(bool on) override;
  QString job_identifier(const QString& protocol, int counter) const override;
  QStringList checked_job_identifiers() const override;
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override;
  CustomForm search_custom_form(int pattern) const override;

 private:
  MainWindow& window_;
};

}  // namespace qxgui
