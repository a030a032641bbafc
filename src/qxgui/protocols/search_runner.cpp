/*
 * Drives the phase search through its entries one after another and turns numbered steps into
 * queued converter and engine jobs. init_qx_search checks the inputs and starts the first entry,
 * start_entry resets the per-entry state and begins a scan cycle, and step and crashed carry on
 * from a job's name and step number. The name's prefix tells scans, leave-one-out fits and full
 * refinements apart. s1 holds the candidates still to scan and s2 the detected phases; both
 * outlive a cycle, while fom, removal and scores start afresh with each one. Queuing does not
 * start anything: go must follow.
 */
#include "qxgui/protocols/search_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <exception>
#include <limits>

#include "dravon/errors.h"
#include "dravon/structure.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_jobs.h"
#include "qxgui/protocols/search_view.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

using namespace search_jobs;

SearchRunner::SearchRunner(RunBookkeeping& runs, SearchSources sources)
    : runs_(runs), sources_(std::move(sources)) {}

SearchView* SearchRunner::view() const { return sources_.view ? sources_.view() : nullptr; }

void SearchRunner::report(const QString& text) const { runs_.host().report(text); }

// Asks the host for index 0, 1, 2 and so on until it returns null, and copies each pattern. The
// result depends on entry_, which start_entry must have set.
std::vector<qx::DiffractionSignal> SearchRunner::entry_patterns() const {
  std::vector<qx::DiffractionSignal> patterns;
  for (int i = 0; const qx::DiffractionSignal* p = runs_.host().entry_pattern(entry_, i); ++i)
    patterns.push_back(*p);
  return patterns;
}

SearchRows SearchRunner::rows_of(const QStringList& ids) const {
  SearchRows rows;
  for (const QString& id : ids) rows.append({id, sources_.formula ? sources_.formula(id) : QString()});
  return rows;
}

void SearchRunner::show_tables(bool first) {
  if (SearchView* v = view()) v->setup_window(rows_of(s1), rows_of(s2), first);
}

// ---- start, entries and cycles ----

bool SearchRunner::init_qx_search() {
  const QStringList candidates = sources_.candidates ? sources_.candidates() : QStringList{};
  if (candidates.isEmpty()) {
    runs_.host().show_error(
        "Error",
        "There are no candidate structures in 'Selected Materials': submit the structures to search for "
        "first");
    return false;
  }
  if (runs_.host().checked_job_identifiers().isEmpty()) {
    runs_.host().show_error("Error", "Check the pattern entries to search in the toolbar's grid first");
    return false;
  }
  // Settings and folder are copied once for the run, whereas start_entry asks for the candidate
  // list again at each entry.
  settings_ = sources_.settings ? sources_.settings() : SearchSettings{};
  cif_folder_ = sources_.cif_folder ? sources_.cif_folder() : QString();
  outcomes_.clear();
  runs_.start_protocol("SEARCH", false);
  if (!runs_.init_qxlute()) {
    runs_.current_protocol.clear();
    runs_.host().set_kill_enabled(false);
    return false;
  }
  // Must be set before the first entry starts: the scan cycle queues its jobs through step, which
  // returns at once while this is false.
  running_ = true;
  counter_ = 0;
  // False does not have to mean that the search is over. If entry 0 is aborted, abort_entry has
  // already moved on and, where a later entry could start, called go for it; running_ tells which
  // of the two happened.
  if (!start_entry(0)) return running_;
  go();
  return true;
}

// Returns true when a scan cycle was begun, and the caller must then call go. On false the search
// has already moved to a later entry or finished, so the caller must not go on with this one.
bool SearchRunner::start_entry(int counter) {
  counter_ = counter;
  const auto job = runs_.init_current_workdir(counter, runs_.run_number);
  // Without a work folder the whole search ends, not just this entry.
  if (!job) {
    finish_search();
    return false;
  }
  folder_ = job->first;
  jobid_ = job->second;
  entry_ = sources_.entry_index ? sources_.entry_index(jobid_) : counter;
  SearchOutcome started;
  started.jobid = jobid_;
  started.folder = folder_;
  // Has to be in the list before the candidates are read, because drop and abort_entry write to
  // its last element.
  outcomes_.push_back(started);
  s2.clear();
  cycle_ = 0;
  rwp_list.clear();
  v0.clear();
  vf.clear();
  job_cells.clear();
  detected_cells.clear();
  alternatives.clear();
  runner_ups.clear();
  tries = 0;
  quantification_failed = false;
  if (SearchView* v = view()) v->set_pattern_text(jobid_);
  report("Starting Full-Profile Phase Search Protocol on Pattern " + jobid_ + " \n\n");
  report("Start Time: " + terminal_time() + "\n\n");

  // Candidates whose structure file cannot be read would only fail in the converter, one by one.
  s1.clear();
  const QDir cifs(cif_folder_);
  for (const QString& id : sources_.candidates()) {
    const QString path = cifs.filePath(id + ".cif");
    try {
      if (!QFileInfo(path).isFile())
        throw std::runtime_error("the CIF folder holds no " + (id + ".cif").toStdString());
      (void)dravon::read_cif_structure(path.toStdString());
      // A repeated identifier is scanned once: scores are found by position through s1.indexOf,
      // which would only ever reach the first copy.
      if (!s1.contains(id)) s1 << id;
    } catch (const std::exception& e) {
      drop(id, QString::fromUtf8(e.what()));
    }
  }
  const std::vector<qx::DiffractionSignal> patterns = entry_patterns();
  if (patterns.empty()) {
    abort_entry("no imported patterns belong to the job " + jobid_);
    return false;
  }
  if (s1.isEmpty()) {
    abort_entry("none of the candidate structures can be read");
    return false;
  }
  for (int i = 0; i < static_cast<int>(patterns.size()); ++i) {
    const CustomForm form = runs_.host().search_custom_form(i);
    // Every pattern is checked before anything is queued, so a missing background ends the entry
    // here and not candidate by candidate in scan_setup.
    if (form.form == qx::BackgroundType::FOURIER && patterns[i].background.empty()) {
      runs_.host().show_error(
          "Error", "Cannot setup .bac file for job " + jobid_ +
                       ", make sure a background is generated using the 'Automatic Background' option");
      abort_entry("Cannot setup .bac file for job " + jobid_);
      return false;
    }
  }
  start_search_cycle(folder_);
  return true;
}

void SearchRunner::start_search_cycle(const QString& folder) {
  // fom runs parallel to s1. NaN means not scored yet and 0 means dropped; choose_new_phase
  // accepts neither.
  fom.assign(static_cast<size_t>(s1.size()), kNaN);
  removal.clear();
  scores.clear();
  baseline.reset();
  best_fom = 0.0;
  best_pos = 0;
  if (s1.isEmpty()) {
    // Nothing is left to scan: refine what was found, or give up on this entry.
    if (s2.isEmpty()) return abort_entry(why_nothing_fits());
    return start_final(folder);
  }
  show_tables(true);
  report(QString("Scan cycle %1 on %2: %3 candidates, detected so far: %4\n")
             .arg(++cycle_)
             .arg(jobid_)
             .arg(s1.size())
             .arg(s2.isEmpty() ? QString("none") : s2.join(", ")));
  // The detected phases alone, refined as the candidates are, are what each candidate must beat.
  // Queued first, it starts after the candidates; it is as short as the shortest of them.
  if (!s2.isEmpty()) step(0, folder, kBaseline);
  // Counts down because jobs queued last start first, so the candidates run in the order of s1.
  for (qsizetype i = s1.size() - 1; i >= 0; --i) step(0, folder, kPhase + s1[i]);
}

void SearchRunner::start_final(const QString& folder) {
  show_tables(false);
  quantification_failed = false;
  if (s2.isEmpty()) return abort_entry(why_nothing_fits());
  // The job is named after the entry and so carries no scan or leave-one-out prefix: phases_of_job
  // gives it all of s2, and it counts as a full quantification.
  step(7, folder, jobid_);
}

void SearchRunner::go() {
  // choose_new_phase calls this even when its new cycle has just ended the search; finish_search
  // has then cleared both conditions and nothing is started.
  if (!running_ || runs_.current_protocol != "SEARCH") return;
  auto& scheduler = runs_.scheduler();
  if (scheduler.command_queue().empty() && !scheduler.any_running()) {
    runs_.all_finished_slots();  // every job of the cycle stopped before reaching the engine
    return;
  }
  scheduler.start_all_timers();
  runs_.start_processes();
}

void SearchRunner::next_entry() {
  if (counter_ + 1 < runs_.host().checked_job_identifiers().size()) {
    if (start_entry(counter_ + 1)) go();
    return;
  }
  finish_search();
}

void SearchRunner::finish_search() {
  running_ = false;
  runs_.scheduler().stop_all_timers();
  runs_.current_protocol.clear();
  runs_.host().set_kill_enabled(false);
  if (sources_.search_finished) sources_.search_finished();
}

// Moves on by itself through next_entry, so calls nest when entries fail in a row: with 0 and 1
// failing, entry 2 is started from inside both, and the outer start_entry calls then return false.
void SearchRunner::abort_entry(const QString& message) {
  report("ERROR    ----> " + message + "\n");
  if (SearchView* v = view()) v->show_message(message);
  if (!outcomes_.empty()) {
    outcomes_.back().aborted = true;
    outcomes_.back().message = message;
    outcomes_.back().detected = s2;
  }
  next_entry();
}

void SearchRunner::drop(const QString& x, const QString& reason) {
  // The baseline job reaches this as "_detected_only", the rest of its name after the scan prefix.
  // It is no candidate, so it must not enter removal or the dropped list; baseline stays empty and
  // test_candidate leaves the decision to the quantification.
  if (kPhase + x == kBaseline) {
    report("The fit of the detected phases alone failed (" + reason +
           "): no candidate can be tested against it in this cycle\n");
    return;
  }
  // The candidate stays in s1 until choose_new_phase takes it out, which keeps the positions in s1
  // and fom matched while other jobs of the cycle still report.
  if (!removal.contains(x)) removal << x;
  const qsizetype q = s1.indexOf(x);
  if (q >= 0) fom[static_cast<size_t>(q)] = 0.0;
  report("Candidate " + x + " left out: " + reason + "\n");
  if (!outcomes_.empty()) outcomes_.back().dropped << x + ": " + reason;
  if (q >= 0) paint_candidate(x);
}

bool SearchRunner::is_full_quantification(const QString& file) const { return !file.startsWith(kWithout); }

QStringList SearchRunner::phases_of_job(const QString& file) const {
  if (!file.startsWith(kWithout)) return s2;
  QStringList phases = s2;
  // With A, B and C detected, "_quantification_phases_without_B" gives A and C.
  phases.removeAll(file.mid(static_cast<int>(qstrlen(kWithout))));
  return phases;
}

// ---- the step function ----

void SearchRunner::step(int step, const QString& folder, const QString& file) {
  // Jobs that report after the search has ended are ignored.
  if (!running_) return;
  const bool scan = file.startsWith(kPhase);
  const QString x = scan ? file.mid(static_cast<int>(qstrlen(kPhase))) : QString();
  switch (step) {
    case 0:
      // With A detected, "_phase_B" is converted with A and B, the baseline with A alone.
      return prepare_converter(folder, file, file == kBaseline ? s2 : QStringList(s2) << x, 0);
    case 1:
      scan_setup(folder, file, x);
      return;
    case 2:
    case 3:
      return refine_by_fractions(folder, file, step, true);
    case 4:
      return figure_of_merit(folder, file);
    case 5:
      return paint_candidate(x);
    case 6:
      return choose_new_phase(folder);
    case 7:
      return prepare_converter(folder, file, phases_of_job(file), 7);
    case 8:
      quantification_setup(folder, file);
      return;
    case 9:
    case 10:
      return refine_by_fractions(folder, file, step, false);
    case 11:
      return redo_last_step(folder, file);
    case 12:
      return evaluate_quantification(folder);
    case 13:
      return final_results(folder, file);
    default:
      return;
  }
}

void SearchRunner::crashed(int step, const QString& folder, const QString& file) {
  (void)folder;
  if (!running_) return;
  if (step >= 0 && step <= 3 && file.startsWith(kPhase)) {
    const QString x = file.mid(static_cast<int>(qstrlen(kPhase)));
    drop(x, step == 0 ? "the converter refused its structure"
                      : QString("its refinement failed at step %1").arg(step));
  } else if (step == 10 && restore_step_before(folder, file)) {
    report("The refinement of " + file + " failed at its last step: the step before it is kept\n");
  } else if (step >= 7 && step <= 10) {
    report("The refinement of " + file + " failed at step " + QString::number(step) + "\n");
    // A refinement with one phase left out only tells whether that phase is needed.
    if (is_full_quantification(file)) quantification_failed = true;
  }
}

void SearchRunner::prepare_converter(const QString& folder, const QString& file, const QStringList& phases,
                                     int step) {
  try {
    qx::PcrIO pcr(folder.toStdString(), file.toStdString());
    pcr.prepare_buf(std_ids(phases), cif_folder_.toStdString());
    pcr.prepare_mvk(entry_patterns());
  } catch (const std::exception& e) {
    const QString why = "the converter inputs cannot be written: " + QString::fromUtf8(e.what());
    // A scan failure costs one candidate or the baseline; a failed full quantification sets the
    // flag for the whole job, and a failed leave-one-out fit is only reported.
    if (step == 0) return drop(file.mid(static_cast<int>(qstrlen(kPhase))), why);
    if (is_full_quantification(file)) quantification_failed = true;
    report("ERROR    ----> " + why + "\n");
    return;
  }
  runs_.queue(sources_.converter, {"-file", file + ".mvk", "-f_stop"}, tag(file, step), folder);
}

void SearchRunner::queue_engine(const QString& folder, const QString& file, int step, const qx::PcrIO& pcr) {
  QStringList arguments{file + ".pcr"};
  // An unset flag counts as a single pattern. Data files are then passed as arguments, relative to
  // the job folder; a multipattern job gets only its control file.
  if (!pcr.multipattern.value_or(false)) {
    for (const auto& p : entry_patterns())
      arguments << QDir(folder).relativeFilePath(
          QFileInfo(QString::fromStdString(p.filename)).absoluteFilePath());
  }
  runs_.queue(sources_.engine, arguments, tag(file, step), folder);
}

}  // namespace qxgui
