/*
 * Builds starting control files by running an external converter once per job and merges the
 * results into the map held by an editor. init_generate_pcr makes a fresh folder per job and calls
 * step 0, which writes the converter's input and queues it; step 1 reads what it wrote, adapts it,
 * deletes the folder and stores the control file under the job identifier. A job that fails at any
 * point is reported through fail, and the others go on.
 */
#include "qxgui/protocols/generation_runner.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/jobs/backend_check.h"
#include "qxgui/protocols/pcr_merge.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/jobs/scheduler.h"

namespace qxgui {

GenerationRunner::GenerationRunner(RunBookkeeping& runs, GenerationTarget target, GenerationSources sources)
    : runs_(runs), target_(std::move(target)), sources_(std::move(sources)) {}

// For all jobs the index keeps the folders apart, as in GENERATE0 and GENERATE1; a single job uses
// plain GENERATE.
QString GenerationRunner::folder_name(bool all, int index) {
  return all ? "GENERATE" + QString::number(index) : QString("GENERATE");
}

void GenerationRunner::init_generate_pcr(bool all) {
  // Must come before the folders are removed below, since running jobs may still be using them.
  if (runs_.busy()) {
    warning(runs_.host().dialog_parent(), "Warning",
            "Other jobs are still running: wait until they finish, or stop them with \"Kill \".");
    return;
  }
  if (!backend_ready(runs_)) return;
  runs_.start_protocol(target_.protocol, true);
  const QDir work(runs_.host().work_directory());
  QList<std::pair<QString, QString>> jobs;  // (folder, job identifier)
  if (all) {
    for (int i = 0; i < target_.chooser->count(); ++i)
      jobs.append({work.filePath(folder_name(true, i)), target_.chooser->itemText(i)});
  } else if (target_.chooser->currentIndex() >= 0) {
    jobs.append({work.filePath(folder_name(false, 0)), target_.chooser->currentText()});
  }
  for (const auto& [folder, jobid] : jobs) {
    // Leftovers of an earlier run go first, so that step 1 cannot take an old control file for a
    // new one.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
      runs_.add_failed_job(folder);
      runs_.host().report("ERROR    ----> Cannot create the folder " + folder + "\n");
      continue;
    }
    step(0, folder, jobid);
  }
  runs_.host().report("Generating PCR files using Morvik\n\n");
  runs_.host().report("Start Time: " + terminal_time() + "\n\n");
  auto& scheduler = runs_.scheduler();
  // Reached when the chooser is empty or each job failed in step 0. With no process to finish,
  // nothing else would end the protocol begun above.
  if (scheduler.command_queue().empty() && !scheduler.any_running()) {
    runs_.all_finished_slots();  // nothing could be queued: close the run at once
    return;
  }
  runs_.start_processes();
}

void GenerationRunner::step(int step, const QString& folder, const QString& identifier) {
  if (step == 0) {
    queue_converter(folder, identifier);
  } else if (step == 1) {
    take_control_file(folder, identifier);
    // Runs after a failure too, because take_control_file returns here either way, so the job
    // still counts as ended.
    runs_.job_done();
  }
}

std::vector<qx::DiffractionSignal> GenerationRunner::entry_patterns(int entry) const {
  std::vector<qx::DiffractionSignal> patterns;
  // Stops at the first null, so an entry index of -1 gives an empty list.
  for (int i = 0; const qx::DiffractionSignal* p = runs_.host().entry_pattern(entry, i); ++i)
    patterns.push_back(*p);
  return patterns;
}

// Checks everything the converter needs before writing a file; each failed check ends the job
// without queueing a process.
void GenerationRunner::queue_converter(const QString& folder, const QString& jobid) {
  const int entry = sources_.entry_index(jobid);
  const std::vector<qx::DiffractionSignal> patterns = entry_patterns(entry);
  if (patterns.empty()) return fail(folder, "no imported patterns belong to the job " + jobid);
  const QStringList phases = sources_.phases();
  if (phases.isEmpty()) return fail(folder, "no phases are selected");
  const QDir cifs(sources_.cif_folder());
  QStringList missing;
  for (const QString& id : phases) {
    // Missing files are collected rather than reported one at a time, so a single message names
    // them all.
    if (!QFileInfo(cifs.filePath(id + ".cif")).isFile()) missing << id + ".cif";
  }
  if (!missing.isEmpty())
    return fail(folder, "the CIF folder " + cifs.path() + " does not hold " + missing.join(", ") +
                            " (the selection was made in another folder, or the files were moved)");

  qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
  try {
    std::vector<std::string> ids;
    for (const QString& id : phases) ids.push_back(id.toStdString());
    pcr.prepare_buf(ids, cifs.path().toStdString());
    pcr.prepare_mvk(patterns);
  } catch (const std::exception& e) {
    return fail(folder, "the converter's input files cannot be written: " + QString::fromUtf8(e.what()));
  }
  runs_.queue(sources_.converter, {"-file", jobid + ".mvk", "-f_stop"}, "0", folder);
}

void GenerationRunner::take_control_file(const QString& folder, const QString& jobid) {
  const int entry = sources_.entry_index(jobid);
  const int patterns = static_cast<int>(entry_patterns(entry).size());
  qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
  try {
    if (jobid.isEmpty() || !pcr.read_custom_pcr())
      return fail(folder, "the converter wrote no readable control file");
    // Each call gets the result of the one before, so the settings of all patterns add up in one
    // control file.
    for (int i = 0; i < patterns; ++i) pcr = runs_.get_custom_pcr(pcr, entry, i);
    if (target_.protocol == "GENERATE_MANUAL") {
      const bool multi = pcr.multipattern.value_or(false);
      for (int i = 0; i < patterns; ++i) {
        // Flags are addressed by pattern number only in a multi-pattern file; otherwise the
        // default index is used.
        const qx::PattIndex patt = multi ? qx::PattIndex(i) : qx::PattIndex();
        pcr.edit_flags_global("ipr", 2, patt);
        pcr.edit_flags_global("ppl", 2, patt);
      }
      pcr.edit_flags_global("rpa", -1);
      pcr.edit_flags_global("pcr", 1);
    }
  } catch (const std::exception& e) {
    return fail(folder, "the generated control file cannot be used: " + QString::fromUtf8(e.what()));
  }

  QStringList phases;
  // The phase names have to be read before pcr is moved into the map further down.
  for (const auto& id : pcr.read_ids()) phases << QString::fromStdString(id);
  runs_.clean_cifs(phases, folder);
  // The control file is in memory by now. Failed jobs return earlier and keep their folder, with
  // ERROR.txt in it.
  QDir(folder).removeRecursively();

  auto& held = *target_.pattern_pcrs;
  const auto it = held.find(jobid);
  if (it == held.end()) {
    held.emplace(jobid, std::move(pcr));
  } else {
    // A job that already has a control file in the editor gets the new one mixed into it instead
    // of being replaced.
    mix_pcrs(it->second, pcr);
  }
  if (target_.after_merge) target_.after_merge();
}

void GenerationRunner::fail(const QString& folder, const QString& message) {
  runs_.add_failed_job(folder);
  runs_.host().report("ERROR    ----> " + message + "    Directory: " + folder + "\n");
  // The reason is also left in the job folder; if the file cannot be opened, the terminal report
  // above still stands.
  QSaveFile file(QDir(folder).filePath("ERROR.txt"));
  if (file.open(QIODevice::WriteOnly)) {
    file.write((message + "\n").toUtf8());
    file.commit();
  }
}

void GenerationRunner::closing_work() {
  if (target_.closing) target_.closing();
}

}  // namespace qxgui
