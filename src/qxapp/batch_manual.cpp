// kalvenorapp --batch manual: the manual run of given control files on their patterns, as the
// manual editor's "Run QX (New)" does.
#include <QComboBox>
#include <QFileInfo>
#include <exception>
#include <iostream>

#include "batch_commands.h"
#include "batch_session.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/manual_runner.h"

namespace qxapp {

// Control files and patterns are paired by job name. Unreadable files and names without a partner
// are refused before the work directory is made and the run starts.
int batch_manual(const BatchOptions& o) {
  if (o.pcrs.isEmpty() && o.project.isEmpty())
    return BatchSession::usage(o.command, "--pcr is needed, once per control file");
  if (!o.params.isEmpty())
    return BatchSession::usage(o.command,
                               "--param is not used by manual runs: the control file holds every setting");
  // Each control file is refined on the pattern of its name; a single file may take a single
  // pattern of any name.
  std::map<QString, qx::PcrIO> files;
  for (const QString& path : o.pcrs) {
    const QFileInfo info(path);
    if (!info.isFile()) return BatchSession::usage(o.command, "the control file " + path + " does not exist");
    // Only the last suffix is dropped: "a.b.pcr" gives the name "a.b", which is also the key for
    // pairing.
    qx::PcrIO pcr(info.absolutePath().toStdString(), info.completeBaseName().toStdString());
    bool read = false;
    // An exception while reading counts the same as a false return: the file is unreadable and the
    // command ends.
    try {
      read = pcr.read_custom_pcr();
    } catch (const std::exception&) {
      read = false;
    }
    if (!read) {
      std::cerr << "the control file " << path.toStdString() << " cannot be read: nothing was started\n";
      return kRunExit;
    }
    files.insert_or_assign(info.completeBaseName(), std::move(pcr));
  }
  BatchSession s(o);
  if (const int code = s.read_inputs(false, true)) return code;
  qxgui::BatchHost& host = s.make_host();
  QList<int> checked;
  // Control files given by --pcr take precedence; the project's own are used only when there are
  // none.
  if (const auto& project = s.project(); project && o.pcrs.isEmpty()) {
    // The manual editor's control files of the project's checked entries.
    for (int k : project->checked) {
      const QString job = host.entry_jobs().value(k);
      const auto it = project->manual_pcrs.find(job);
      if (it == project->manual_pcrs.end())
        return BatchSession::usage(o.command, "the project holds no manual control file for " + job);
      // Copies the control file, so the later changes and moves leave the project's own intact.
      files.insert_or_assign(job, it->second);
      checked << k;
    }
  }
  // With one file and one pattern the names need not agree: "start.pcr" given for the job "sample"
  // is filed under "sample".
  if (!s.project() && files.size() == 1 && host.entry_count() == 1 &&
      !files.count(host.entry_jobs().front())) {
    // Moved out first, because clear() destroys the map's element.
    auto only = std::move(files.begin()->second);
    files.clear();
    files.insert_or_assign(host.entry_jobs().front(), std::move(only));
  }
  // Without a project every pattern is run, so each one needs a control file.
  for (int k = 0; k < host.entry_count() && !s.project(); ++k) {
    const QString job = host.entry_jobs()[k];
    if (!files.count(job))
      return BatchSession::usage(o.command, "no control file is given for the pattern " +
                                                o.patterns.value(k) + " (a control file " + job +
                                                ".pcr is needed)");
    checked << k;
  }
  // The reverse check: a control file that matches no pattern is an error and is not silently left
  // out.
  for (const auto& [job, pcr] : files)
    if (!host.entry_jobs().contains(job))
      return BatchSession::usage(o.command, "the control file " + job + ".pcr has no pattern " + job);
  if (const int code = s.make_work_directory()) return code;
  host.set_checked(checked);
  for (auto& [job, pcr] : files) {
    // The file may have been read under another name, so its job id is set to the key it is now
    // filed under.
    pcr.jobid = job.toStdString();
    host.manual_editor().pattern_pcrs.insert_or_assign(job, std::move(pcr));
  }
  // Set before the run starts. It captures the session by reference, which is sound because the
  // session outlives host.run in this function.
  host.job_finished = [&](const QString& folder, const QString& jobid, double seconds) {
    s.job_line(folder, jobid, seconds);
  };
  s.expect(static_cast<int>(checked.size()));
  host.run([&] { host.manual_runner().init_manual_rietveld_new(); });
  s.tell_boxes();
  // Failed jobs are listed as folders; the folder's last path component is the job name used to
  // look up its patterns.
  for (const QString& folder : host.runs().failed_jobs)
    s.fail(s.sources_of(QFileInfo(folder).fileName()).join(", ") + ": step 0: the engine failed in " +
           folder);
  // Catches a run that ended without a trace: with 3 entries checked, none done, none failed and
  // no failure recorded, 0 < 3 reports it. Failures already recorded suppress this message.
  if (s.done_folders().size() + host.runs().failed_jobs.size() < checked.size() && s.failures() == 0)
    s.fail("the manual run did not start");
  return s.finish(s.failures() == 0 ? 0 : kRunExit);
}

}  // namespace qxapp
