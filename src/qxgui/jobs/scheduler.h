// Pool of child processes fed from one command queue, and its engine flavour with verdict and watchdog.
#pragma once

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "qxgui/jobs/execution_backend.h"

namespace qxgui {

/// One engine-suite process: judges a finished run from its exit and its standard output, and can be
/// watched by a periodic timer that kills a run printing an error text or running past two ticks.
class KalvenorProcess : public QProcess {
  Q_OBJECT

 public:
  explicit KalvenorProcess(QStringList error_texts = default_error_texts(), QObject* parent = nullptr);

  /// Texts that mark a failed engine run when found in its standard output.
  static QStringList default_error_texts();

  QStringList error_texts;
  bool print_errors = true;  ///< keep the output of a failed run in "ERROR.txt"
  int elapsed_ms = 0;        ///< watchdog counter
  int watchdog_interval_ms = 15000;

  /// Where the next runs go; null or local: this machine.
  std::shared_ptr<const ExecutionBackend> backend;
  /// Cluster jobs of the current run, as the launcher named them.
  const QStringList& cluster_jobs() const { return cluster_jobs_; }
  /// The launcher's diagnostics of the current run (cluster backends only).
  const QByteArray& diagnostics() const { return diagnostics_; }
  /// The lines of the current run's output that hold an error text or a warning, in order: what
  /// the engine said about a failure ("WARNING: ... Occ = -5 ...", "Singular Matrix!!").
  const QString& error_lines() const { return error_lines_; }
  /// Ends the current run: cancels its cluster jobs, then kills the local process. The run
  /// finishes later with crash status.
  void end_run();

  void set_print_errors(bool flag) { print_errors = flag; }
  void start_timer();
  void stop_timer();
  bool timer_active() const { return timer_->isActive(); }

 signals:
  void qxerror(int exit_code, int exit_status);
  void qxsuccess(int exit_code, int exit_status);

 private slots:
  void judge_finished_run(int exit_code, QProcess::ExitStatus exit_status);
  void watchdog_tick();

 private:
  QString read_new_output();
  bool holds_error_text(const QString& text) const;
  bool on_cluster() const { return backend && backend->name() != "Local"; }
  void read_diagnostics();
  void keep_output(const QString& text);
  void note_error_lines(const QString& output);

  QTimer* timer_;
  QStringList cluster_jobs_;
  QByteArray diagnostics_;
  QString error_lines_;
  bool ended_ = false;  // the current run was ended by Kill or the watchdog
};

/// Runs queued commands (program, arguments, step tag, working directory) on a fixed pool of processes.
/// The queue is taken from the back: the command appended last starts first. Every start, finish and
/// process error is reported with the slot, the step tag and the working directory.
class ProcessScheduler : public QObject {
  Q_OBJECT

 public:
  struct Command {
    QString program;
    QStringList arguments;
    QString tag;
    QString workdir;
  };
  /// Builds one process of the pool; the scheduler takes ownership.
  using ProcessFactory = std::function<QProcess*()>;

  /// pool_size <= 0 means one process per logical processor.
  explicit ProcessScheduler(const ProcessFactory& factory = {}, int pool_size = 0, QObject* parent = nullptr);
  ~ProcessScheduler() override;

  void append_command_queue(const QString& program, const QStringList& arguments, const QString& tag,
                            const QString& workdir);
  /// Starts the newest queued command on the slot; returns whether a command was taken.
  bool start_next_process(int slot);
  /// Hands queued commands to the idle slots 0, 1, 2, ... until the queue is empty or every slot has one.
  void start_all_processes();
  /// Empties the queue and kills every process; each slot reports one process error.
  virtual void kill_all_processes();

  bool any_running() const;
  /// Runs the next commands through `backend` (null: on this machine) on a pool of `pool_size`
  /// processes (<= 0: one per logical processor). Refused (false) while commands run or wait.
  bool set_backend(std::shared_ptr<const ExecutionBackend> backend, int pool_size);
  const ExecutionBackend* backend() const { return backend_.get(); }
  int pool_size() const { return static_cast<int>(processes_.size()); }
  QProcess* process(int slot) const { return processes_.at(static_cast<size_t>(slot)); }
  const std::deque<Command>& command_queue() const { return queue_; }

 signals:
  void process_started(int slot, const QString& tag, const QString& workdir);
  void process_finished(int slot, const QString& tag, const QString& workdir, int exit_status);
  void process_error(int slot, const QString& tag, const QString& workdir);
  void all_finished();

 protected:
  void report_finished(int slot, int exit_status);
  void report_error(int slot, QProcess::ProcessError error);
  /// After a failed start no finish follows: hand the slot the next command, or report idle.
  void move_on_after_failed_start(int slot);
  /// Ends the process of a slot (Kill); engine processes also cancel their cluster jobs.
  virtual void end_process(int slot);
  void build_pool(int count);

  ProcessFactory factory_;
  std::shared_ptr<const ExecutionBackend> backend_;
  std::vector<QProcess*> processes_;
  std::vector<bool> error_already_reported_;  // set by a kill, so the dying process does not report twice
  std::deque<Command> queue_;
  int kill_generation_ = 0;  // counts kills, so a move-on queued before a kill is dropped
};

/// The scheduler whose pool holds engine processes.
class KalvenorProcessScheduler : public ProcessScheduler {
  Q_OBJECT

 public:
  explicit KalvenorProcessScheduler(const QStringList& error_texts = KalvenorProcess::default_error_texts(),
                                    int pool_size = 0, QObject* parent = nullptr);
  ~KalvenorProcessScheduler() override;

  KalvenorProcess* engine_process(int slot) const;
  void kill_all_processes() override;
  void set_print_errors(bool flag);
  void start_all_timers();
  void stop_all_timers();
  /// Watchdog period of every process (15000 ms unless changed, e.g. by tests).
  void set_watchdog_interval(int ms);

 protected:
  void end_process(int slot) override;

 private:
  KalvenorProcessScheduler(const QStringList& error_texts, int pool_size, QObject* parent,
                           std::shared_ptr<int> watchdog_interval);
  // Shared with the process factory, so processes of a rebuilt pool keep the period.
  std::shared_ptr<int> watchdog_interval_;
};

}  // namespace qxgui
