// Run and job folders, and the scheduler's reports: terminal lines, step dispatch, closing work, Kill.
#include "qxgui/protocols/run_bookkeeping.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

#include "qxgui/jobs/backend_check.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/protocol_runner.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

// Creates the numbered run folders with their job folders, and turns the scheduler's signals into
// terminal lines and calls to the current protocol's runner. A run needs its folder first, then
// start_protocol, then the queued commands, then start_processes. Each normal finish leads to the
// runner's next step; when all processes are idle, the run is summed up and the runner does its
// closing work, or the phase search moves to its next stage. current_protocol ties this together:
// it selects the runner and the folder word, and while it is empty finish reports are ignored.
void RunHost::show_error(const QString& title, const QString& text) {
  critical(dialog_parent(), title, text);
}
namespace {

constexpr const char* kSearch = "SEARCH";

/// Phase-search step tags are file identifier + "___" + step.
struct SearchTag {
  QString file;
  int step = 0;
};

// Splits at the last separator, so a file identifier may itself contain "___": "a___b___3" gives
// file "a___b" and step 3. A tag without a separator is kept whole as the file and also read as
// the step, which is 0 if it is not a number.
SearchTag split_search_tag(const QString& tag) {
  const int at = static_cast<int>(tag.lastIndexOf("___"));
  if (at < 0) return {tag, tag.toInt()};
  return {tag.left(at), tag.mid(at + 3).toInt()};
}

// Step and folder are filled in by one final arg call, so a percent sign followed by a digit in a
// folder name is not taken for a placeholder.
QString report_line(const char* head, int slot, const QString& step, const QString& folder) {
  return QString("%1 ----> Process# %2:    Step#: %3    Directory: %4")
      .arg(QString::fromLatin1(head))
      .arg(slot)
      .arg(step, folder);
}

}  // namespace

// A protocol without run folders gives an empty word, which init_current_workdir treats as an
// error.
QString run_folder_word(const QString& protocol) {
  if (protocol == "MANUAL") return "MANUAL";
  if (protocol == "AUTO") return "QXAUTO";
  if (protocol == "SEQ") return "QXSEQ";
  if (protocol == kSearch) return "QXSEARCH";
  if (protocol == "SIMULATE") return "SIMULATE";
  return {};
}

// Returns one more than the highest number in use and does not fill gaps: with MANUAL000 and
// MANUAL002 present the result is 3, and with no match it is 0. The pattern is anchored at both
// ends, so a folder such as MANUAL001_old is not counted.
int next_run_number(const QString& work_directory, const QString& word) {
  // Numbers are compared as numbers, so MANUAL1000 follows MANUAL999.
  const QRegularExpression run_folder("^" + QRegularExpression::escape(word) + "(\\d+)$");
  int next = 0;
  for (const QString& name : QDir(work_directory).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const auto match = run_folder.match(name);
    if (match.hasMatch()) next = std::max(next, match.captured(1).toInt() + 1);
  }
  return next;
}

// Pads to at least three digits: 7 gives MANUAL007, while 1000 stays MANUAL1000.
QString run_folder_name(const QString& word, int number) {
  return word + QString("%1").arg(number, 3, 10, QChar('0'));
}

QString terminal_time() { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss"); }

RunBookkeeping::RunBookkeeping(RunHost& host, KalvenorProcessScheduler& scheduler, QObject* parent)
    : QObject(parent), host_(host), scheduler_(scheduler) {
  connect(&scheduler_, &ProcessScheduler::process_started, this, &RunBookkeeping::started_on_slot);
  connect(&scheduler_, &ProcessScheduler::process_finished, this, &RunBookkeeping::finished_on_slot);
  connect(&scheduler_, &ProcessScheduler::process_error, this, &RunBookkeeping::error_on_slot);
  connect(&scheduler_, &ProcessScheduler::all_finished, this, &RunBookkeeping::all_finished_slots);
}

// Registering a protocol again replaces its runner. Only the pointer is stored, so the runner must
// stay alive as long as reports can reach it.
void RunBookkeeping::register_runner(const QString& protocol, ProtocolRunner* runner) {
  runners_[protocol] = runner;
}

ProtocolRunner* RunBookkeeping::runner(const QString& protocol) const {
  const auto it = runners_.find(protocol);
  return it == runners_.end() ? nullptr : it->second;
}

// Must come before the job folders are made and the commands are started, because both folder
// names and finish reports depend on current_protocol. It also forgets the failures of the last
// run and ends the silence that Kill puts on error reports.
void RunBookkeeping::start_protocol(const QString& protocol, bool print_errors) {
  current_protocol = protocol;
  killing_ = false;
  failed_jobs.clear();
  scheduler_.set_print_errors(print_errors);
  host_.set_kill_enabled(true);
}

void RunBookkeeping::queue(const QString& program, const QStringList& arguments, const QString& tag,
                           const QString& folder) {
  scheduler_.append_command_queue(program, arguments, tag, folder);
}

bool RunBookkeeping::busy() const { return !scheduler_.command_queue().empty() || scheduler_.any_running(); }

// Does nothing while a process is running, so a repeated call does not start the pool a second
// time.
void RunBookkeeping::start_processes() {
  if (!scheduler_.any_running()) scheduler_.start_all_processes();
}

void RunBookkeeping::job_done() {
  // Kill stays available while other jobs of the run still have work.
  if (scheduler_.command_queue().empty() && !scheduler_.any_running()) host_.set_kill_enabled(false);
}

// Each folder is kept once, so a job that is reported as failed twice appears once in the final
// message.
void RunBookkeeping::add_failed_job(const QString& folder) {
  if (!failed_jobs.contains(folder)) failed_jobs << folder;
}

// ---- run and job folders ----

std::optional<int> RunBookkeeping::init_run_folder(const QString& word) {
  // Nothing is made when the jobs could not run: the user fixes the backend and starts again.
  if (!backend_ready(*this)) return std::nullopt;
  const QDir work(host_.work_directory());
  const int number = next_run_number(work.path(), word);
  const QString name = run_folder_name(word, number);
  // next_run_number looks at directories only, so a plain file that already has the new name is
  // found here, when mkpath fails.
  if (!work.mkpath(name)) {
    const QFileInfo in_the_way(work.filePath(name));
    const QString why = in_the_way.exists() && !in_the_way.isDir() ? ": a file of that name is in the way"
                        : !QFileInfo(work.path()).isWritable()     ? ": the work directory is not writable"
                                                                   : QString();
    host_.show_error("Error", "Cannot create the run folder " + work.filePath(name) + why);
    return std::nullopt;
  }
  // The run number and results path change only once the folder exists; after a failure they still
  // describe the previous run.
  run_number = number;
  host_.set_results_path(work.filePath(name));
  host_.show_terminal();
  return number;
}

std::optional<int> RunBookkeeping::init_qxmanual() { return init_run_folder("MANUAL"); }
std::optional<int> RunBookkeeping::init_qxauto() { return init_run_folder("QXAUTO"); }
std::optional<int> RunBookkeeping::init_qxseq() { return init_run_folder("QXSEQ"); }
std::optional<int> RunBookkeeping::init_qxlute() { return init_run_folder("QXSEARCH"); }
std::optional<int> RunBookkeeping::init_simulation() { return init_run_folder("SIMULATE"); }

// Makes the folder of the job at position counter, for example MANUAL004/jobid under the work
// directory, and returns it with the job identifier. An existing folder is accepted, which lets a
// continued run use its job folders again.
std::optional<std::pair<QString, QString>> RunBookkeeping::init_current_workdir(int counter,
                                                                                std::optional<int> number) {
  const QString word = run_folder_word(current_protocol);
  if (!number || word.isEmpty()) {
    host_.show_error("Error",
                     "The protocol " + current_protocol + " was not initialised: there is no run folder");
    return std::nullopt;
  }
  const QString jobid = host_.job_identifier(current_protocol, counter);
  const QDir work(host_.work_directory());
  const QString folder = work.filePath(run_folder_name(word, *number) + "/" + jobid);
  // An empty identifier is refused, since the path would then be the run folder itself.
  if (jobid.isEmpty() || !QDir().mkpath(folder)) {
    host_.show_error("Error", "Cannot create the job folder " + folder);
    return std::nullopt;
  }
  return std::make_pair(folder, jobid);
}

// ---- reports ----

void RunBookkeeping::started_on_slot(int slot, const QString& tag, const QString& folder) {
  // A search tag also carries the file identifier, so only its step part is shown; other protocols
  // use the bare step number as the tag.
  const QString step = current_protocol == kSearch ? QString::number(split_search_tag(tag).step) : tag;
  host_.report(report_line("RUNNING ", slot, step, folder) + "\n");
}

void RunBookkeeping::error_on_slot(int slot, const QString& tag, const QString& folder) {
  if (killing_) return;  // Kill reports every slot as ended; one line says so instead
  host_.report(report_line("PROC ERR", slot, tag, folder) + "\n");
  // A program that cannot start never finishes: its job is failed here, or it would be lost.
  const QProcess* process = scheduler_.process(slot);
  // Only a failed start is handled from here on. Other errors are left to the finish report, and
  // the phase search keeps no failed jobs in this class.
  if (current_protocol.isEmpty() || current_protocol == kSearch ||
      process->error() != QProcess::FailedToStart)
    return;
  add_failed_job(folder);
  QSaveFile out(QDir(folder).filePath("ERROR.txt"));
  if (QFileInfo(folder).isDir() && out.open(QIODevice::WriteOnly)) {
    out.write(
        ("The program " + process->program() + " could not be started: " + process->errorString() + "\n")
            .toUtf8());
    out.commit();
  }
}

QString RunBookkeeping::job_of_folder(const QString& folder) const {
  for (const QString& name :
       QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    if (name.contains(".pcr")) return QString(name).remove(".pcr");
  }
  return {};
}

// A normal finish calls the runner with the step after the one in the tag: "0" leads to step 1,
// and "x___2" in a search leads to step 3 for file x. A nonzero status stops the job's chain. The
// search runner is told of the crash and decides how to go on, while for other protocols the
// folder is recorded as failed.
void RunBookkeeping::finished_on_slot(int slot, const QString& tag, const QString& folder, int exit_status) {
  // Kill clears the protocol before it ends the processes, so their finish reports stop here and
  // start no further step.
  if (current_protocol.isEmpty()) return;
  const bool crashed = exit_status != 0;
  ProtocolRunner* handler = runner(current_protocol);
  if (current_protocol == kSearch) {
    const SearchTag search = split_search_tag(tag);
    const QString step = QString::number(search.step);
    if (crashed) {
      host_.report(report_line("QX ERROR", slot, step, folder) + "    File: " + search.file + "\n");
      if (const KalvenorProcess* process = scheduler_.engine_process(slot);
          process && !process->error_lines().isEmpty())
        host_.report("The engine said:\n" + process->error_lines());
      if (handler) handler->crashed(search.step, folder, search.file);
      return;
    }
    host_.report(report_line("FINISHED", slot, step, folder) + "\n");
    if (handler) handler->step(search.step + 1, folder, search.file);
    return;
  }
  if (crashed) {
    host_.report(report_line("QX ERROR", slot, tag, folder) + "\n");
    add_failed_job(folder);
    keep_failure_output(slot, folder);
    return;
  }
  host_.report(report_line("FINISHED", slot, tag, folder) + "\n");
  if (handler) handler->step(tag.toInt() + 1, folder, job_of_folder(folder));
}

void RunBookkeeping::keep_failure_output(int slot, const QString& folder) {
  // The verdict keeps the output of a run that printed an error text; a run that crashed or ended
  // with an error code is kept here, so every failed job has its ERROR.txt.
  auto* process = scheduler_.engine_process(slot);
  const QString file = QDir(folder).filePath("ERROR.txt");
  // An ERROR.txt that is already there is left alone, so output saved earlier is not replaced by
  // the shorter remainder still in the process.
  if (!process || !process->print_errors || QFileInfo::exists(file) || !QFileInfo(folder).isDir()) return;
  QString text;
  if (process->isOpen()) text = QString::fromUtf8(process->readAllStandardOutput());
  text += QString::fromUtf8(process->diagnostics());
  if (process->isOpen()) text += QString::fromUtf8(process->readAllStandardError());
  // exitCode is meaningful only after a normal exit, so a crash gets its own wording.
  if (process->exitStatus() == QProcess::CrashExit) {
    text += "\nThe program " + process->program() + " crashed or was killed\n";
  } else {
    text += "\nThe program " + process->program() + " ended with exit code " +
            QString::number(process->exitCode()) + "\n";
  }
  QSaveFile out(file);
  if (out.open(QIODevice::WriteOnly)) {
    out.write(text.toUtf8());
    out.commit();
  }
}

// Picks one line to show for a failed job. The order of lines decides, not the order of marks: the
// first line with any mark wins. If none matches, the first line that is not blank is used. The
// line is trimmed and cut to 200 characters, and the result is empty when ERROR.txt cannot be
// opened.
QString first_error_of_job(const QString& folder) {
  QFile file(QDir(folder).filePath("ERROR.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  // At most 1 MiB (1 << 20 bytes) is read, which bounds the work on a very long engine output.
  const QStringList lines = QString::fromUtf8(file.read(1 << 20)).split('\n');
  static const char* const kMarks[] = {"error", "singular",  "divergence", "not found", "illegal",
                                       "nan",   "could not", "crashed",    "exit code"};
  for (const QString& line : lines) {
    for (const char* mark : kMarks) {
      if (line.contains(QLatin1String(mark), Qt::CaseInsensitive)) return line.trimmed().left(200);
    }
  }
  for (const QString& line : lines) {
    if (!line.trimmed().isEmpty()) return line.trimmed().left(200);
  }
  return {};
}

void RunBookkeeping::write_run_finished() {
  host_.report("\n" + QString(kRunFinished) + "\n\n");
  if (!failed_jobs.isEmpty()) {
    // Each failed job gives its folder and, if one is found, an indented line with the reason.
    QStringList lines;
    for (const QString& job : failed_jobs) {
      lines << "   -" + job;
      if (const QString why = first_error_of_job(job); !why.isEmpty()) lines << "      " + why;
    }
    host_.show_error("Error", "The following jobs failed:\n" + lines.join("\n") +
                                  "\n\n Each job folder holds the whole output in ERROR.txt");
    for (const QString& job : failed_jobs) host_.report("ERROR    ----> Directory: " + job + "\n");
  }
  host_.report("\nEnd Time: " + terminal_time() + "\n");
  host_.prompt();
}

void RunBookkeeping::all_finished_slots() {
  // A copy is taken because current_protocol is cleared below, before the last comparison of names
  // is over and the closing work runs.
  const QString protocol = current_protocol;
  if (protocol == kSearch) {
    search_all_finished();
    return;
  }
  write_run_finished();
  host_.set_kill_enabled(false);
  ProtocolRunner* handler = runner(protocol);
  // Clearing comes before closing_work, so a protocol started from there would not be wiped
  // afterwards. SIMULATE keeps its name set.
  if (protocol != "SIMULATE") current_protocol.clear();
  if (handler) handler->closing_work();
}

// Finds the stage of the search from the names in the job folder, not from a stored state. The
// runner is then called with step 6 after the scan, 12 after the quantification and 13 at the end;
// these numbers are fixed here and must agree with the runner's.
void RunBookkeeping::search_all_finished() {
  ProtocolRunner* handler = runner(kSearch);
  const QDir results(host_.results_path());
  const QStringList checked = host_.checked_job_identifiers();
  QString jobid;
  // Goes backwards through the checked identifiers and takes the last one that already has a
  // folder. If none has, the name list stays empty and the final branch is taken.
  for (auto it = checked.crbegin(); it != checked.crend(); ++it) {
    if (QFileInfo(results.filePath(*it)).isDir()) {
      jobid = *it;
      break;
    }
  }
  const QDir job(results.filePath(jobid));
  const QStringList names =
      jobid.isEmpty() ? QStringList{} : job.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  auto any_holds = [&](const char* part) {
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.contains(part); });
  };
  // The order of the tests matters: while any "_phase_" name is present, the scan branch wins.
  // "_quantification_phases" does not match it, because an "s" follows "_phase" there.
  if (any_holds("_phase_")) {
    host_.report("\n" + QString(kScanFinished) + "\n\n");
    // The fixed text "_quantification_phases" is passed as the identifier here, where the later
    // stages pass the job identifier.
    if (handler) handler->step(6, job.path(), "_quantification_phases");
  } else if (any_holds("_quantification_phases")) {
    host_.report("\n" + QString(kQuantificationFinished) + "\n\n");
    if (handler) handler->step(12, job.path(), jobid);
  } else {
    host_.report("\n" + QString(kSearchFinished) + "\n\n");
    scheduler_.stop_all_timers();
    if (handler) handler->step(13, job.path(), jobid);
    host_.report("\nEnd Time: " + terminal_time() + "\n");
    host_.prompt();
  }
}

// Running and queued jobs are counted before the kill, as the numbers for the message would be
// lost afterwards. Run and job folders stay on disk.
void RunBookkeeping::kill_processes() {
  const QString protocol = current_protocol;
  int running = 0;
  for (int slot = 0; slot < scheduler_.pool_size(); ++slot) {
    if (scheduler_.process(slot)->state() != QProcess::NotRunning) ++running;
  }
  const auto queued = static_cast<int>(scheduler_.command_queue().size());
  // Both assignments must precede kill_all_processes: the empty protocol makes finished_on_slot
  // ignore the ended processes, and killing_ keeps error_on_slot from printing a line for each
  // slot. killing_ stays set until the next start_protocol.
  current_protocol.clear();
  killing_ = true;
  scheduler_.kill_all_processes();
  host_.set_kill_enabled(false);
  host_.report("\nCANCELLED ----> " + (protocol.isEmpty() ? QString("the run") : protocol) +
               " was stopped by Kill: " + QString::number(running) +
               (running == 1 ? " running job" : " running jobs") + " ended, " + QString::number(queued) +
               (queued == 1 ? " queued job" : " queued jobs") + " dropped\n");
  host_.prompt();
}

}  // namespace qxgui
