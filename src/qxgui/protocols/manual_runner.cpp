// Manual refinement runs.
#include "qxgui/protocols/manual_runner.h"

#include <QDir>
#include <QFileInfo>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/jobs/backend_check.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

// Runs a manual refinement as one engine job per entry of the editor. A start checks the engine,
// picks or creates the MANUAL run folder, writes each entry's control file into its job folder and
// queues the engine there as step 0. When the engine finishes, the bookkeeping calls step 1, which
// collects the results and puts the refined control file back into the editor, so the next run
// continues from it. The editor's control files and the bookkeeping's list of failed jobs are the
// state carried from one run to the next.
ManualRunner::ManualRunner(RunBookkeeping& runs, ManualParams& editor, ManualRunHooks hooks)
    : runs_(runs), editor_(editor), hooks_(std::move(hooks)) {}

// For folder /w/MANUAL001/job and file /w/scan.xy the result is ../../scan.xy. An empty name is
// returned as it is, because making it absolute would turn it into a directory path.
QString ManualRunner::relative_to(const QString& folder, const QString& file) {
  if (file.isEmpty()) return file;
  return QDir(folder).relativeFilePath(QFileInfo(file).absoluteFilePath());
}

// Reuse needs three things at once: a results path, the word MANUAL in it, and no failed job left
// from the last run. The answer has to be taken before start clears failed_jobs.
bool ManualRunner::needs_new_folder() const {
  const QString path = runs_.host().results_path();
  return path.isEmpty() || !path.contains("MANUAL") || !runs_.failed_jobs.isEmpty();
}

void ManualRunner::init_manual_rietveld() { start(needs_new_folder()); }

void ManualRunner::init_manual_rietveld_new() { start(true); }

// The file must exist and be executable; otherwise the user is told which path was tried and no
// folder is made.
bool ManualRunner::engine_usable() {
  const QString engine = hooks_.engine ? hooks_.engine() : QString();
  const QFileInfo info(engine);
  if (!engine.isEmpty() && info.isFile() && info.isExecutable()) return true;
  critical(runs_.host().dialog_parent(), "Critical",
           "The refinement engine cannot be run: " + (engine.isEmpty() ? QString("no path is set") : engine) +
               "\nCheck that the engine suite is installed beside the application.");
  return false;
}

void ManualRunner::start(bool new_folder) {
  if (!engine_usable()) return;
  if (new_folder) {
    if (hooks_.set_tab_shown) hooks_.set_tab_shown("Results", false);
    runs_.failed_jobs.clear();
    if (!runs_.init_qxmanual()) return;
  } else {
    // init_qxmanual checks the backend itself before it makes a folder; a run that reuses its
    // folder skips that call, so the check is made here.
    if (!backend_ready(runs_)) return;
    runs_.failed_jobs.clear();
  }
  // The protocol has to be set before the loop, because init_current_workdir derives the run
  // folder's name from it.
  runs_.start_protocol("MANUAL", true);
  if (hooks_.before_start) hooks_.before_start();

  for (int counter = 0; counter < editor_.pattern_combo->count(); ++counter) {
    const auto job = runs_.init_current_workdir(counter, runs_.run_number);
    if (!job) return;
    const auto& [folder, jobid] = *job;
    if (!prepare_job(folder, jobid, new_folder)) return;
    step(0, folder, jobid);
  }
  runs_.host().report("Starting Manual Refinement\n\n");
  runs_.host().report("Start Time: " + terminal_time() + "\n\n");
  runs_.start_processes();
}

// Writes the editor's control file into the job folder, with data and resolution file names made
// relative to that folder. The changes are made on the editor's own object, not on a copy. Returns
// false, after a message, when no control file is loaded or writing throws.
bool ManualRunner::prepare_job(const QString& folder, const QString& jobid, bool new_folder) {
  const auto found = editor_.pattern_pcrs.find(jobid);
  if (found == editor_.pattern_pcrs.end()) {
    critical(runs_.host().dialog_parent(), "Critical", "No control file is loaded for " + jobid);
    return false;
  }
  qx::PcrIO& pcr = found->second;
  const std::vector<const qx::DiffractionSignal*> patterns =
      hooks_.entry_patterns ? hooks_.entry_patterns(jobid) : std::vector<const qx::DiffractionSignal*>{};
  const bool multi = pcr.multipattern.value_or(false);
  try {
    const std::vector<std::string> ids = pcr.read_ids();
    for (size_t i = 0; i < patterns.size(); ++i) {
      // A pattern index is passed only for a multipattern file; a single-pattern file is edited
      // with nullopt.
      const qx::PattIndex patt = multi ? qx::PattIndex(static_cast<int>(i)) : std::nullopt;
      const auto* pattern = patterns[i];
      // Only a multipattern file gets its data file names written in; for a single pattern, step
      // passes the data file on the engine's command line instead.
      if (multi)
        pcr.replace_names(relative_to(folder, QString::fromStdString(pattern->filename)).toStdString(), patt);
      if (!pattern->irf.empty())
        pcr.replace_irf(relative_to(folder, QString::fromStdString(pattern->irf)).toStdString(), patt);
      if (new_folder)
        for (const std::string& id : ids) pcr.edit_flags_phase(id, "irf", 0, patt);
    }
    pcr.write_pcr_custom(QDir(folder).filePath(jobid + ".pcr").toStdString());
  } catch (const std::exception& error) {
    critical(runs_.host().dialog_parent(), "Critical",
             "Cannot write the control file of job " + jobid + ": " + QString::fromLocal8Bit(error.what()));
    return false;
  }
  // Background files are set up only for a new folder; a continued run works with what the job
  // folder already holds.
  if (new_folder) {
    for (size_t i = 0; i < patterns.size(); ++i)
      if (!runs_.setup_bac_file(pcr, folder, jobid, static_cast<int>(i), *patterns[i])) return false;
  }
  return true;
}

void ManualRunner::step(int step, const QString& folder, const QString& identifier) {
  if (step == 0) {
    // The file just written to the job folder is read back to learn whether it is multipattern,
    // since that decides the command line. A file that cannot be read counts as single-pattern.
    qx::PcrIO written(folder.toStdString(), identifier.toStdString());
    bool multi = false;
    try {
      multi = written.read_custom_pcr() && written.multipattern.value_or(false);
    } catch (const std::exception&) {
      multi = false;
    }
    QStringList arguments{identifier + ".pcr"};
    if (!multi && hooks_.entry_patterns) {
      QStringList paths;
      for (const auto* pattern : hooks_.entry_patterns(identifier))
        paths << relative_to(folder, QString::fromStdString(pattern->filename));
      if (!paths.isEmpty()) arguments << paths.join(' ');
    }
    // The tag is the step number: when the command ends normally, the bookkeeping adds one to "0"
    // and calls step 1.
    runs_.queue(hooks_.engine ? hooks_.engine() : QString(), arguments, "0", folder);
    return;
  }
  const bool read = hooks_.obtain_results ? hooks_.obtain_results(folder, identifier) : true;
  if (!read) {
    if (hooks_.set_tab_shown)
      for (const char* tab : {"Summary", "Prf Data", "Results"}) hooks_.set_tab_shown(tab, false);
    runs_.job_done();
    return;
  }
  if (hooks_.show_job_results)
    hooks_.show_job_results(folder, runs_.host().results_path() + QDir::separator());
  if (hooks_.show_tab) hooks_.show_tab("Prf Data");
  save_manual_pcr(folder, identifier);
  runs_.job_done();
}

// Reads the control file from the job folder and replaces the editor's entry only if that
// succeeds. A failure is reported in the terminal and leaves the editor's file untouched, so a
// damaged output cannot displace a usable one.
void ManualRunner::save_manual_pcr(const QString& folder, const QString& jobid) {
  qx::PcrIO refined(folder.toStdString(), jobid.toStdString());
  try {
    if (!refined.read_custom_pcr()) throw qx::PcrError("the file does not read");
  } catch (const std::exception& error) {
    runs_.host().report("The refined control file of " + jobid + " could not be read back (" +
                        QString::fromLocal8Bit(error.what()) + "); the editor keeps its file.\n");
    return;
  }
  editor_.pattern_pcrs.insert_or_assign(jobid, std::move(refined));
}

void ManualRunner::closing_work() {
  editor_.change_pcr_view();
  if (hooks_.closing) hooks_.closing();
}

}  // namespace qxgui
