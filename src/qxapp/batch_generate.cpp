// kalvenorapp --batch generate: control files made by the converter from the structures and each
// pattern, as an editor's "++" makes them, written as J.pcr into the output folder.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>
#include <iostream>

#include "batch_commands.h"
#include "batch_session.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/generation_runner.h"

namespace qxapp {

// One generation run serves all chosen entries; afterwards each gets its own file and JSON line.
// An entry that fails is recorded and skipped, so the others are still written.
int batch_generate(const BatchOptions& o) {
  if (!o.params.isEmpty()) return BatchSession::usage(o.command, "--param is not used by the generation");
  if (!o.csv.isEmpty())
    return BatchSession::usage(o.command, "--csv is not used by the generation: it prints no refined values");
  BatchSession s(o);
  // Zero means go on; any other value is the exit code to return.
  if (const int code = s.read_inputs(true, true)) return code;
  qxgui::BatchHost& host = s.make_host();
  if (const int code = s.make_work_directory()) return code;
  // A relative output folder is taken from the work folder, an absolute one stays as it is, and an
  // empty one means the work folder itself.
  const QString output =
      QDir::cleanPath(QDir(o.work).absoluteFilePath(o.output.isEmpty() ? QString(".") : o.output));
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(output)) {
    std::cerr << "cannot create the output folder " << output.toStdString() << '\n';
    return s.finish(kRunExit);
  }
  // A project's checked entries, as the window would generate them; every given pattern otherwise.
  QList<int> chosen;
  if (s.project())
    chosen = s.project()->checked;
  else
    for (int k = 0; k < host.entry_count(); ++k) chosen << k;
  // The generation call takes no list of entries, so the selection has to be set on the host
  // beforehand.
  host.set_checked(chosen);
  QElapsedTimer clock;
  clock.start();
  host.run([&] { host.generation(true).init_generate_pcr(true); });
  // Time of the whole run: every JSON line repeats this value, which is not a time per pattern.
  const double seconds = clock.elapsed() / 1000.0;
  s.tell_boxes();
  for (const int k : chosen) {
    const QString job = host.entry_jobs().value(k);
    const QString sources = s.sources_of(job).join(", ");
    auto& pcrs = host.manual_editor().pattern_pcrs;
    const auto it = pcrs.find(job);
    if (it == pcrs.end()) {
      s.fail(sources + ": step generate: the converter made no control file for " + job);
      continue;
    }
    const QString target = QDir(output).filePath(job + ".pcr");
    try {
      // A false return is turned into an exception so that both kinds of write failure are
      // reported in one place.
      if (!it->second.write_pcr_custom(target.toStdString()))
        throw std::runtime_error("the file cannot be written");
    } catch (const std::exception& e) {
      s.fail(sources + ": step write: " + target + ": " + QString::fromLocal8Bit(e.what()));
      continue;
    }
    QJsonArray phases;
    for (const std::string& id : it->second.read_ids()) phases.append(QString::fromStdString(id));
    const QJsonObject line{{"pattern", sources},
                           {"job", job},
                           {"control_file", target},
                           {"phases", phases},
                           {"seconds", seconds}};
    // Compact JSON keeps one object per line, and std::endl flushes it so that a reading script
    // gets it at once.
    std::cout << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << std::endl;
  }
  // A single failed entry makes the exit code kRunExit, even though other control files were
  // written.
  return s.finish(s.failures() == 0 ? 0 : kRunExit);
}

}  // namespace qxapp
