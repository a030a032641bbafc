#include "batch_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <exception>
#include <iostream>

#include "qxfunctions/patterns/irf_io.h"
#include "qxgui/protocols/search_headless.h"

namespace qxapp {
namespace {

const char* const kUsage =
    "usage: kalvenorapp --batch search --cif-folder DIR --format FMT --irf FILE.irf [--param LABEL=VALUE "
    "...] [--instrument LABEL=VALUE ...] [--work-dir DIR] PATTERN...";

int usage(const QString& why) {
  std::cerr << why.toStdString() << '\n' << kUsage << '\n';
  return 2;
}

}  // namespace

int run_batch(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(2);
  if (args.isEmpty() || args.takeFirst() != "search") return usage("only the batch mode 'search' exists");
  QString cif_folder, format, irf, work = QDir::currentPath();
  qxgui::SearchSettings settings;
  qxgui::PatternInstrument instrument;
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
    } else if (a == "--param") {
      QString pair;
      if (!value(pair) || !pair.contains('=')) return usage("--param needs LABEL=VALUE");
      QString error;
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
  if (cif_folder.isEmpty() || format.isEmpty() || irf.isEmpty() || patterns.isEmpty())
    return usage("--cif-folder, --format, --irf and at least one pattern are needed");
  const QStringList cifs = QDir(cif_folder).entryList({"*.cif"}, QDir::Files, QDir::Name);
  if (cifs.isEmpty()) {
    std::cerr << "the CIF folder " << cif_folder.toStdString()
              << " holds no .cif files: nothing was started\n";
    return 1;
  }
  QStringList candidates;
  for (const QString& c : cifs) candidates << QFileInfo(c).completeBaseName();
  if (!QDir().mkpath(work)) {
    std::cerr << "cannot create the work directory " << work.toStdString() << '\n';
    return 1;
  }

  qxgui::HeadlessSearch search(QDir(work).absolutePath());
  int failures = 0;
  try {
    // As in the import dialog, what the resolution file states wins over the instrument fields.
    const QStringList overridden =
        qxgui::PatternInstrument(instrument).apply_irf(qx::IrfIO(irf.toStdString()));
    if (!overridden.isEmpty())
      std::cerr << "the resolution file " << irf.toStdString() << " sets "
                << overridden.join(", ").toStdString() << " itself: its values are used\n";
  } catch (const std::exception& e) {
    std::cerr << "the resolution file " << irf.toStdString() << " cannot be read: " << e.what() << '\n';
    return 1;
  }
  for (const QString& path : patterns) {
    try {
      search.add_pattern(path, format, irf, instrument);
    } catch (const std::exception& e) {
      std::cerr << path.toStdString() << ": cannot be searched: " << e.what() << '\n';
      ++failures;
    }
  }
  if (search.entries() == 0) return 1;
  try {
    search.run(cif_folder, candidates, settings,
               [&](const qxgui::SearchOutcome& out, const QString& pattern, double seconds) {
                 if (out.aborted || !out.readable) {
                   std::cerr << pattern.toStdString() << ": cannot be searched: "
                             << (out.message.isEmpty()
                                     ? std::string("the final refinement gave no readable results")
                                     : out.message.toStdString())
                             << '\n';
                   ++failures;
                   return;
                 }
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
  if (!log.open(QIODevice::WriteOnly | QIODevice::Text) || log.write(search.log().toUtf8()) < 0 ||
      !log.commit())
    std::cerr << "the terminal text cannot be written to " << log.fileName().toStdString() << '\n';
  return failures == 0 ? 0 : 1;
}

}  // namespace qxapp
