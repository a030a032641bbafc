/*
 * Searches patterns for the phases of a CIF folder, printing one JSON line per readable result on
 * standard output and reasons and progress on standard error. batch_search reads its arguments,
 * then checks the CIF folder, work directory, cluster and resolution file in that order, and only
 * then adds the patterns to a HeadlessSearch and runs it once. The run hands each outcome to a
 * callback, which prints it or counts a failure. The exit code is 2 for a refused command line and
 * 1 when a check, a pattern or the run fails.
 */
#include "batch_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <exception>
#include <iostream>
#include <memory>

#include "qxfunctions/patterns/irf_io.h"
#include "qxgui/jobs/execution_backend.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/search_headless.h"
#include "stderr_dialogs.h"

namespace qxapp {
namespace {

/// The engine's own words about a failure in a stretch of the terminal text: the last line that
/// says "Singular Matrix" or "ERROR:", with the warnings printed before it (a bad value named there
/// is the cause). Empty when the engine said nothing of the kind.
QString engine_reason(const QString& text) {
  // Repeated warnings are kept once, in the order they first appear. The lines "WARNING: x",
  // "ERROR: y", "WARNING: x" give: the engine said "ERROR: y" after WARNING: x.
  QStringList warnings;
  QString error;
  for (const QString& raw : text.split('\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith("WARNING:") && !warnings.contains(line)) warnings << line;
    // A later match replaces an earlier one. "Singular Matrix" counts anywhere in the line,
    // "ERROR:" only at its start.
    if (line.contains("Singular Matrix") || line.startsWith("ERROR:")) error = line;
  }
  if (error.isEmpty()) return {};
  return "the engine said \"" + error + "\"" +
         (warnings.isEmpty() ? QString() : " after " + warnings.join("; "));
}

// Returns the exit code of a refused command line, the same value as kUsageExit, so that a failed
// check can print and leave in one statement.
int usage(const QString& why) {
  std::cerr << why.toStdString() << '\n' << batch_usage("search").toStdString() << '\n';
  return 2;
}

}  // namespace

int batch_search(QStringList args) {
  // Boxes of the run go to standard error and count as failures; the caller's provider comes back.
  auto dialogs = std::make_unique<StandardErrorDialogs>();
  // Moving the unique_ptr does not move the object, so this reference stays good while the
  // provider is installed. The final return reads the count before ~Restore takes the provider
  // out.
  const StandardErrorDialogs& boxes = *dialogs;
  // A destructor does the restoring because the function has many early returns. `search` is
  // declared later and so destroyed first, while this run's provider is still installed.
  struct Restore {
    std::unique_ptr<qxgui::DialogProvider> previous;
    ~Restore() { qxgui::install_dialog_provider(std::move(previous)); }
  } restore{qxgui::install_dialog_provider(std::move(dialogs))};
  QString cif_folder, format, irf, work = QDir::currentPath();
  qxgui::SearchSettings settings;
  qxgui::PatternInstrument instrument;
  qxgui::BackendSettings backend;  // jobs run on this machine unless a cluster is asked for
  QStringList patterns;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    auto value = [&](QString& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (a == "--cif-folder") {
      if (!value(cif_folder)) return usage("--cif-folder needs a folder");
    } else if (a == "--format") {
      if (!value(format)) return usage("--format needs a format key");
    } else if (a == "--irf") {
      if (!value(irf)) return usage("--irf needs a file");
    } else if (a == "--work-dir") {
      if (!value(work)) return usage("--work-dir needs a folder");
    } else if (a == "--backend") {
      QString kind;
      if (!value(kind) || (kind.toLower() != "local" && kind.toLower() != "slurm"))
        return usage("--backend needs local or slurm");
      backend.kind = kind.toLower() == "slurm" ? qxgui::BackendSettings::Kind::Slurm
                                               : qxgui::BackendSettings::Kind::Local;
    } else if (a == "--slurm-partition") {
      if (!value(backend.partition)) return usage("--slurm-partition needs a partition name");
    } else if (a == "--slurm-slots" || a == "--slurm-time-limit") {
      QString text;
      bool ok = false;
      const int number = value(text) ? text.toInt(&ok) : 0;
      const bool for_slots = a == "--slurm-slots";
      if (!ok || number < (for_slots ? 1 : 0))
        return usage(
            a + (for_slots ? " needs a whole number of at least 1" : " needs a whole number of minutes"));
      (for_slots ? backend.job_slots : backend.time_limit_minutes) = number;
    } else if (a == "--slurm-options") {
      if (!value(backend.extra_options)) return usage("--slurm-options needs the options as one argument");
      QString error;
      if (!qxgui::SlurmBackend::split_options(backend.extra_options, &error)) return usage(error);
    } else if (a == "--param") {
      QString pair;
      if (!value(pair) || !pair.contains('=')) return usage("--param needs LABEL=VALUE");
      QString error;
      // Applied at once, so a pair that set() refuses ends the run before any folder or file is
      // made. The value may hold further equals signs.
      if (!settings.set(pair.section('=', 0, 0), pair.section('=', 1), &error)) return usage(error);
    } else if (a == "--instrument") {
      QString pair;
      if (!value(pair) || !pair.contains('=')) return usage("--instrument needs LABEL=VALUE");
      QString error;
      if (!instrument.set(pair.section('=', 0, 0), pair.section('=', 1), &error)) return usage(error);
    } else if (a.startsWith("--")) {
      return usage("unknown option " + a);
    } else {
      patterns << a;
    }
  }
  if (cif_folder.isEmpty() || format.isEmpty() || patterns.isEmpty())
    return usage("--cif-folder, --format and at least one pattern are needed");
  // The name filter ignores case, so A.CIF counts too; subfolders are not entered. A folder that
  // does not exist gives an empty list and ends in the same message.
  const QStringList cifs = QDir(cif_folder).entryList({"*.cif"}, QDir::Files, QDir::Name);
  if (cifs.isEmpty()) {
    std::cerr << "the CIF folder " << cif_folder.toStdString()
              << " holds no .cif files: nothing was started\n";
    return 1;
  }
  QStringList candidates;
  // Only the last suffix is cut: a.b.cif becomes the candidate a.b, where baseName() would leave
  // just a.
  for (const QString& c : cifs) candidates << QFileInfo(c).completeBaseName();
  // Succeeds as well when the folder already exists. Coming after the CIF check, it leaves no new
  // folder behind when there is nothing to search with.
  if (!QDir().mkpath(work)) {
    std::cerr << "cannot create the work directory " << work.toStdString() << '\n';
    return 1;
  }
  if (irf.isEmpty()) {
    // Without a resolution file the instrument fields (or their defaults) are all there is.
    irf = QDir(work).absoluteFilePath("batch_instrument.irf");
    // The file written here is read back below and passed to add_pattern like one given with
    // --irf, so the later steps need no second case.
    try {
      qxgui::write_instrument_irf(irf, instrument);
    } catch (const std::exception& e) {
      std::cerr << "no --irf was given and " << e.what() << '\n';
      return 1;
    }
  }

  // Stays null for local runs; the scheduler hook further down is then not set.
  std::shared_ptr<const qxgui::ExecutionBackend> cluster;
  if (backend.kind == qxgui::BackendSettings::Kind::Slurm) {
    QString error;
    auto slurm = qxgui::make_backend(backend, &error);
    // Two failures meet here: a backend that could not be made, with the reason in `error`, and
    // one that was made but reports a problem of its own.
    const QString problem = slurm ? slurm->problem() : error;
    if (!problem.isEmpty()) {
      std::cerr << "the Slurm backend cannot be used: " << problem.toStdString() << "\nnothing was started\n";
      return 1;
    }
    cluster = std::move(slurm);
  }

  qxgui::HeadlessSearch search(QDir(work).absolutePath());
  search.on_error = [](const QString& line) { std::cerr << line.toStdString() << '\n'; };
  // A search takes minutes: each scan cycle and detected phase is told on standard error.
  search.progress = [](const QString& line) { std::cerr << line.toStdString() << std::endl; };
  // Has to be set before run(). The lambda holds `cluster` and `backend` by reference, which works
  // because both are declared before `search` and outlive it.
  if (cluster)
    search.watch = [&](qxgui::KalvenorProcessScheduler& scheduler) {
      scheduler.set_backend(cluster, backend.job_slots);
    };
  int failures = 0;
  try {
    // As in the import dialog, what the resolution file states wins over the instrument fields.
    const qx::IrfIO resolution(irf.toStdString());
    for (const std::string& w : resolution.warnings)
      std::cerr << "the resolution file " << irf.toStdString() << ": " << w << '\n';
    // apply_irf works on a temporary copy, and only the list it returns is used, for the note
    // below. `instrument` itself goes unchanged to add_pattern.
    const QStringList overridden = qxgui::PatternInstrument(instrument).apply_irf(resolution);
    if (!overridden.isEmpty())
      std::cerr << "the resolution file " << irf.toStdString() << " sets "
                << overridden.join(", ").toStdString() << " itself: its values are used\n";
  } catch (const std::exception& e) {
    std::cerr << "the resolution file " << irf.toStdString() << " cannot be read: " << e.what() << '\n';
    return 1;
  }
  // A pattern that cannot be added is told and counted, and the others are still searched; the
  // exit code is then 1 even if all of those succeed.
  for (const QString& path : patterns) {
    try {
      search.add_pattern(path, format, irf, instrument);
    } catch (const std::exception& e) {
      std::cerr << path.toStdString() << ": cannot be searched: " << e.what() << '\n';
      ++failures;
    }
  }
  // Each refused pattern has already had its reason printed above.
  if (search.entries() == 0) return 1;
  qsizetype log_from = 0;  // where the terminal text of the entry being told starts
  try {
    search.run(cif_folder, candidates, settings,
               [&](const qxgui::SearchOutcome& out, const QString& pattern, double seconds) {
                 const QString entry_log = search.log().mid(log_from);
                 // Advanced before the failure branch returns, so a failed entry's text is not
                 // blamed on the next one. With a log of 1000 characters after the first entry and
                 // 1600 after the second, the second slice is the 600 from position 1000.
                 log_from = search.log().size();
                 if (out.aborted || !out.readable) {
                   const QString cause = engine_reason(entry_log);
                   std::cerr << pattern.toStdString() << ": cannot be searched: "
                             << (out.message.isEmpty()
                                     ? std::string("the final refinement gave no readable results")
                                     : out.message.toStdString())
                             << (cause.isEmpty() ? std::string() : " (" + cause.toStdString() + ")") << '\n';
                   ++failures;
                   return;
                 }
                 // Compact JSON has no line breaks, which keeps one result to one line, and
                 // std::endl flushes it so that a reading script gets it as soon as the pattern is
                 // done.
                 std::cout << QJsonDocument(qxgui::search_outcome_json(out, pattern, seconds))
                                  .toJson(QJsonDocument::Compact)
                                  .toStdString()
                           << std::endl;
               });
  } catch (const std::exception& e) {
    std::cerr << "the search cannot run: " << e.what() << '\n';
    return 1;
  }
  // The terminal text of the whole search stays beside the job folders.
  QSaveFile log(QDir(work).filePath("search_terminal.log"));
  // QSaveFile puts the file in place only at commit(), so a failed write leaves an earlier log as
  // it was. A failure here is told but does not change the exit code.
  if (!log.open(QIODevice::WriteOnly | QIODevice::Text) || log.write(search.log().toUtf8()) < 0 ||
      !log.commit())
    std::cerr << "the terminal text cannot be written to " << log.fileName().toStdString() << '\n';
  // Errors the search gathered and boxes shown during the run also give 1, even when every pattern
  // printed its result.
  return failures == 0 && search.errors().isEmpty() && boxes.failures == 0 ? 0 : 1;
}

}  // namespace qxapp
