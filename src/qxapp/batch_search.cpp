#include "batch_search.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <exception>
#include <iostream>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxfunctions/resources.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_runner.h"
#include "qxgui/shell/appinfo.h"
#include "qxgui/shell/execution_backend.h"
#include "qxgui/shell/scheduler.h"

namespace qxapp {
namespace {

const char* const kUsage =
    "usage: kalvenorapp --batch search --cif-folder DIR --format FMT --irf FILE.irf [--param LABEL=VALUE "
    "...] "
    "[--work-dir DIR] [--backend local|slurm] [--slurm-partition P] [--slurm-slots N] "
    "[--slurm-time-limit MINUTES] [--slurm-options \"OPTIONS\"] PATTERN...";

/// One pattern per entry, searched in the work directory; the terminal goes to standard error.
class BatchHost : public qxgui::RunHost {
 public:
  explicit BatchHost(QString work) : work_(std::move(work)) {}
  void report(const QString& text) override { log += text; }
  void prompt() override {}
  QWidget* dialog_parent() override { return nullptr; }
  QString work_directory() const override { return work_; }
  QString results_path() const override { return results_; }
  void set_results_path(const QString& path) override { results_ = path; }
  void show_terminal() override {}
  void set_kill_enabled(bool) override {}
  QString job_identifier(const QString&, int counter) const override {
    return counter >= 0 && counter < jobs.size() ? jobs[counter] : QString();
  }
  QStringList checked_job_identifiers() const override { return jobs; }
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override {
    return entry >= 0 && entry < static_cast<int>(patterns.size()) && index == 0 ? &patterns[entry] : nullptr;
  }
  QStringList jobs;
  std::vector<qx::DiffractionSignal> patterns;
  QString log;

 private:
  QString work_, results_;
};

int usage(const QString& why) {
  std::cerr << why.toStdString() << '\n' << kUsage << '\n';
  return 2;
}

QJsonObject outcome_json(const qxgui::SearchOutcome& out, const QString& pattern, double seconds) {
  QJsonObject line{{"pattern", pattern}, {"seconds", seconds}};
  QJsonArray phases;
  double rwp = std::nan("");
  try {
    qx::PcrIO pcr(out.folder.toStdString(), out.jobid.toStdString());
    if (out.readable && pcr.read_custom_pcr()) {
      const qx::SumIO sum(out.folder.toStdString(), out.jobid.toStdString());
      const qx::SumResults all = sum.parse_all_info(pcr);
      for (const QString& id : out.detected) {
        const auto it = all.find({"Pattern 0", "weight_fractions", id.toStdString()});
        QJsonObject phase{{"identifier", id}};
        if (it != all.end()) {
          phase["weight_fraction"] = it->second.first;
          phase["uncertainty"] = it->second.second;
        }
        phases.append(phase);
      }
      const auto r = sum.parse_rwp(pcr);
      if (!r.empty()) rwp = r.begin()->second;
    }
  } catch (const std::exception&) {
  }
  line["phases"] = phases;
  line["rwp"] = std::isfinite(rwp) ? QJsonValue(rwp) : QJsonValue();
  return line;
}

}  // namespace

int run_batch(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(2);
  if (args.isEmpty() || args.takeFirst() != "search") return usage("only the batch mode 'search' exists");
  QString cif_folder, format, irf, work = QDir::currentPath();
  qxgui::SearchSettings settings;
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
      if (!settings.set(pair.section('=', 0, 0), pair.section('=', 1), &error)) return usage(error);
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

  BatchHost host(QDir(work).absolutePath());
  int failures = 0;
  QStringList sources;  // pattern path per job
  for (const QString& path : patterns) {
    try {
      qx::DiffractionSignal p = qx::DiffractionSignal::from_file(
          QFileInfo(path).absoluteFilePath().toStdString(), format.toStdString());
      p.irf = QFileInfo(irf).absoluteFilePath().toStdString();
      p.irf_res = "4";
      p.wavelength = {1.54056, 1.54439, 0.5};
      p.radiation = "xrd";
      p.geometry = "brag";
      p.get_background_asls(-3.0, 6.0);
      p.get_anchor_points(30);
      const QString job = QFileInfo(path).completeBaseName();
      if (host.jobs.contains(job))
        throw std::runtime_error("two patterns share the name " + job.toStdString());
      host.jobs << job;
      host.patterns.push_back(std::move(p));
      sources << path;
    } catch (const std::exception& e) {
      std::cerr << path.toStdString() << ": cannot be searched: " << e.what() << '\n';
      ++failures;
    }
  }
  if (host.jobs.isEmpty()) return 1;

  qxgui::SuitePaths suite;
  try {
    suite = qxgui::suite_paths(qx::resources_dir(), qxgui::host_system());
  } catch (const std::exception& e) {
    std::cerr << "the engine suite cannot be found: " << e.what() << '\n';
    return 1;
  }
  qxgui::KalvenorProcessScheduler scheduler;
  if (backend.kind == qxgui::BackendSettings::Kind::Slurm) {
    QString error;
    auto slurm = qxgui::make_backend(backend, &error);
    const QString problem = slurm ? slurm->problem() : error;
    if (!problem.isEmpty()) {
      std::cerr << "the Slurm backend cannot be used: " << problem.toStdString() << "\nnothing was started\n";
      return 1;
    }
    scheduler.set_backend(std::move(slurm), backend.job_slots);
  }
  qxgui::RunBookkeeping runs(host, scheduler);
  qxgui::SearchSources s;
  s.converter = suite.converter;
  s.engine = suite.engine;
  s.candidates = [&] { return candidates; };
  s.cif_folder = [&] { return QFileInfo(cif_folder).absoluteFilePath(); };
  s.entry_index = [&](const QString& jobid) { return static_cast<int>(host.jobs.indexOf(jobid)); };
  s.settings = [&] { return settings; };
  QElapsedTimer clock;
  size_t printed = 0;
  s.entry_finished = [&](const QString&, const QString&, bool) {};
  qxgui::SearchRunner runner(runs, s);
  runs.register_runner("SEARCH", &runner);
  auto print_new = [&] {
    // Entries are searched one after another; each line goes out as soon as its entry ends.
    const auto& outs = runner.outcomes();
    const size_t done = runner.running() ? (outs.empty() ? 0 : outs.size() - 1) : outs.size();
    for (; printed < done; ++printed) {
      const qxgui::SearchOutcome& out = outs[printed];
      const QString pattern = sources.value(static_cast<int>(host.jobs.indexOf(out.jobid)));
      if (out.aborted || !out.readable) {
        std::cerr << pattern.toStdString() << ": cannot be searched: "
                  << (out.message.isEmpty() ? std::string("the final refinement gave no readable results")
                                            : out.message.toStdString())
                  << '\n';
        ++failures;
        continue;
      }
      const double seconds = clock.elapsed() / 1000.0;
      std::cout
          << QJsonDocument(outcome_json(out, pattern, seconds)).toJson(QJsonDocument::Compact).toStdString()
          << std::endl;
      clock.restart();
    }
  };
  clock.start();
  runner.init_qx_search();
  while (runner.running()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    print_new();
  }
  print_new();
  return failures == 0 ? 0 : 1;
}

}  // namespace qxapp
