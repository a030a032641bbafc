// Process pool, command queue, engine verdict and watchdog.
#include "qxgui/jobs/scheduler.h"

#include <QDir>
#include <QSaveFile>
#include <QThread>
#include <algorithm>

namespace qxgui {

// ---------------------------------------------------------------------------------------------------
// KalvenorProcess

KalvenorProcess::KalvenorProcess(QStringList texts, QObject* parent)
    : QProcess(parent), error_texts(std::move(texts)), timer_(new QTimer(this)) {
  // Connected here, so a run is judged even when the process is used without a scheduler.
  connect(this, &QProcess::finished, this, &KalvenorProcess::judge_finished_run);
  connect(timer_, &QTimer::timeout, this, &KalvenorProcess::watchdog_tick);
  // The object is reused for many runs, so what the last one left is cleared as the next enters
  // Starting. Until then the ended run's jobs, diagnostics and error lines stay readable.
  connect(this, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
    if (state != QProcess::Starting) return;
    cluster_jobs_.clear();
    diagnostics_.clear();
    error_lines_.clear();
    ended_ = false;
  });
  connect(this, &QProcess::readyReadStandardError, this, [this] {
    if (on_cluster()) read_diagnostics();
  });
}

// Job ids are searched in all the kept text, not just the new bytes, so an id cut in two by a read
// is found once its rest arrives. Ids already found stay in the list even when trimming drops the
// text that named them.
void KalvenorProcess::read_diagnostics() {
  constexpr qsizetype kKept = 1 << 20;  // a chatty launcher cannot fill the memory
  if (!isOpen()) return;
  diagnostics_ += readAllStandardError();
  if (diagnostics_.size() > kKept) diagnostics_ = diagnostics_.right(kKept);
  for (const QString& id : backend->job_ids(diagnostics_)) {
    if (!cluster_jobs_.contains(id)) cluster_jobs_ << id;
  }
}

// Returns before the process is gone; the outcome comes later through judge_finished_run.
void KalvenorProcess::end_run() {
  if (state() == QProcess::NotRunning) return;
  // Lets the verdict tell an ended run from one that finished by itself, as a launcher may exit
  // normally after its job was cancelled.
  ended_ = true;
  if (on_cluster()) {
    // Picks up a job id that has arrived but was not read yet; without it the job would be taken
    // for one still waiting.
    read_diagnostics();
    if (!cluster_jobs_.isEmpty()) {
      backend->cancel(cluster_jobs_);
    } else {
      // No job id yet: the launcher still waits for its job, and withdraws it on a termination
      // request; a launcher that does not go in time is killed.
      terminate();
      QTimer::singleShot(3000, this, [this] {
        if (state() != QProcess::NotRunning) kill();
      });
      return;
    }
  }
  kill();
}

QStringList KalvenorProcess::default_error_texts() {
  return {"Singular Matrix!!",
          " NaN ",
          "Unrecoverable divergence!!",
          "Hole(s) in the Normal Matrix",
          "Strong DIVERGENCE",
          "NOT FOUND",
          "is illegal:",
          "ERROR:",
          "Error reading the PCR",
          "invalid character",
          "not exist",
          "Too many reflections",
          "Catastrophic error!",
          "NaN detected",
          "Error opening a BAC-file"};
}

void KalvenorProcess::start_timer() {
  // Start and finish both zero the counter, so time spent by an earlier run on this process is not
  // charged to the next.
  elapsed_ms = 0;
  timer_->start(watchdog_interval_ms);
}

void KalvenorProcess::stop_timer() { timer_->stop(); }

// Takes the output out of the process buffer: text read by a watchdog tick is not seen again by
// the final verdict.
QString KalvenorProcess::read_new_output() {
  if (!isOpen()) return {};  // nothing started yet, or already closed: no output and no warning
  QString text = QString::fromUtf8(readAllStandardOutput());
  text.remove(QChar::ReplacementCharacter);  // undecodable bytes are dropped
  return text;
}

void KalvenorProcess::note_error_lines(const QString& output) {
  constexpr qsizetype kKept = 4000;  // a few lines: the reason, not the whole output
  for (const QString& raw : output.split('\n')) {
    const QString line = raw.trimmed();
    // The size is tested before adding, and a line brings at most 301 characters with its newline,
    // so the text can reach 4301 but no more.
    if (line.isEmpty() || error_lines_.size() > kKept) continue;
    if (line.startsWith("WARNING:") || holds_error_text(line)) error_lines_ += line.left(300) + '\n';
  }
}

bool KalvenorProcess::holds_error_text(const QString& text) const {
  for (const QString& error : error_texts) {
    if (text.contains(error)) return true;
  }
  return false;
}

void KalvenorProcess::keep_output(const QString& output) {
  if (!print_errors) return;
  // QSaveFile replaces an existing ERROR.txt only on commit, so a failed write leaves the old file
  // as it was.
  QSaveFile file(QDir(workingDirectory()).filePath("ERROR.txt"));
  if (file.open(QIODevice::WriteOnly)) {
    file.write(output.toUtf8());
    file.commit();
  }
}

// Emits exactly one of qxerror and qxsuccess per finished run. The order of tests matters: refusal
// by the cluster first, then exit status and code, and last the text of an otherwise normal run.
void KalvenorProcess::judge_finished_run(int exit_code, QProcess::ExitStatus exit_status) {
  elapsed_ms = 0;
  if (on_cluster()) {
    // The launcher's last words may still be unread, and a refusal is often among the last things
    // to arrive.
    read_diagnostics();
    // A job the cluster refused never ran: a failure however the launcher ended.
    const QString refused = backend->refusal(diagnostics_);
    if (!refused.isEmpty() && !ended_) {
      keep_output("The cluster refused the job: " + refused + "\n\n" + QString::fromUtf8(diagnostics_));
      emit qxerror(exit_code, QProcess::CrashExit);
      return;
    }
    // An ended run counts as killed, whether the launcher died or left on its own.
    if (ended_) exit_status = QProcess::CrashExit;
  }
  if (exit_status == QProcess::CrashExit || exit_code != 0) {
    // Looked at, not taken: the output stays for the failed job's ERROR.txt.
    if (isOpen()) note_error_lines(QString::fromUtf8(peek(bytesAvailable())));
    emit qxerror(exit_code, exit_status);
    return;
  }
  const QString output = read_new_output();
  note_error_lines(output);
  if (holds_error_text(output)) {
    keep_output(output);
    // The program left with code 0, so the crash status is what marks the run as failed.
    emit qxerror(0, QProcess::CrashExit);
    return;
  }
  emit qxsuccess(exit_code, QProcess::NormalExit);
}

// With 15000 ms, the first tick brings the counter to 15000 and the second to 30000, which ends
// the run. The timer keeps ticking between runs: one that starts 10 s into a period meets its
// ticks after 5 s and 20 s.
void KalvenorProcess::watchdog_tick() {
  const QString output = read_new_output();
  note_error_lines(output);
  elapsed_ms += watchdog_interval_ms;
  if (holds_error_text(output) || elapsed_ms >= 2 * watchdog_interval_ms) end_run();
}

// ---------------------------------------------------------------------------------------------------
// ProcessScheduler

ProcessScheduler::ProcessScheduler(const ProcessFactory& factory, int pool_size, QObject* parent)
    : QObject(parent), factory_(factory) {
  build_pool(pool_size);
}

// Replaces the whole pool. The processes must be idle, which set_backend checks before it calls
// this.
void ProcessScheduler::build_pool(int pool_size) {
  for (QProcess* process : processes_) {
    // The old process lives on until the event loop deletes it; still connected, it could report
    // under a slot number that now belongs to a new process.
    process->disconnect(this);
    process->deleteLater();
  }
  processes_.clear();
  error_already_reported_.clear();
  const int count = pool_size > 0 ? pool_size : std::max(1, QThread::idealThreadCount());
  for (int slot = 0; slot < count; ++slot) {
    QProcess* process = factory_ ? factory_() : new QProcess;
    process->setParent(this);
    processes_.push_back(process);
    error_already_reported_.push_back(false);

    // Tag and folder are read from the process at the moment of the signal, so they name the
    // command it is running, not the one it had when connected.
    connect(process, &QProcess::started, this, [this, slot, process] {
      emit process_started(slot, process->objectName(), process->workingDirectory());
    });
    connect(process, &QProcess::errorOccurred, this,
            [this, slot](QProcess::ProcessError error) { report_error(slot, error); });
    // Engine processes report after their verdict; plain processes on their own finish.
    if (auto* engine = qobject_cast<KalvenorProcess*>(process)) {
      // A failed verdict is a failed finish, also for an engine that ended normally with an error
      // code: the engines return 1 after printing their error.
      connect(engine, &KalvenorProcess::qxerror, this,
              [this, slot](int, int) { report_finished(slot, QProcess::CrashExit); });
      connect(engine, &KalvenorProcess::qxsuccess, this,
              [this, slot](int, int status) { report_finished(slot, status); });
    } else {
      connect(process, &QProcess::finished, this,
              [this, slot](int, QProcess::ExitStatus status) { report_finished(slot, status); });
    }
  }
}

ProcessScheduler::~ProcessScheduler() {
  // Children die before the owner is gone: no report may reach a half-destroyed scheduler.
  for (QProcess* process : processes_) {
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      // kill() only requests the end; the wait, at most 3 s per process, lets it finish before the
      // object is deleted.
      process->waitForFinished(3000);
    }
  }
}

void ProcessScheduler::append_command_queue(const QString& program, const QStringList& arguments,
                                            const QString& tag, const QString& workdir) {
  queue_.push_back({program, arguments, tag, workdir});
}

// Takes from the back: with A, B, C appended and two slots, C and B start first and A goes to the
// slot that becomes free first.
bool ProcessScheduler::start_next_process(int slot) {
  if (queue_.empty()) return false;
  Command command = std::move(queue_.back());
  queue_.pop_back();
  QProcess* process = processes_.at(static_cast<size_t>(slot));
  // A mark left by a kill must not swallow the new run's own error.
  error_already_reported_[static_cast<size_t>(slot)] = false;
  process->setWorkingDirectory(command.workdir);
  process->setObjectName(command.tag);
  // Set before the start, because the process asks its backend how to treat diagnostics and the
  // end of the run.
  if (auto* engine = qobject_cast<KalvenorProcess*>(process)) engine->backend = backend_;
  if (backend_) {
    const auto [program, arguments] = backend_->launch(command.program, command.arguments, command.tag,
                                                       QDir(command.workdir).absolutePath());
    process->start(program, arguments);
  } else {
    process->start(command.program, command.arguments);
  }
  return true;
}

// The refusal protects running processes from being deleted and keeps queued commands on the
// backend they were meant for.
bool ProcessScheduler::set_backend(std::shared_ptr<const ExecutionBackend> backend, int pool_size) {
  if (!queue_.empty() || any_running()) return false;
  backend_ = std::move(backend);
  const int count = pool_size > 0 ? pool_size : std::max(1, QThread::idealThreadCount());
  // An unchanged size keeps the processes; they receive the new backend with their next command.
  // The parameter hides the method of the same name, hence this->.
  if (count != this->pool_size()) build_pool(count);
  return true;
}

void ProcessScheduler::end_process(int slot) { processes_[static_cast<size_t>(slot)]->kill(); }

void ProcessScheduler::start_all_processes() {
  for (int slot = 0; slot < pool_size(); ++slot) {
    // A busy slot keeps its run; starting over it would lose the command.
    if (processes_[static_cast<size_t>(slot)]->state() != QProcess::NotRunning) continue;
    if (!start_next_process(slot)) break;
  }
}

void ProcessScheduler::kill_all_processes() {
  // Emptied first, so that a finish report arriving later finds no command to start.
  queue_.clear();
  ++kill_generation_;
  for (int slot = 0; slot < pool_size(); ++slot) {
    QProcess* process = processes_[static_cast<size_t>(slot)];
    emit process_error(slot, process->objectName(), process->workingDirectory());
    // Idle slots are not marked, as no dying process will follow there to use up the mark.
    if (process->state() != QProcess::NotRunning) error_already_reported_[static_cast<size_t>(slot)] = true;
    // Silences only what is emitted during the call. The later finish gets through, so
    // process_finished and all_finished still follow a kill.
    const bool was_blocked = process->blockSignals(true);
    end_process(slot);
    process->blockSignals(was_blocked);
  }
}

bool ProcessScheduler::any_running() const {
  for (const QProcess* process : processes_) {
    if (process->state() != QProcess::NotRunning) return true;
  }
  return false;
}

void ProcessScheduler::report_finished(int slot, int exit_status) {
  QProcess* process = processes_.at(static_cast<size_t>(slot));
  // Emitted before the next start, which overwrites the tag and folder on the process.
  emit process_finished(slot, process->objectName(), process->workingDirectory(), exit_status);
  // Idle means an empty queue and no running slot: with two slots, the first to find the queue
  // empty stays quiet while the other still works.
  if (!start_next_process(slot) && !any_running()) emit all_finished();
}

void ProcessScheduler::report_error(int slot, QProcess::ProcessError error) {
  // A killed run already reported its error; its dying crash (or late start failure) is not a second one.
  auto already = error_already_reported_[static_cast<size_t>(slot)];
  if (already && (error == QProcess::Crashed || error == QProcess::FailedToStart)) {
    error_already_reported_[static_cast<size_t>(slot)] = false;
    return;
  }
  // An unmarked crash reports an error here and a finish as well, and the finish moves the slot
  // on. Only a failed start has no finish to do so.
  QProcess* process = processes_.at(static_cast<size_t>(slot));
  emit process_error(slot, process->objectName(), process->workingDirectory());
  if (error == QProcess::FailedToStart) {
    // Deferred: the failure may be reported from inside start(), and the next command
    // must not start from within the previous one's start call.
    QMetaObject::invokeMethod(
        this, [this, slot] { move_on_after_failed_start(slot); }, Qt::QueuedConnection);
  }
}

void ProcessScheduler::move_on_after_failed_start(int slot) {
  // The slot may have been given another command while this call waited in the event queue.
  if (processes_.at(static_cast<size_t>(slot))->state() != QProcess::NotRunning) return;
  if (!start_next_process(slot) && !any_running()) emit all_finished();
}

// ---------------------------------------------------------------------------------------------------
// KalvenorProcessScheduler

KalvenorProcessScheduler::KalvenorProcessScheduler(const QStringList& error_texts, int pool_size,
                                                   QObject* parent)
    : KalvenorProcessScheduler(error_texts, pool_size, parent, std::make_shared<int>(15000)) {}

// The base constructor builds the pool, so the factory runs before watchdog_interval_ exists. It
// therefore captures its own copy of the shared pointer, and the parameter is moved into the
// member only afterwards.
KalvenorProcessScheduler::KalvenorProcessScheduler(const QStringList& error_texts, int pool_size,
                                                   QObject* parent, std::shared_ptr<int> watchdog_interval)
    : ProcessScheduler(
          [error_texts, watchdog_interval] {
            auto* process = new KalvenorProcess(error_texts);
            process->watchdog_interval_ms = *watchdog_interval;
            return process;
          },
          pool_size, parent),
      watchdog_interval_(std::move(watchdog_interval)) {}

// Signals are blocked so that nothing is judged or reported during teardown. The base destructor
// then kills the launchers that still run.
KalvenorProcessScheduler::~KalvenorProcessScheduler() {
  // Cluster jobs outlive their launchers: cancel them before the pool goes.
  for (int slot = 0; slot < pool_size(); ++slot) {
    KalvenorProcess* process = engine_process(slot);
    process->disconnect(this);
    process->blockSignals(true);
    if (process->backend && !process->cluster_jobs().isEmpty())
      process->backend->cancel(process->cluster_jobs());
  }
}

void KalvenorProcessScheduler::end_process(int slot) { engine_process(slot)->end_run(); }

// The cast needs no check because the factory above makes nothing but KalvenorProcess objects.
KalvenorProcess* KalvenorProcessScheduler::engine_process(int slot) const {
  return static_cast<KalvenorProcess*>(process(slot));
}

void KalvenorProcessScheduler::kill_all_processes() {
  // Stopped first, so a tick cannot end a run that is already being killed.
  for (int slot = 0; slot < pool_size(); ++slot) engine_process(slot)->stop_timer();
  ProcessScheduler::kill_all_processes();
}

void KalvenorProcessScheduler::set_print_errors(bool flag) {
  for (int slot = 0; slot < pool_size(); ++slot) engine_process(slot)->set_print_errors(flag);
}

void KalvenorProcessScheduler::start_all_timers() {
  for (int slot = 0; slot < pool_size(); ++slot) engine_process(slot)->start_timer();
}

void KalvenorProcessScheduler::stop_all_timers() {
  for (int slot = 0; slot < pool_size(); ++slot) engine_process(slot)->stop_timer();
}

void KalvenorProcessScheduler::set_watchdog_interval(int ms) {
  *watchdog_interval_ = ms;
  // Covers the present pool, while the shared value covers later ones. A timer already ticking
  // keeps its old period until start_timer is called again.
  for (int slot = 0; slot < pool_size(); ++slot) engine_process(slot)->watchdog_interval_ms = ms;
}

}  // namespace qxgui
