// Automatic and sequential refinement: every job runs the automatic editor's workflow step by step on
// the engine, each step's refined control file being the input of the next.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/workflow_tree.h"
#include "qxgui/protocols/protocol_runner.h"

namespace qxgui {

class AutoRietveld;
class RunBookkeeping;

/// Applies one workflow step to a control file: VARY and FIX rows, restraints, limits and the
/// "FIX Elements:" command. Throws std::runtime_error naming the row that does not fit the file.
void apply_workflow_step(qx::PcrIO& pcr, const Json& step, const QString& fix_elements);

/// The refinement code of a VARY row: 1.0 without relation, else code and multiplier as one number.
double vary_code(const QString& code, const QString& coefficient);

class AutoRunner : public ProtocolRunner {
 public:
  AutoRunner(RunBookkeeping& runs, AutoRietveld& panel, QString engine);

  /// "Run QX: Workflow": the sequential variant when "Sequential Mode" is ticked.
  void run_workflow();
  /// Automatic start: every chooser entry in its own job of a QXAUTO run folder.
  bool init_auto_rietveld();
  /// Sequential start: entry after entry in a QXSEQ run folder.
  bool init_seq_rietveld();
  void step(int step, const QString& folder, const QString& identifier) override;
  void closing_work() override;

  /// Called when a job ended its workflow (results collection hook).
  std::function<void(const QString& folder, const QString& jobid)> job_finished;
  /// Called once a run starts, before its jobs are queued (the results view takes the files).
  std::function<void()> run_started;
  /// Called when all jobs are idle, before any failure box (results table, profile, tabs).
  std::function<void()> run_closed;
  /// The last closing summary shown (tests read it).
  QString last_summary;

 private:
  bool start(bool sequential);
  bool prepare(qx::PcrIO& pcr, const QString& folder, int entry);
  bool queue_step(int step, const QString& folder, const QString& jobid);
  void end_of_workflow(const QString& folder, const QString& jobid);
  int entry_of(const QString& jobid) const;
  int entry_count() const;

  RunBookkeeping& runs_;
  AutoRietveld& panel_;
  QString engine_;
  Json workflow_;  ///< the workflow as it stood at the start
  QString fix_elements_;
  bool sequential_ = false;
  QStringList checked_;             ///< job identifiers of the chooser at the start
  std::map<QString, int> step_of_;  ///< job folder -> step being run
  QStringList stopped_;             ///< why jobs stopped
};

}  // namespace qxgui
