// A run host without a window: records the terminal and the Kill button, answers job identifiers
// from a list, and holds the entries' patterns.
#pragma once

#include <QDir>
#include <vector>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/protocol_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"

namespace qxgui_test {

// Tests fill jobs and entries before they start a runner and read terminal, results and the
// counters afterwards. Nothing is checked here; the host only answers and records.
class FakeRunHost : public qxgui::RunHost {
 public:
  explicit FakeRunHost(QString work) : work_(std::move(work)) {}

  void report(const QString& text) override { terminal += text; }
  void prompt() override { terminal += "\n>>> "; }
  // There is no window, so dialogs get no parent.
  QWidget* dialog_parent() override { return nullptr; }
  QString work_directory() const override { return work_; }
  QString results_path() const override { return results; }
  void set_results_path(const QString& path) override { results = path; }
  void show_terminal() override { ++terminal_shown; }
  void set_kill_enabled(bool on) override { kill_enabled = on; }
  // The first argument is ignored and counter indexes the list. With two jobs, counter 1 gives the
  // second, while -1 and 2 give an empty string.
  QString job_identifier(const QString&, int counter) const override {
    return counter >= 0 && counter < jobs.size() ? jobs[counter] : QString();
  }
  QStringList checked_job_identifiers() const override { return jobs; }
  // The pointer refers to an element inside entries, so changing that vector afterwards can leave
  // it dangling. An index out of range gives null.
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override {
    if (entry < 0 || entry >= static_cast<int>(entries.size())) return nullptr;
    const auto& e = entries[entry];
    return index >= 0 && index < static_cast<int>(e.size()) ? &e[index] : nullptr;
  }
  // Every entry gets the same form.
  qxgui::CustomForm search_custom_form(int) const override { return search_form; }

  QString terminal;
  QString results;
  // A count rather than a flag, so a test can tell one call from several.
  int terminal_shown = 0;
  bool kill_enabled = false;
  QStringList jobs;
  std::vector<std::vector<qx::DiffractionSignal>> entries;
  qxgui::CustomForm search_form;

 private:
  QString work_;
};

/// Records every call; `on_step` may queue the job's next command.
struct RecordingRunner : qxgui::ProtocolRunner {
  QStringList calls;
  std::function<void(int, const QString&, const QString&)> on_step;
  // The call is recorded before on_step runs, so anything the callback triggers appears after it
  // in the list.
  void step(int step, const QString& folder, const QString& identifier) override {
    // Only the last folder name is kept, which makes the text independent of the temporary
    // directory: step 0 in /tmp/x/scan_00 for job scan_00 becomes "step 0 scan_00 scan_00".
    calls << QString("step %1 %2 %3").arg(step).arg(QDir(folder).dirName(), identifier);
    if (on_step) on_step(step, folder, identifier);
  }
  void closing_work() override { calls << "closing"; }
  void crashed(int step, const QString& folder, const QString& identifier) override {
    calls << QString("crashed %1 %2 %3").arg(step).arg(QDir(folder).dirName(), identifier);
  }
};

}  // namespace qxgui_test
