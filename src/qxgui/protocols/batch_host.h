// The window's protocols without a window: pattern entries read straight from files, the editors the
// runners read kept hidden, the terminal collected as text, and every box turned into a recorded
// text. Drives the command-line batch modes with the very same runners as the window's buttons.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_headless.h"

namespace qxgui {

class AutoRietveld;
class AutoRunner;
class GenerationRunner;
class KalvenorProcessScheduler;
class ManualParams;
class ManualRunner;
class SimulationRunner;
class ExecutionBackend;
struct SuitePaths;

class BatchHost : public RunHost {
 public:
  /// `pool_size` <= 0: one process per logical processor; a cluster backend brings its own count.
  BatchHost(QString work_directory, std::shared_ptr<const ExecutionBackend> backend, int pool_size);
  ~BatchHost() override;

  /// Appends an entry of one pattern; its job identifier must be new.
  void add_entry(qx::DiffractionSignal pattern);
  /// Appends an entry of patterns refined together (a project's multi-pattern entry).
  void add_entry(std::vector<qx::DiffractionSignal> patterns);
  int entry_count() const { return static_cast<int>(entries_.size()); }
  const QStringList& entry_jobs() const { return jobs_; }
  const std::vector<qx::DiffractionSignal>& entry(int k) const { return entries_.at(static_cast<size_t>(k)); }

  /// The checked entries: they fill both editors' choosers, as the toolbar's check grid does.
  void set_checked(const QList<int>& entries);

  AutoRietveld& auto_panel() { return *auto_panel_; }
  ManualParams& manual_editor() { return *manual_editor_; }
  AutoRunner& auto_runner() { return *auto_runner_; }
  ManualRunner& manual_runner() { return *manual_runner_; }
  GenerationRunner& generation(bool manual) { return manual ? *generate_manual_ : *generate_auto_; }
  SimulationRunner& simulation() { return *simulation_; }
  RunBookkeeping& runs() { return *runs_; }
  KalvenorProcessScheduler& scheduler() { return *scheduler_; }
  const QString& engine() const { return engine_; }

  /// The structures the generation and the simulation take, and their folder.
  QStringList phases;
  QString cif_folder;
  /// Called with (job folder, job identifier) when a job of a refinement or manual run ended its
  /// last step, and with the seconds since its first command started.
  std::function<void(const QString& folder, const QString& jobid, double seconds)> job_finished;
  /// Called when a simulation's engine run finished.
  std::function<void(const QString& folder, const QString& jobid)> simulation_finished;

  /// Runs `start` (a runner's start) and returns once every process is idle; false when the start
  /// queued nothing.
  bool run(const std::function<void()>& start);

  /// Seconds since the first command of a job folder started (0 when none did).
  double seconds_of(const QString& folder) const;

  /// Everything the runs wrote to their terminal.
  const QString& log() const { return log_; }

  // RunHost
  void report(const QString& text) override { log_ += text; }
  void prompt() override { log_ += "\n>>> "; }
  QWidget* dialog_parent() override { return nullptr; }
  QString work_directory() const override { return work_; }
  QString results_path() const override { return results_; }
  void set_results_path(const QString& path) override { results_ = path; }
  void show_terminal() override {}
  void set_kill_enabled(bool) override {}
  QString job_identifier(const QString& protocol, int counter) const override;
  QStringList checked_job_identifiers() const override;
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override;

 private:
  QString work_, results_, log_, engine_;
  QStringList jobs_;
  QList<int> checked_;
  std::vector<std::vector<qx::DiffractionSignal>> entries_;
  std::unique_ptr<KalvenorProcessScheduler> scheduler_;
  std::unique_ptr<RunBookkeeping> runs_;
  std::unique_ptr<AutoRietveld> auto_panel_;
  std::unique_ptr<ManualParams> manual_editor_;
  std::unique_ptr<AutoRunner> auto_runner_;
  std::unique_ptr<ManualRunner> manual_runner_;
  std::unique_ptr<GenerationRunner> generate_auto_, generate_manual_;
  std::unique_ptr<SimulationRunner> simulation_;
  std::map<QString, QElapsedTimer> started_;
};

}  // namespace qxgui
