// Run folders, job folders and their companion files, and the handling of the scheduler's reports:
// terminal lines, dispatch of a finished step to its protocol, closing work, Kill.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>

#include "qxfunctions/controlfile/pcr.h"

class QWidget;

namespace qx {
struct DiffractionSignal;
}

namespace qxgui {

class KalvenorProcessScheduler;
class ProtocolRunner;

/// How a converter-made control file is turned into the custom form for one pattern.
struct CustomForm {
  qx::BackgroundType form = qx::BackgroundType::POINTS;
  std::optional<int> order;                    ///< Chebyshev order
  std::optional<std::pair<int, int>> fourier;  ///< Fourier window and cycles
  std::optional<qx::PcrTable> excluded;        ///< excluded regions
};

/// What the bookkeeping needs from the window (or from a batch driver, or a test).
class RunHost {
 public:
  virtual ~RunHost() = default;
  /// Appends text to the terminal unchanged.
  virtual void report(const QString& text) = 0;
  /// Ends an operation with the terminal prompt.
  virtual void prompt() = 0;
  /// Parent of message boxes and file dialogs (may be null).
  virtual QWidget* dialog_parent() = 0;
  /// Tells the user a run cannot go on: an error box in the window; a host without a window (the
  /// batch mode) turns it into its own report and never opens a dialog.
  virtual void show_error(const QString& title, const QString& text);
  virtual QString work_directory() const = 0;
  virtual QString results_path() const = 0;
  virtual void set_results_path(const QString& path) = 0;
  /// Brings the terminal to the front of the materials tabs.
  virtual void show_terminal() = 0;
  virtual void set_kill_enabled(bool on) = 0;
  /// Job identifier of job `counter` of a protocol: the manual or automatic editor's chooser item,
  /// the toolbar's entry (sequential), or the counter-th checked entry (phase search).
  virtual QString job_identifier(const QString& protocol, int counter) const = 0;
  /// Job identifiers of the checked entries, in entry order.
  virtual QStringList checked_job_identifiers() const = 0;
  /// Pattern `index` of entry `entry`, or null.
  virtual const qx::DiffractionSignal* entry_pattern(int entry, int index) const = 0;
  /// The phase-search panel's background mode and excluded regions for pattern `pattern`.
  virtual CustomForm search_custom_form(int pattern) const {
    (void)pattern;
    return {};
  }
};

/// Run folder words by protocol.
QString run_folder_word(const QString& protocol);
/// The number of the next run folder named `word` + number in `work_directory`: one more than the
/// highest such folder (0 when there is none). Entries that hold the word but are not run folders
/// are ignored.
int next_run_number(const QString& work_directory, const QString& word);
/// `word` followed by the number, at least three digits.
QString run_folder_name(const QString& word, int number);
/// The first line of a failed job's ERROR.txt that names an error (else its first line), shortened; empty
/// without the file.
QString first_error_of_job(const QString& folder);
/// The local time as the terminal shows it ("yyyy-MM-dd HH:mm:ss").
QString terminal_time();

class RunBookkeeping : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kRunFinished =
      "------------------------- RUN FINISHED -------------------------";
  static constexpr const char* kScanFinished =
      "------------------------- SCAN CYCLE FINISHED -------------------------";
  static constexpr const char* kQuantificationFinished =
      "-------------------- QUANTIFICATION CYCLE FINISHED --------------------";
  static constexpr const char* kSearchFinished =
      "----------------------------- RUN FINISHED ----------------------------";

  /// Listens to the scheduler's reports; both must outlive this object.
  RunBookkeeping(RunHost& host, KalvenorProcessScheduler& scheduler, QObject* parent = nullptr);

  // ---- state ----
  QString current_protocol;  ///< "MANUAL", "AUTO", ..., or empty
  QStringList failed_jobs;   ///< job folders that failed in the current run
  int run_number = 0;        ///< number of the current run folder (0 at start)

  /// The runner of a protocol name ("MANUAL", "AUTO", "SEQ", "SEARCH", "SIMULATE",
  /// "GENERATE_AUTO", "GENERATE_MANUAL"); not owned, must outlive its registration.
  void register_runner(const QString& protocol, ProtocolRunner* runner);
  ProtocolRunner* runner(const QString& protocol) const;

  /// Starts a protocol: sets it current, empties the failed jobs, sets the print flag of every
  /// process and enables "Kill ".
  void start_protocol(const QString& protocol, bool print_errors);
  /// Queues a command (the engine suite's program, its arguments, step tag, working directory).
  void queue(const QString& program, const QStringList& arguments, const QString& tag, const QString& folder);
  /// True while a command is queued or a process runs.
  bool busy() const;
  /// Starts the pool on whatever is queued.
  void start_processes();
  /// The last step of a job: disables "Kill " unless other jobs still have work.
  void job_done();
  /// Adds a job folder to the failed jobs (once).
  void add_failed_job(const QString& folder);
  KalvenorProcessScheduler& scheduler() { return scheduler_; }
  RunHost& host() { return host_; }

  // ---- run and job folders ----
  /// Creates the next run folder of the protocol's word, makes it the current results path, shows
  /// the terminal and returns its number (and keeps it as the run number); nothing when the folder
  /// cannot be made (an error box says why).
  std::optional<int> init_qxmanual();
  std::optional<int> init_qxauto();
  std::optional<int> init_qxseq();
  std::optional<int> init_qxlute();
  std::optional<int> init_simulation();
  std::optional<int> init_run_folder(const QString& word);
  /// Job folder of job `counter` in run `number` of the current protocol: (path, identifier).
  std::optional<std::pair<QString, QString>> init_current_workdir(int counter, std::optional<int> number);

  // ---- companion files ----
  /// Writes J.bac / J_i.bac when pattern i is Fourier filtered; false (after the critical box)
  /// when the pattern has no background to write.
  bool setup_bac_file(const qx::PcrIO& pcr, const QString& folder, const QString& jobid, int pattern_index,
                      const qx::DiffractionSignal& pattern);
  /// Copies the previous job's .bac files to the new job's names; false when a copy fails.
  bool copy_previous_bac(const qx::PcrIO& pcr, const QString& previous_folder, const QString& previous_jobid,
                         const QString& folder, const QString& jobid);
  /// Asks for the reflection list(s) of a phase and copies them beside the control file; false when
  /// the user cancels or the copy fails.
  bool setup_hkl_file(const QString& phase, const qx::PcrIO& pcr, const QString& folder,
                      const QString& jobid);
  /// Copies the previous job's reflection lists of a phase to this job's names.
  bool copy_previous_hkl(const QString& phase, const qx::PcrIO& pcr, const QString& previous_folder,
                         const QString& previous_jobid, const QString& folder, const QString& jobid);
  /// The converter's control file in the custom form for pattern i of an entry. Throws
  /// std::invalid_argument (with the message to show) for a refused background.
  qx::PcrIO get_custom_pcr(qx::PcrIO pcr, int entry, int pattern_index) const;
  /// Deletes identifier + ".cif" from `folder` unless it is the work directory.
  void clean_cifs(const QStringList& identifiers, const QString& folder) const;

 public slots:
  void started_on_slot(int slot, const QString& tag, const QString& folder);
  void finished_on_slot(int slot, const QString& tag, const QString& folder, int exit_status);
  void error_on_slot(int slot, const QString& tag, const QString& folder);
  void all_finished_slots();
  /// "Kill ": clears the protocol, kills every process, disables the button.
  void kill_processes();

 private:
  QString job_of_folder(const QString& folder) const;
  void search_all_finished();
  void write_run_finished();
  void keep_failure_output(int slot, const QString& folder);

  RunHost& host_;
  KalvenorProcessScheduler& scheduler_;
  bool killing_ = false;  // the processes end because Kill stopped them: no error line for each
  std::map<QString, ProtocolRunner*> runners_;
};

}  // namespace qxgui
