// kalvenorapp --batch simulate: the calculated pattern of the given structures over a pattern's
// range and instrument, as "Simulate Selection" computes it, written as x and intensity columns.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <exception>
#include <iostream>

#include "batch_commands.h"
#include "batch_session.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxgui/protocols/simulation_runner.h"

namespace qxapp {

// Runs one simulation through the shared session and copies its calculated curve to a text file.
// Options without a meaning here are refused before the session exists, so no dialog provider is
// installed and no file read for them. With a project, the pattern count is left to read_inputs,
// which refuses patterns given beside it.
int batch_simulate(const BatchOptions& o) {
  if (!o.params.isEmpty()) return BatchSession::usage(o.command, "--param is not used by the simulation");
  if (!o.csv.isEmpty())
    return BatchSession::usage(o.command, "--csv is not used by the simulation: it prints no refined values");
  if (o.project.isEmpty() && o.patterns.size() != 1)
    return BatchSession::usage(o.command,
                               "the simulation takes exactly one pattern (its range and instrument)");
  BatchSession s(o);
  if (const int code = s.read_inputs(true, true)) return code;
  // read_inputs can succeed without structures when neither the project nor the command line names
  // a CIF folder, so the empty case has to be caught here.
  if (s.phases().isEmpty())
    return BatchSession::usage(o.command,
                               "the simulation needs structures: the project names no CIF folder, "
                               "give --cif-folder");
  // Without --phases or a project's selection, every usable structure of the folder counts, so a
  // large folder is refused. The message spells out the limit and must change together with
  // kMaxSimulationPhases.
  if (s.phases().size() > qxgui::kMaxSimulationPhases)
    return BatchSession::usage(o.command,
                               "a simulation takes at most 16 structures: choose them with --phases");
  qxgui::BatchHost& host = s.make_host();
  if (const int code = s.make_work_directory()) return code;
  // A project's first checked entry gives the range and instrument.
  const int entry = s.project() ? s.project()->checked.front() : 0;
  host.set_checked({entry});
  QString folder, jobid;
  // Set before the run, as this callback is the only source of the folder and job name; a folder
  // still empty afterwards means that no simulation finished.
  host.simulation_finished = [&](const QString& f, const QString& j) {
    folder = f;
    jobid = j;
  };
  QElapsedTimer clock;
  clock.start();
  host.run([&] { host.simulation().simulate_selection(); });
  // Told before the failure line, so the detailed reasons come first; error boxes also raise the
  // count that decides the exit code at the end.
  s.tell_boxes();
  const QString source =
      s.project() ? s.sources_of(host.entry_jobs().value(entry)).join(", ") : o.patterns.front();
  if (folder.isEmpty()) {
    s.fail(source + ": the simulation failed" +
           (host.runs().failed_jobs.isEmpty() ? QString() : " in " + host.runs().failed_jobs.join(", ")));
    return s.finish(kRunExit);
  }
  // The default name lies in the work directory, while a relative --output is taken from the
  // current directory.
  const QString target =
      o.output.isEmpty() ? QDir(o.work).absoluteFilePath(jobid + "_simulated.xy") : o.output;
  try {
    qx::PrfIO prf(folder.toStdString(), jobid.toStdString());
    prf.read_data();
    QString text =
        "# calculated pattern of " + host.simulation().phases().join(", ") + " over " + source + "\n";
    // Columns 0 and 2 of the profile table become the two output columns, with six decimals: 10.02
    // and 153.5 give "10.020000 153.500000".
    for (Eigen::Index r = 0; r < prf.patterns.rows(); ++r)
      text += QString::asprintf("%.6f %.6f\n", prf.patterns(r, 0), prf.patterns(r, 2));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text) || out.write(text.toUtf8()) < 0 || !out.commit())
      throw std::runtime_error(("cannot write " + target + ": " + out.errorString()).toStdString());
  } catch (const std::exception& e) {
    s.fail(source + ": the calculated pattern cannot be written: " + QString::fromLocal8Bit(e.what()));
    return s.finish(kRunExit);
  }
  const QJsonObject line{{"pattern", QFileInfo(source).absoluteFilePath()},
                         {"phases", QJsonValue::fromVariant(host.simulation().phases())},
                         {"run_folder", QFileInfo(folder).absolutePath()},
                         {"job_folder", folder},
                         {"calculated", QFileInfo(target).absoluteFilePath()},
                         {"seconds", clock.elapsed() / 1000.0}};
  std::cout << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << std::endl;
  // An error box during the run gives a failing exit code even though the file and the JSON line
  // were written.
  return s.finish(s.failures() == 0 ? 0 : kRunExit);
}

}  // namespace qxapp
