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
#include "qxgui/protocols/workflow_step.h"

class QAction;

namespace qxgui {

class AutoRietveld;
class RunBookkeeping;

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

  /// On/off flag of every pattern position of an entry (its row of the check grid).
  std::function<std::vector<int>(int entry)> pattern_flags;
  /// Called when a job ended its workflow (results collection hook): why its outputs cannot be
  /// read (the file and the reason), or empty when they were collected.
  std::function<QString(const QString& folder, const QString& jobid)> job_finished;
  /// Called once a run starts, before its jobs are queued (the results view takes the files).
  std::function<void()> run_started;
  /// Called when all jobs are idle, before any failure box (results table, profile, tabs).
  std::function<void()> run_closed;
  /// The last closing summary shown (tests read it).
  QString last_summary;

 private:
  struct PreviousJob {
    QString folder, jobid;
  };
  static bool checked_in(const std::map<QString, QAction*>& modes, const QString& phase);
  QStringList constant_intensity_phases() const;
  bool start(bool sequential);
  /// The control file of a job at the start: pattern settings, flags, phase modes, background.
  bool prepare(qx::PcrIO& pcr, const QString& folder, int entry, bool from_anchors);
  /// Excluded regions, output flags and resolution file of every pattern.
  void per_pattern_settings(qx::PcrIO& pcr, const QString& folder, int entry) const;
  /// Job types of the phases; reflection lists of constant-intensity phases (asked for, or copied
  /// from the previous job). False when a list is missing.
  bool phase_modes(qx::PcrIO& pcr, const QString& folder, const PreviousJob* previous);
  /// The background of every pattern: from the pattern window's points or from the file, then in the
  /// form of the background chooser. False (after a box naming `source`) when it cannot be made.
  bool background_step(qx::PcrIO& pcr, const QString& folder, int entry, bool from_anchors,
                       const QString& source);
  /// Asks once per run whether points should feed non-linear backgrounds; true to go on.
  bool ask_pattern_window();
  StepInputs step_inputs(int step, const qx::PcrIO& pcr, const QString& folder, const QString& jobid) const;
  bool queue_step(int step, const QString& folder, const QString& jobid);
  void end_of_workflow(const QString& folder, const QString& jobid);
  /// Starts entry `entry` from the refined model of the previous job; false when it cannot start.
  bool continue_sequence(const qx::PcrIO& refined, const PreviousJob& previous, int entry);
  /// Job identifiers of every entry of the toolbar's list, in order.
  QStringList entry_identifiers() const;
  /// Position of a job in the list taken at the start, or -1.
  int entry_of(const QString& jobid) const;

  RunBookkeeping& runs_;
  AutoRietveld& panel_;
  QString engine_;
  Json workflow_;  ///< the workflow as it stood at the start
  QString fix_elements_;
  bool sequential_ = false;
  bool background_answer_ = false;  ///< "Yes" to the sequential background question, this run
  bool keep_refined_ = true;        ///< refined files return to the editor (not with sites deleted)
  QStringList checked_;             ///< job identifiers of the chooser at the start
  QStringList entries_;             ///< job identifiers of every entry at the start
  std::map<QString, int> step_of_;  ///< job folder -> step being run
  QStringList stopped_;             ///< why jobs stopped
};

}  // namespace qxgui
