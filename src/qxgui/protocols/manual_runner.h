// Manual refinement runs: one engine job per entry of the manual editor, in a MANUAL run folder that
// "Run QX" keeps using while runs succeed; the refined control file comes back into the editor.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "qxgui/protocols/protocol_runner.h"

namespace qx {
struct DiffractionSignal;
}

namespace qxgui {

class ManualParams;
class RunBookkeeping;

/// What a manual run needs from the window besides the bookkeeping: the entries' patterns, the
/// engine, and the results area. Unset hooks are skipped.
struct ManualRunHooks {
  /// Path of the refinement engine.
  std::function<QString()> engine;
  /// Patterns of the entry with this job identifier, in order (empty when there is no such entry).
  std::function<std::vector<const qx::DiffractionSignal*>(const QString& jobid)> entry_patterns;
  /// Shows or hides a tab of the graph or materials area by its text.
  std::function<void(const QString& tab, bool shown)> set_tab_shown;
  /// Brings a tab to the front.
  std::function<void(const QString& tab)> show_tab;
  /// Before the jobs are queued: the results view rebuilds its tree from the editor's files, the
  /// results by entry are emptied.
  std::function<void()> before_start;
  /// After a job finished: builds its result tables; why its outputs cannot be read, or empty.
  std::function<QString(const QString& folder, const QString& jobid)> obtain_results;
  /// After a job's results were collected: the results view reads the folder and exports its table.
  std::function<void(const QString& folder, const QString& run_folder)> show_job_results;
  /// When all jobs are idle: results table, current profile, sorting, tabs, enabling rule.
  std::function<void()> closing;
};

class ManualRunner : public ProtocolRunner {
 public:
  ManualRunner(RunBookkeeping& runs, ManualParams& editor, ManualRunHooks hooks);

  /// "Run QX": continues in the current MANUAL folder when the last run there succeeded.
  void init_manual_rietveld();
  /// "Run QX (New)": always a new MANUAL folder.
  void init_manual_rietveld_new();
  /// Whether "Run QX" needs a new folder now.
  bool needs_new_folder() const;

  void step(int step, const QString& folder, const QString& identifier) override;
  void closing_work() override;

  /// The path of `file` relative to `folder` ("../../scan.xy").
  static QString relative_to(const QString& folder, const QString& file);

 private:
  void start(bool new_folder);
  bool prepare_job(const QString& folder, const QString& jobid, bool new_folder);
  /// Copies the job's last control file and outputs to "<file>.previous" before they are overwritten.
  void keep_previous_results(const QString& folder, const QString& jobid);
  /// The refined control file written by the engine replaces the editor's one.
  void save_manual_pcr(const QString& folder, const QString& jobid);
  bool engine_usable();

  RunBookkeeping& runs_;
  ManualParams& editor_;
  ManualRunHooks hooks_;
};

}  // namespace qxgui
