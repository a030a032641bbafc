// Automatic and sequential refinement runs.
#include "qxgui/protocols/auto_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>
#include <cmath>
#include <exception>
#include <map>
#include <stdexcept>

#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/pcr_merge.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

namespace {

std::string text(const QString& s) { return s.toStdString(); }

/// First error line of a failed job's output, for the closing summary.
QString error_line(const QString& folder) {
  // Reads the ERROR.txt in the job folder and gives back its first matching line, trimmed. A file
  // that cannot be opened and one without a matching line both give an empty string, so the caller
  // adds no cause to its summary line.
  QFile file(QDir(folder).filePath("ERROR.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
    if (line.contains("ERROR", Qt::CaseInsensitive) || line.contains("Error") || line.contains("singular"))
      return line.trimmed();
  return {};
}

/// "scan_07 after step 2 of 4: Rwp 8.41  chi2 1.23" from the job's summary (one value per pattern,
/// separated by " / "); empty when the summary does not read.
QString agreement_line(const QString& folder, const QString& jobid, int done, int steps) {
  // Reading the control file or the summary may throw. The line is only information for the
  // terminal, so a failure here yields an empty text and the run goes on.
  try {
    qx::PcrIO pcr(text(folder), text(jobid));
    if (!pcr.read_custom_pcr()) return {};
    const qx::SumIO sum(text(folder), text(jobid));
    // Joins the values in ascending pattern number, the order of the map's keys: with two
    // decimals, 8.412 and 9.1 become "8.41 / 9.10".
    const auto joined = [](const std::map<int, double>& values, int decimals) {
      QStringList parts;
      for (const auto& [pattern, value] : values) parts << QString::number(value, 'f', decimals);
      return parts.join(" / ");
    };
    const std::map<int, double> rwp = sum.parse_rwp(pcr);
    if (rwp.empty()) return {};
    QString line =
        QString("%1 after step %2 of %3: Rwp %4").arg(jobid).arg(done).arg(steps).arg(joined(rwp, 2));
    const std::map<int, double> chi2 = sum.parse_chi2(pcr);
    // A missing chi2 only shortens the line, while a missing Rwp above drops the line altogether.
    if (!chi2.empty()) line += "  chi2 " + joined(chi2, 2);
    return line + "\n";
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

AutoRunner::AutoRunner(RunBookkeeping& runs, AutoRietveld& panel, QString engine)
    : runs_(runs), panel_(panel), engine_(std::move(engine)) {}

// Asks the host for identifiers 0, 1, 2 and so on until one comes back empty. The position in this
// list is the entry number used by entry_of and by the step to the next entry, so the order must
// be kept.
QStringList AutoRunner::entry_identifiers() const {
  QStringList ids;
  for (QString id = runs_.host().job_identifier("SEQ", 0); !id.isEmpty();
       id = runs_.host().job_identifier("SEQ", static_cast<int>(ids.size())))
    ids << id;
  return ids;
}

// Gives -1 for an identifier that is not among the entries.
int AutoRunner::entry_of(const QString& jobid) const { return static_cast<int>(entries_.indexOf(jobid)); }

void AutoRunner::run_workflow() {
  if (panel_.sequential_check->isChecked())
    init_seq_rietveld();
  else
    init_auto_rietveld();
}

// A phase without an action, or with a null one, counts as not ticked, so callers can ask about a
// phase the panel has no entry for.
bool AutoRunner::checked_in(const std::map<QString, QAction*>& modes, const QString& phase) {
  const auto it = modes.find(phase);
  return it != modes.end() && it->second && it->second->isChecked();
}

QStringList AutoRunner::constant_intensity_phases() const {
  QStringList phases;
  for (const auto& [phase, action] : panel_.lebail_const)
    if (action && action->isChecked()) phases << phase;
  return phases;
}

// Applies the panel's settings to each pattern in turn. With a single pattern the index passed on
// is none instead of 0, a convention the other methods here follow as well.
void AutoRunner::per_pattern_settings(qx::PcrIO& pcr, const QString& folder, int entry) const {
  const int patterns = pcr.get_patt_num();
  const bool multi = patterns > 1;
  for (int i = 0; i < patterns; ++i) {
    const qx::PattIndex patt = multi ? qx::PattIndex(i) : std::nullopt;
    // An empty table removes the excluded regions already in the control file, so clearing the
    // rows in the panel takes effect and does not leave the old regions behind.
    const auto rows = panel_.excludedtab->position_rows(i);
    if (rows.empty())
      pcr.remove_excluded(patt);
    else
      pcr.replace_excluded(qx::PcrTable::from_rows(rows), patt);
    pcr.edit_flags_global("ste", panel_.line_ste->text().toInt(), patt);
    for (const char* flag : {"ipr", "ppl"}) pcr.edit_flags_global(flag, 2, patt);
    pcr.edit_flags_global("prf", 3, patt);
    // The host may have no pattern for this entry, and a pattern may have no resolution file; in
    // both cases the reference in the control file stays as it is. Otherwise the path is written
    // relative to the job folder.
    const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry, i);
    if (pattern && !pattern->irf.empty())
      pcr.replace_irf(text(QDir(folder).relativeFilePath(QString::fromStdString(pattern->irf))), patt);
  }
}

// Sets the refinement mode of each phase from the panel. Without `previous` a reflection list is
// set up new for the job; with it, the list is copied from the previous job of the sequence. False
// means a list could not be provided, and the control file is then only partly changed.
bool AutoRunner::phase_modes(qx::PcrIO& pcr, const QString& folder, const PreviousJob* previous) {
  const int patterns = pcr.get_patt_num();
  const bool multi = patterns > 1;
  auto every_pattern = [&](const std::string& id, int irf) {
    for (int i = 0; i < patterns; ++i)
      pcr.edit_flags_phase(id, "irf", irf, multi ? qx::PattIndex(i) : std::nullopt);
  };
  for (const std::string& id : pcr.read_ids()) {
    const QString phase = QString::fromStdString(id);
    // Every phase first goes back to the plain mode, so a mode left in the control file by an
    // earlier run does not survive once its box is no longer ticked. If both boxes are ticked,
    // lebail_mode wins because it is tested first.
    pcr.edit_flags_phase(id, "jbt", 0);
    every_pattern(id, 0);
    if (checked_in(panel_.lebail_mode, phase)) {
      pcr.edit_flags_phase(id, "jbt", 2);
    } else if (checked_in(panel_.lebail_const, phase)) {
      // The sites are deleted from this copy of the control file. That is why start warns
      // beforehand and clears keep_refined_, which keeps the reduced model out of the panel.
      pcr.remove_sites(id);
      const QString jobid = QString::fromStdString(pcr.jobid);
      const bool listed =
          previous ? runs_.copy_previous_hkl(phase, pcr, previous->folder, previous->jobid, folder, jobid)
                   : runs_.setup_hkl_file(phase, pcr, folder, jobid);
      if (!listed) {
        if (previous)
          critical(runs_.host().dialog_parent(), "Error",
                   "The reflection list of " + phase + " cannot be copied from " + previous->jobid + " to " +
                       jobid);
        return false;
      }
      // These flags are set only once the reflection list is in the job folder, so they are not
      // set for a phase whose list is missing.
      pcr.edit_flags_phase(id, "jbt", 3);
      every_pattern(id, 2);
    }
  }
  return true;
}

// Index 0 of the background box needs no question. A yes is remembered in background_answer_ until
// the next start, so a long sequence asks once; a no makes the caller give up the run or the job.
bool AutoRunner::ask_pattern_window() {
  if (panel_.background_combo->currentIndex() == 0 || background_answer_) return true;
  const auto answer =
      warning(runs_.host().dialog_parent(), "Warning",
              "You activated the 'Load on Sequential' option, but you are trying to use non-linearly "
              "interpolated backgrounds (chebyshev, fourier, ...), are you sure you want to continue?",
              QMessageBox::Yes | QMessageBox::No);
  background_answer_ = answer == QMessageBox::Yes;
  return background_answer_;
}

// Prepares the background of each pattern in two stages: first its source, either the anchor
// points of the pattern window or what the control file already holds, then the form chosen in the
// panel (0 keeps points, 1 converts to Chebyshev, 2 uses the Fourier filter). `source` only names
// the job in messages. The first pattern that fails ends the loop, with the earlier ones already
// changed.
bool AutoRunner::background_step(qx::PcrIO& pcr, const QString& folder, int entry, bool from_anchors,
                                 const QString& source) {
  const int patterns = pcr.get_patt_num();
  const bool multi = patterns > 1;
  const int background = panel_.background_combo->currentIndex();
  const QString jobid = QString::fromStdString(pcr.jobid);
  for (int i = 0; i < patterns; ++i) {
    const qx::PattIndex patt = multi ? qx::PattIndex(i) : std::nullopt;
    const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry, i);
    try {
      if (from_anchors) {
        // The first and last anchor rows are left out below, so three rows are the least that
        // still give one point. With fewer, the row count minus two would be zero or negative,
        // which must not reach the unsigned table size.
        if (!pattern || pattern->anchor_points.rows() < 3) {
          critical(runs_.host().dialog_parent(), "Error",
                   "Cannot load the background of pattern " + QString::number(i) + " for " + source +
                       " from the pattern window: the pattern has no background points. Make them with "
                       "Pattern > Automatic Background first.");
          return false;
        }
        qx::PcrTable points(static_cast<std::size_t>(pattern->anchor_points.rows() - 2), 3);
        // Rows 1 to n-2 move up by one: with 5 anchor rows, rows 1, 2 and 3 fill table rows 0, 1
        // and 2. Only the first two columns are set here.
        for (Eigen::Index k = 1; k + 1 < pattern->anchor_points.rows(); ++k) {
          points.at(static_cast<std::size_t>(k - 1), 0) = pattern->anchor_points(k, 0);
          points.at(static_cast<std::size_t>(k - 1), 1) = pattern->anchor_points(k, 1);
        }
        pcr.replace_background(points, patt, qx::BackgroundType::POINTS);
      } else {
        // A filtered background can only stay filtered. Both other forms need values that the
        // control file does not hold in this mode, so the job is refused before anything is
        // converted.
        if (pcr.get_flags_global("nba", patt).number() == -2 && background != 2) {
          critical(
              runs_.host().dialog_parent(), "Error",
              "The PCR file you loaded has the Fourier Filtering mode activated for the background (nba = "
              "-2), I cannot reconstruct a linear interpolation or a Chebyshev expansion of the background. "
              "Aborting...");
          return false;
        }
        // The conversion needs the x values of the measured pattern, taken from column 0. Without
        // a pattern the background is left as it stands.
        if (background == 0 && pattern) {
          std::vector<double> x(pattern->diffraction.col(0).data(),
                                pattern->diffraction.col(0).data() + pattern->diffraction.rows());
          pcr.transform_cheb_to_anchor(x, patt);
        }
      }
      if (background == 1) {
        pcr.transform_anchor_to_cheb(panel_.cheb_order->text().toInt(), patt);
      } else if (background == 2) {
        // The background has to be saved before the next lines replace it with the single filter
        // row of window and cycles.
        pcr.save_background(patt);
        qx::PcrTable filter(1, 2, true);
        filter.at(0, 0) = panel_.window_fourier->text().toInt();
        filter.at(0, 1) = panel_.cycles_fourier->text().toInt();
        pcr.replace_background(filter, patt, qx::BackgroundType::FOURIER);
        // Stands in as an empty signal when the host has no pattern, since setup_bac_file takes a
        // reference.
        static const qx::DiffractionSignal kNoPattern;
        if (!runs_.setup_bac_file(pcr, folder, jobid, i, pattern ? *pattern : kNoPattern)) return false;
      }
    } catch (const std::exception& error) {
      critical(runs_.host().dialog_parent(), "Error",
               "Cannot prepare the background of pattern " + QString::number(i) + " for " + source + ": " +
                   error.what());
      return false;
    }
  }
  return true;
}

// Makes a checked entry's control file ready for its first step: panel settings, phase modes, then
// background. The caller must have set the path and jobid of `pcr`, because the later parts take
// the job name from it. Each failure shows its message or returns false, and the caller abandons
// the whole run.
bool AutoRunner::prepare(qx::PcrIO& pcr, const QString& folder, int entry, bool from_anchors) {
  try {
    per_pattern_settings(pcr, folder, entry);
    pcr.edit_flags_global("ncy", panel_.line_ncy->text().toInt());
    pcr.edit_flags_global("rat", panel_.rat->text().toDouble());
    pcr.edit_flags_global("ran", panel_.ran->text().toDouble());
    pcr.edit_flags_global("rpr", panel_.rpr->text().toDouble());
    pcr.edit_flags_global("rgl", panel_.rgl->text().toDouble());
    pcr.edit_flags_global("rpa", -1);
    pcr.edit_flags_global("pcr", 1);
    const int patterns = pcr.get_patt_num();
    if (patterns > 1) {
      if (pattern_flags) {
        const std::vector<int> flags = pattern_flags(entry);
        // The flags are used only when there is exactly one for each pattern; a list of another
        // length is ignored and all patterns keep their state.
        if (static_cast<int>(flags.size()) == patterns) pcr.exclude_patterns(flags);
      }
      // Only files with several patterns carry the data file names inside. For a single pattern,
      // queue_step hands the name to the engine as an argument.
      for (int i = 0; i < patterns; ++i)
        if (const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry, i))
          pcr.replace_names(text(QDir(folder).relativeFilePath(QString::fromStdString(pattern->filename))),
                            i);
    }
  } catch (const std::exception& error) {
    critical(runs_.host().dialog_parent(), "Error",
             "Cannot prepare the control file of " + QString::fromStdString(pcr.jobid) + ": " + error.what());
    return false;
  }
  if (!phase_modes(pcr, folder, nullptr)) return false;
  return background_step(pcr, folder, entry, from_anchors, QString::fromStdString(pcr.jobid));
}

bool AutoRunner::init_auto_rietveld() { return start(false); }

bool AutoRunner::init_seq_rietveld() { return start(true); }

// Prepares one job for each checked entry, then queues them all. In a sequential run each checked
// entry begins a chain, and the entries between are started later by end_of_workflow from the
// refined model before them. Returns true only when processes were started.
bool AutoRunner::start(bool sequential) {
  sequential_ = sequential;
  workflow_ = panel_.workflow_commands.record;
  fix_elements_ = panel_.line_elements->text();
  stopped_.clear();
  step_of_.clear();
  last_summary.clear();
  checked_.clear();
  for (int i = 0; i < panel_.pattern_combo->count(); ++i) checked_ << panel_.pattern_combo->itemText(i);
  // Nothing has been announced or created yet, so this return needs no clean-up, unlike those
  // below that go through abandon.
  if (workflow_.empty() || checked_.isEmpty()) return false;
  entries_ = entry_identifiers();

  const QString protocol = sequential ? "SEQ" : "AUTO";
  runs_.start_protocol(protocol, true);
  if (run_started) run_started();
  const QStringList constant = constant_intensity_phases();
  keep_refined_ = constant.isEmpty();
  if (!constant.isEmpty()) {
    QStringList lines;
    for (const QString& phase : constant) lines << phase + "\n";
    warning(runs_.host().dialog_parent(), "Warning",
            "Profile Matching (Constant Relative Intensities) activated.\nThe sites of the following phases "
            "will be deleted:\n" +
                lines.join(" - ") + "\nThe app will not save the newly generated PCR files in this case.");
  }
  auto abandon = [this] {
    runs_.current_protocol.clear();
    runs_.host().set_kill_enabled(false);
    return false;
  };
  background_answer_ = false;
  const bool from_anchors = sequential && panel_.backg_menu->action_pattern_window->isChecked();
  if (from_anchors && !ask_pattern_window()) return abandon();
  const auto number = sequential ? runs_.init_qxseq() : runs_.init_qxauto();
  if (!number) return abandon();
  std::vector<std::pair<QString, QString>> jobs;
  for (int i = 0; i < checked_.size(); ++i) {
    const QString& jobid = checked_[i];
    const int entry = entry_of(jobid);
    auto it = panel_.pattern_pcrs.find(jobid);
    if (it == panel_.pattern_pcrs.end()) continue;
    // A sequential job is numbered by its place among all entries, an automatic one by its place
    // among the checked ones. With entries 0 and 3 checked, the second job gets 3 or 1.
    const auto job = runs_.init_current_workdir(sequential ? entry : i, *number);
    if (!job) return abandon();
    // Works on a copy, so the changes made for the run do not touch the panel's own control file.
    qx::PcrIO pcr = it->second;
    if (sequential && i + 1 < checked_.size()) {
      const auto next = panel_.pattern_pcrs.find(checked_[i + 1]);
      if (next != panel_.pattern_pcrs.end()) mix_pcrs(pcr, next->second);
    }
    pcr.path = text(job->first);
    pcr.jobid = text(job->second);
    if (!prepare(pcr, job->first, entry, from_anchors)) return abandon();
    const QString target = QDir(job->first).filePath(job->second + ".pcr");
    if (!pcr.write_pcr_custom(text(target))) {
      critical(runs_.host().dialog_parent(), "Error", "Cannot write the control file " + target);
      return abandon();
    }
    jobs.emplace_back(job->first, job->second);
  }
  // Queuing waits until every control file is written, so an abandoned preparation leaves no job
  // in the queue. The files must exist by now because queue_step reads them back from the job
  // folder.
  for (const auto& [folder, jobid] : jobs)
    if (!queue_step(0, folder, jobid)) runs_.add_failed_job(folder);
  runs_.host().report(sequential ? "Starting Sequential Rietveld Refinement Protocol\n\n"
                                 : "Starting Automatic Refinement Protocol\n\n");
  runs_.host().report("Start Time: " + terminal_time() + "\n\n");
  auto& scheduler = runs_.scheduler();
  // If no job could be queued, no process will end to trigger the closing, so it is called
  // directly.
  if (scheduler.command_queue().empty() && !scheduler.any_running()) {
    runs_.all_finished_slots();
    return false;
  }
  runs_.start_processes();
  return true;
}

StepInputs AutoRunner::step_inputs(int step, const qx::PcrIO& pcr, const QString& folder,
                                   const QString& jobid) const {
  StepInputs inputs;
  inputs.fix_elements = fix_elements_;
  for (const auto& [phase, action] : panel_.lebail_mode)
    if (checked_in(panel_.lebail_mode, phase) || checked_in(panel_.lebail_const, phase))
      inputs.profile_matching << phase;
  // Before the first step there is no summary to read. Later, the volume fractions come from the
  // step that has just finished.
  if (step > 0) {
    try {
      inputs.fractions = qx::SumIO(text(folder), text(jobid)).parse_volume_fractions(pcr, pcr.read_ids());
    } catch (const std::exception&) {
      inputs.fractions.clear();  // no summary: every phase refines as the step says
    }
  }
  return inputs;
}

// Reads the job's control file from its folder, applies workflow record `step` (counted from 0),
// writes it back and queues the engine. `step` must be below the number of records. On false
// nothing was queued, and the caller has to account for the job.
bool AutoRunner::queue_step(int step, const QString& folder, const QString& jobid) {
  qx::PcrIO pcr(text(folder), text(jobid));
  try {
    if (!pcr.read_custom_pcr()) throw std::runtime_error("the control file cannot be read");
    const Json& record = std::next(workflow_.begin(), step).value();
    // Asked before anything is written, so after a refusal the control file is still the one left
    // by the previous step.
    if (!panel_.raise_lebail_warning(record)) {
      stopped_ << jobid + ": stopped before step " + QString::number(step) + " (profile matching declined)";
      return false;
    }
    apply_workflow_step(pcr, record, step_inputs(step, pcr, folder, jobid));
    // The engine reads J.pcr: write beside it and rename, so a kill never leaves half a file.
    const QString target = QDir(folder).filePath(jobid + ".pcr");
    const QString temporary = target + ".part";
    if (!pcr.write_pcr_custom(text(temporary)))
      throw std::runtime_error("the control file cannot be written");
    // QFile::rename does not overwrite an existing file, so the old control file has to go first.
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) throw std::runtime_error("the control file cannot be replaced");
  } catch (const std::exception& error) {
    const QString reason = jobid + ": step " + QString::number(step) + ": " + QString::fromUtf8(error.what());
    stopped_ << reason;
    QSaveFile file(QDir(folder).filePath("ERROR.txt"));
    if (file.open(QIODevice::WriteOnly)) {
      file.write((reason + "\n").toUtf8());
      file.commit();
    }
    // The reason is already in stopped_. Without its entry in step_of_, closing_work skips this
    // folder and does not list the job a second time as an engine failure.
    step_of_.erase(folder);
    runs_.add_failed_job(folder);
    return false;
  }
  QStringList arguments{jobid + ".pcr"};
  if (pcr.get_patt_num() == 1) {
    const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry_of(jobid), 0);
    if (pattern) arguments << QDir(folder).relativeFilePath(QString::fromStdString(pattern->filename));
  }
  // Marks which step the engine is working on; closing_work uses it to name the step for a job
  // that failed there.
  step_of_[folder] = step;
  runs_.queue(engine_, arguments, QString::number(step), folder);
  return true;
}

// `step` is both the number of steps done and the index of the next one. With 4 records, calls
// with 1, 2 and 3 report and queue the next step, and a call with 4 reports and ends the workflow.
// Each path either queues more work or calls job_done.
void AutoRunner::step(int step, const QString& folder, const QString& identifier) {
  if (step > 0)
    runs_.host().report(agreement_line(folder, identifier, step, static_cast<int>(workflow_.size())));
  if (step < static_cast<int>(workflow_.size())) {
    if (!queue_step(step, folder, identifier)) runs_.job_done();
    return;
  }
  end_of_workflow(folder, identifier);
}

// Closes a job whose steps are all done: takes its refined model into the panel where allowed,
// then in a sequential run starts the next entry. If no next job is queued, job_done is called
// once.
void AutoRunner::end_of_workflow(const QString& folder, const QString& jobid) {
  step_of_.erase(folder);
  if (job_finished) job_finished(folder, jobid);
  qx::PcrIO refined(text(folder), text(jobid));
  bool readable = false;
  try {
    readable = refined.read_custom_pcr();
  } catch (const std::exception&) {
    readable = false;
  }
  if (!readable) {
    stopped_ << jobid + ": the refined control file cannot be read";
    runs_.add_failed_job(folder);
    runs_.job_done();
    return;
  }
  const bool checked = checked_.contains(jobid);
  // In a sequential run only checked entries take over their refined model; those between them
  // were started from a neighbour's model and leave the panel unchanged.
  if ((!sequential_ || checked) && keep_refined_) {
    // Keep the editor's phase order and tree: the refined model replaces the file only.
    refined.path = text(
        panel_.pattern_pcrs.count(jobid) ? QString::fromStdString(panel_.pattern_pcrs[jobid].path) : folder);
    panel_.pattern_pcrs[jobid] = refined;
  }
  if (!sequential_) {
    runs_.job_done();
    return;
  }
  const int entry = entry_of(jobid);
  const QString next = entries_.value(entry + 1);
  // A chain ends at the last entry, before another checked entry, or at the last of several
  // checked ones. With entries A to F and A and D checked, A runs on through B and C, and D runs
  // alone; with only A checked, the chain goes on to F.
  const bool stop = next.isEmpty() || checked_.contains(next) ||
                    (checked && checked_.size() > 1 && checked_.last() == jobid);
  if (stop || !continue_sequence(refined, {folder, jobid}, entry + 1)) runs_.job_done();
}

// Builds the next entry's first control file from the refined one, with its own data names,
// reflection lists and background, and queues step 0 in the same numbered run. On false nothing
// was queued.
bool AutoRunner::continue_sequence(const qx::PcrIO& refined, const PreviousJob& previous, int entry) {
  const auto job = runs_.init_current_workdir(entry, runs_.run_number);
  if (!job) return false;
  const auto& [folder, jobid] = *job;
  auto fail = [&](const QString& why) {
    stopped_ << jobid + ": " + why;
    runs_.add_failed_job(folder);
    return false;
  };
  // The next entry starts from this entry's refined model (content, layout and saved backgrounds).
  qx::PcrIO pcr = refined;
  // Must come before phase_modes and background_step, which take the name of the new job from the
  // control file.
  pcr.path = text(folder);
  pcr.jobid = text(jobid);
  const int patterns = pcr.get_patt_num();
  const int background = panel_.background_combo->currentIndex();
  try {
    if (patterns > 1)
      for (int i = 0; i < patterns; ++i)
        if (const qx::DiffractionSignal* pattern = runs_.host().entry_pattern(entry, i))
          pcr.replace_names(text(QDir(folder).relativeFilePath(QString::fromStdString(pattern->filename))),
                            i);
  } catch (const std::exception& error) {
    return fail(QString::fromUtf8(error.what()));
  }
  if (!phase_modes(pcr, folder, &previous)) return fail("the reflection lists cannot be copied");
  if (panel_.backg_menu->action_pattern_window->isChecked()) {
    if (!ask_pattern_window()) return fail("the background question was declined");
    if (!background_step(pcr, folder, entry, true, previous.jobid))
      return fail("the background cannot be loaded");
  } else if (background == 2) {
    // The filter rows are renewed from the panel, but the background files themselves are copied
    // from the previous job and not computed again.
    try {
      for (int i = 0; i < patterns; ++i) {
        qx::PcrTable filter(1, 2, true);
        filter.at(0, 0) = panel_.window_fourier->text().toInt();
        filter.at(0, 1) = panel_.cycles_fourier->text().toInt();
        pcr.replace_background(filter, patterns > 1 ? qx::PattIndex(i) : std::nullopt,
                               qx::BackgroundType::FOURIER);
      }
    } catch (const std::exception& error) {
      return fail(QString::fromUtf8(error.what()));
    }
    if (!runs_.copy_previous_bac(pcr, previous.folder, previous.jobid, folder, jobid))
      return fail("the background files of " + previous.jobid + " cannot be copied");
  } else if (!background_step(pcr, folder, entry, false, previous.jobid)) {
    return fail("the background cannot be converted");
  }
  const QString target = QDir(folder).filePath(jobid + ".pcr");
  // The old file is removed only after the new one was written. The result of the removal is
  // ignored, since there may be no old file; the rename decides.
  if (!pcr.write_pcr_custom(text(target + ".part")) ||
      (QFile::remove(target), !QFile::rename(target + ".part", target)))
    return fail("the control file cannot be written");
  runs_.host().report("Sequential: " + jobid + " starts from the refined model of " + previous.jobid + "\n");
  return queue_step(0, folder, jobid);
}

// Gathers what went wrong into one message. Jobs stopped by this class already have their reason
// in stopped_; a failed folder still in step_of_ is one whose engine run did not complete, and
// gets the step number and the line found in its ERROR.txt.
void AutoRunner::closing_work() {
  if (run_closed) run_closed();
  QStringList lines = stopped_;
  for (const QString& folder : runs_.failed_jobs) {
    auto it = step_of_.find(folder);
    if (it == step_of_.end()) continue;
    QString line = QDir(folder).dirName() + ": the engine failed at step " + QString::number(it->second);
    const QString error = error_line(folder);
    if (!error.isEmpty()) line += ": " + error;
    lines << line;
  }
  step_of_.clear();
  // Cleared before the return, so a run without failures leaves an empty summary.
  last_summary.clear();
  if (lines.isEmpty()) return;
  last_summary =
      (sequential_ ? QString("The sequential refinement stopped:\n\n") : QString("These jobs failed:\n\n")) +
      lines.join("\n");
  critical(runs_.host().dialog_parent(), "Error", last_summary);
}

}  // namespace qxgui
