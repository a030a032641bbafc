#include "qxgui/protocols/simulation_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <exception>

#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/workspace/patternworkspace.h"

namespace qxgui {

namespace {

// The 16 in this text is not taken from kMaxSimulationPhases, so the two have to change together.
const char* const kTooMany = "ERROR: Choose 16 or less phases for a single simulation (Kalvenor maximum)";

/// Identifiers of the CIF files a converter log says it refused, with the log's error lines.
QStringList refused_in_log(const QString& log, QStringList* lines) {
  // A line containing "CIF file /data/NaCl.cif" yields the identifier NaCl: the folder is dropped,
  // then the four characters of the extension. The identifier is listed once even if several lines
  // name it, while each matching line is kept for the message.
  static const QRegularExpression cif("CIF file\\s+(\\S+\\.cif)", QRegularExpression::CaseInsensitiveOption);
  QStringList ids;
  for (const QString& line : log.split('\n')) {
    const QRegularExpressionMatch m = cif.match(line);
    if (!m.hasMatch()) continue;
    QString id = QFileInfo(m.captured(1)).fileName();
    id.chop(4);
    if (!ids.contains(id)) ids << id;
    if (lines) *lines << line.trimmed();
  }
  return ids;
}

}  // namespace

SimulationRunner::SimulationRunner(RunBookkeeping& runs, SimulationSources sources)
    : runs_(runs), sources_(std::move(sources)) {}

void SimulationRunner::simulate_selection() {
  rerun_ = false;
  // Without this, the values of an earlier rerun would still be reported by rerun_values().
  values_.clear();
  runs_.host().report("Starting Simulation of selected entries \n\n");
  runs_.host().report("Start Time: " + terminal_time() + "\n\n");
  init_simulate_selection();
}

void SimulationRunner::rerun(const QVariantMap& values) {
  rerun_ = true;
  values_ = values;
  runs_.host().report("Rerunning Simulation with previous parameters \n\n");
  runs_.host().report("Start Time: " + terminal_time() + "\n\n");
  init_simulate_selection();
}

const qx::DiffractionSignal* SimulationRunner::shown() const {
  return runs_.host().entry_pattern(sources_.shown_entry(), sources_.shown_pattern());
}

// Resets the state of the previous run before any check. Each early exit has to switch the kill
// button off again, since it is enabled first. The selection is read anew, also for a rerun.
bool SimulationRunner::init_simulate_selection() {
  runs_.host().set_kill_enabled(true);
  runs_.failed_jobs.clear();
  refused_.clear();
  finished_ = false;
  const QStringList selected = sources_.selected();
  if (selected.size() > kMaxSimulationPhases) {
    critical(runs_.host().dialog_parent(), "Error", kTooMany);
    runs_.host().set_kill_enabled(false);
    return false;
  }
  const qx::DiffractionSignal* pattern = shown();
  if (selected.isEmpty() || !pattern) {
    critical(runs_.host().dialog_parent(), "Error",
             selected.isEmpty() ? "Select the structures to simulate in the Queried Materials table"
                                : "Import a pattern to simulate against");
    runs_.host().set_kill_enabled(false);
    return false;
  }
  // A copy, so changing the table selection during the run does not affect the later steps or a
  // retry.
  phases_ = selected;
  if (!runs_.init_simulation()) {
    runs_.host().set_kill_enabled(false);
    return false;
  }
  jobid_ = job_identifier({*pattern});
  folder_ = QDir(runs_.host().results_path()).filePath(jobid_);
  if (!QDir().mkpath(folder_)) {
    critical(runs_.host().dialog_parent(), "Error", "Cannot create the job folder " + folder_);
    runs_.host().set_kill_enabled(false);
    return false;
  }
  runs_.start_protocol("SIMULATE", true);
  step(0, folder_, jobid_);
  // Step 0 returns no status; a failure shows only as nothing queued and nothing running. No
  // process would then end and trigger the closing slots, so they are called here.
  if (runs_.scheduler().command_queue().empty() && !runs_.scheduler().any_running()) {
    runs_.all_finished_slots();
    return false;
  }
  runs_.start_processes();
  return true;
}

void SimulationRunner::step(int step, const QString& folder, const QString& identifier) {
  if (step == 0) {
    queue_converter(folder, identifier);
  } else if (step == 1) {
    queue_engine(folder, identifier);
  } else if (step == 2) {
    // Tells closing_work that the run came to its end, so it neither retries nor repeats the
    // cleanup done here.
    finished_ = true;
    runs_.job_done();
    runs_.current_protocol.clear();
    runs_.host().set_kill_enabled(false);
    if (sources_.finished) sources_.finished(folder, identifier, phases_);
  }
}

// Besides reporting, this enters the folder in failed_jobs, which closing_work consults before it
// tries a retry.
void SimulationRunner::fail(const QString& folder, const QString& message) {
  runs_.add_failed_job(folder);
  runs_.host().report("ERROR    ----> " + message + "\n");
}

QStringList SimulationRunner::drop_unusable_structures() {
  // The converter stops at the first structure it cannot use; those the CIF reader already knows
  // to be unusable (unreadable, no cell, no space group, ...) are named and left out beforehand.
  const QDir cifs(sources_.cif_folder());
  qx::CifReaderWriter reader;
  QStringList lines;
  for (const QString& id : phases_) {
    try {
      reader.data[id.toStdString()] = qx::read_cif_file(cifs.filePath(id + ".cif").toStdString());
    } catch (const std::exception& e) {
      lines << id + ".cif: " + QString::fromStdString(e.what());
    }
  }
  for (const std::string& id : reader.get_data_summary().second)
    lines << QString::fromStdString(id) +
                 ".cif: a required item (cell, space group or sites) is missing or not a number";
  QStringList dropped;
  for (const QString& id : phases_) {
    if (!reader.data.count(id.toStdString())) dropped << id;
  }
  if (dropped.isEmpty()) return dropped;
  for (const QString& id : dropped) phases_.removeAll(id);
  refused_ += dropped;
  critical(
      runs_.host().dialog_parent(), "Simulation",
      "The converter cannot use " + dropped.join(", ") + ":\n\n" + lines.join('\n') +
          (phases_.isEmpty() ? QString() : "\n\nThe simulation goes on with " + phases_.join(", ") + "."));
  return dropped;
}

void SimulationRunner::queue_converter(const QString& folder, const QString& jobid) {
  const qx::DiffractionSignal* pattern = shown();
  if (!pattern) return fail(folder, "there is no pattern to simulate against");
  const QDir cifs(sources_.cif_folder());
  for (const QString& id : phases_) {
    if (!QFileInfo(cifs.filePath(id + ".cif")).isFile())
      return fail(folder, "the CIF folder " + cifs.path() + " no longer holds " + id + ".cif");
  }
  drop_unusable_structures();
  if (phases_.isEmpty()) return fail(folder, "none of the selected structures can be used");
  std::vector<std::string> ids;
  for (const QString& id : phases_) ids.push_back(id.toStdString());
  qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
  try {
    pcr.prepare_buf(ids, cifs.path().toStdString());
    pcr.prepare_mvk({*pattern}, true);
  } catch (const std::exception& e) {
    return fail(folder, "the converter inputs cannot be written: " + QString::fromStdString(e.what()));
  }
  runs_.queue(sources_.converter, {"-file", jobid + ".mvk", "-f_stop"}, "0", folder);
}

void SimulationRunner::queue_engine(const QString& folder, const QString& jobid) {
  const qx::DiffractionSignal* pattern = shown();
  if (!pattern) return fail(folder, "there is no pattern to simulate against");
  qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
  try {
    if (!pcr.read_custom_pcr())
      return fail(folder, "the converter's control file " + jobid + ".pcr cannot be read");
    pcr = runs_.get_custom_pcr(pcr, sources_.shown_entry(), sources_.shown_pattern());
    if (rerun_) {
      for (auto it = values_.cbegin(); it != values_.cend(); ++it) {
        const QString& key = it.key();
        if (key.contains("zero")) {
          pcr.edit_shifts_global("zero", it.value().toDouble());
        } else if (key.endsWith("-scale")) {
          const std::string id = key.chopped(6).toStdString();
          if (pcr.check_phase_exists(id)) pcr.edit_profile_phase(id, "scale", it.value().toDouble());
        } else if (key.endsWith("-params")) {
          const std::string id = key.chopped(7).toStdString();
          const QVariantList p = it.value().toList();
          static const char* cell[] = {"a", "b", "c", "alpha", "beta", "gamma"};
          if (!pcr.check_phase_exists(id)) continue;
          for (int i = 0; i < 6 && i < p.size(); ++i) pcr.edit_profile_phase(id, cell[i], p[i].toDouble());
        }
      }
    }
    pcr.edit_flags_global("rpa", -1);
    pcr.edit_flags_global("pcr", 1);
    pcr.edit_flags_global("ipr", 2);
    pcr.edit_flags_global("ppl", 2);
    if (!pcr.write_pcr_custom()) return fail(folder, "the control file " + jobid + ".pcr cannot be written");
  } catch (const std::exception& e) {
    return fail(folder, QString::fromStdString(e.what()));
  }
  const QString data =
      QDir(folder).relativeFilePath(QFileInfo(QString::fromStdString(pattern->filename)).absoluteFilePath());
  runs_.queue(sources_.engine, {jobid + ".pcr", data}, "1", folder);
}

bool SimulationRunner::retry_without_refused() {
  QFile log(QDir(folder_).filePath("ERROR.txt"));
  if (!log.open(QIODevice::ReadOnly)) return false;
  QStringList lines;
  const QStringList ids = refused_in_log(QString::fromUtf8(log.readAll()), &lines);
  log.close();
  QStringList kept = phases_;
  for (const QString& id : ids) kept.removeAll(id);
  // Goes on only if at least one phase drops out. Each retry thus runs with fewer phases than the
  // one before, which keeps the retries from repeating forever.
  if (ids.isEmpty() || kept.size() == phases_.size()) return false;
  refused_ = ids;
  critical(runs_.host().dialog_parent(), "Simulation",
           "The converter refused " + ids.join(", ") + ":\n\n" + lines.join('\n') +
               (kept.isEmpty() ? QString() : "\n\nThe simulation goes on with " + kept.join(", ") + "."));
  if (kept.isEmpty()) return false;
  phases_ = kept;
  runs_.host().report("Simulating again without " + ids.join(", ") + "\n\n");
  // Removes the log just read, so a later failure is not judged by these old lines.
  QFile::remove(log.fileName());
  runs_.start_protocol("SIMULATE", true);
  step(0, folder_, jobid_);
  runs_.start_processes();
  return true;
}

void SimulationRunner::closing_work() {
  if (finished_) return;
  // A retry overwrites refused_ with its own round. Joining the lists keeps the whole run: A
  // refused first and B in the next round give A, B.
  const QStringList refused_before = refused_;
  if (runs_.failed_jobs.contains(folder_) && retry_without_refused()) {
    refused_ = refused_before + refused_;
    return;
  }
  runs_.current_protocol.clear();
  runs_.host().set_kill_enabled(false);
}

}  // namespace qxgui
