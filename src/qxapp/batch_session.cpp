/*
 * Carries a batch command from its command line to its last output file. read_inputs checks the
 * inputs and keeps them in members, make_host builds the host from those members, and each
 * finished job then reports through job_line, while fail and tell_boxes add up the failures.
 * finish comes last, since it turns the list of finished folders into the CSV and saves the host's
 * terminal text. The checks print their own reason and hand back an exit code, so a caller only
 * has to return a non-zero code as it is.
 */
#include "batch_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <algorithm>
#include <exception>
#include <iostream>

#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxfunctions/patterns/irf_io.h"
#include "qxgui/protocols/batch_results.h"

namespace qxapp {
namespace {

/// The structures of a folder that the CIF reader takes, as the materials table lists them; the
/// others are named on standard error and left out.
QStringList usable_structures(const QString& folder, const QStringList& ids, bool quiet) {
  // All files go into one reader so that a single summary can judge them together; quiet only
  // silences the messages, and the files are left out either way.
  qx::CifReaderWriter reader;
  for (const QString& id : ids) {
    try {
      // The right side of the assignment is evaluated first, so a file that throws leaves no empty
      // entry in data and the count test below drops it.
      reader.data[id.toStdString()] = qx::read_cif_file(QDir(folder).filePath(id + ".cif").toStdString());
    } catch (const std::exception& e) {
      if (!quiet) std::cerr << id.toStdString() << ".cif is left out: " << e.what() << '\n';
    }
  }
  const std::vector<std::string> incomplete = reader.get_data_summary().second;
  for (const std::string& id : incomplete)
    if (!quiet)
      std::cerr << id << ".cif is left out: a required item (cell, space group or sites) is missing\n";
  // Walks ids rather than the reader's map, so the result keeps the order of the folder listing.
  QStringList usable;
  for (const QString& id : ids)
    if (reader.data.count(id.toStdString()) &&
        std::find(incomplete.begin(), incomplete.end(), id.toStdString()) == incomplete.end())
      usable << id;
  return usable;
}

}  // namespace

// The raw pointer is taken before ownership moves to the installed provider slot; it is how
// tell_boxes reaches the collected texts, and it is valid only while this session's provider stays
// installed.
BatchSession::BatchSession(BatchOptions options, QStringList agreed) : o_(std::move(options)) {
  auto dialogs = std::make_unique<qxgui::BatchDialogs>(std::move(agreed));
  dialogs_ = dialogs.get();
  previous_dialogs_ = qxgui::install_dialog_provider(std::move(dialogs));
}

// The host goes first, while the session's own provider is still installed, so a box opened during
// its teardown does not reach the restored one.
BatchSession::~BatchSession() {
  host_.reset();
  qxgui::install_dialog_provider(std::move(previous_dialogs_));
}

int BatchSession::usage(const QString& command, const QString& why) {
  std::cerr << why.toStdString() << '\n' << batch_usage(command).toStdString() << '\n';
  return kUsageExit;
}

int BatchSession::read_inputs(bool structures, bool patterns) {
  if (!o_.project.isEmpty()) {
    if (!o_.patterns.isEmpty())
      return usage(o_.command, "the patterns come from the project: give either --project or patterns");
    if (!QFileInfo(o_.project).isFile())
      return usage(o_.command, "the project file " + o_.project + " does not exist");
    try {
      project_ = read_project(o_.project);
    } catch (const std::exception& e) {
      std::cerr << "the project file " << o_.project.toStdString() << " cannot be used: " << e.what()
                << "\nnothing was started\n";
      return kRunExit;
    }
    for (const QString& missing : project_->missing)
      if (!o_.quiet) std::cerr << "the project names " << missing.toStdString() << ", which is not found\n";
    // Only checked entries are run, so a project without one is refused here; later code can take
    // the first checked entry without testing for it.
    if (project_->checked.isEmpty()) {
      std::cerr << "the project " << o_.project.toStdString()
                << " has no checked pattern entry: nothing was started\n";
      return kRunExit;
    }
    // The command line wins: the project's folder and selection only fill what was left empty.
    if (o_.cif_folder.isEmpty()) o_.cif_folder = project_->cif_folder;
    if (o_.phases.isEmpty()) o_.phases = project_->selection;
    // The project brings its own entries, so the branch that demands --format, --irf and pattern
    // paths must be skipped.
    patterns = false;
    // Its control files may make the structures unnecessary; a folder it names is still checked.
    structures = structures && !o_.cif_folder.isEmpty();
  }
  if (structures) {
    if (o_.cif_folder.isEmpty()) return usage(o_.command, "--cif-folder is needed");
    const QStringList cifs = QDir(o_.cif_folder).entryList({"*.cif"}, QDir::Files, QDir::Name);
    if (cifs.isEmpty()) {
      std::cerr << "the CIF folder " << o_.cif_folder.toStdString()
                << " holds no .cif files: nothing was started\n";
      return kRunExit;
    }
    QStringList all;
    // Only the last suffix is cut: Fe2O3.b.cif becomes the phase Fe2O3.b, which is the name
    // --phases has to give.
    for (const QString& c : cifs) all << QFileInfo(c).completeBaseName();
    for (const QString& id : o_.phases)
      if (!all.contains(id))
        return usage(o_.command, "the phase " + id + " has no " + id + ".cif in " + o_.cif_folder);
    // Named phases are taken as given once their file exists; only a whole folder is filtered by
    // what the reader can use.
    phases_ = o_.phases.isEmpty() ? usable_structures(o_.cif_folder, all, o_.quiet) : o_.phases;
    if (phases_.isEmpty()) {
      std::cerr << "no structure of " << o_.cif_folder.toStdString() << " can be used: nothing was started\n";
      return kRunExit;
    }
  }
  if (patterns) {
    if (o_.format.isEmpty() || o_.irf.isEmpty() || o_.patterns.isEmpty())
      return usage(o_.command, "--format, --irf and at least one pattern are needed");
    try {
      // apply_irf works on a temporary, just to learn which settings the file overrides;
      // o_.instrument stays as the user gave it for read_batch_pattern below. An unreadable
      // resolution file is also reported here once, before any pattern is read.
      const QStringList overridden =
          qxgui::PatternInstrument(o_.instrument).apply_irf(qx::IrfIO(o_.irf.toStdString()));
      if (!overridden.isEmpty() && !o_.quiet)
        std::cerr << "the resolution file " << o_.irf.toStdString() << " sets "
                  << overridden.join(", ").toStdString() << " itself: its values are used\n";
    } catch (const std::exception& e) {
      std::cerr << "the resolution file " << o_.irf.toStdString() << " cannot be read: " << e.what() << '\n';
      return kRunExit;
    }
    QStringList jobs;
    for (const QString& path : o_.patterns) {
      try {
        patterns_.push_back(qxgui::read_batch_pattern(path, o_.format, o_.irf, o_.instrument));
      } catch (const std::exception& e) {
        std::cerr << path.toStdString() << ": cannot be read as " << o_.format.toStdString() << ": "
                  << e.what() << "\nnothing was started\n";
        return kRunExit;
      }
      // The base name serves as the job name, so a/Si.xy and b/Si.dat would both be Si and are
      // refused, even though their paths differ.
      const QString job = QFileInfo(path).completeBaseName();
      if (jobs.contains(job)) {
        std::cerr << "two patterns share the name " << job.toStdString() << ": nothing was started\n";
        return kRunExit;
      }
      jobs << job;
    }
  }
  // The cluster is checked before anything is written. For other backends cluster_ stays null,
  // which make_host passes on with 0 job slots.
  if (o_.backend.kind == qxgui::BackendSettings::Kind::Slurm) {
    QString error;
    auto slurm = qxgui::make_backend(o_.backend, &error);
    const QString problem = slurm ? slurm->problem() : error;
    if (!problem.isEmpty()) {
      std::cerr << "the Slurm backend cannot be used: " << problem.toStdString() << "\nnothing was started\n";
      return kRunExit;
    }
    cluster_ = std::move(slurm);
  }
  return 0;
}

qxgui::BatchHost& BatchSession::make_host() {
  host_ = std::make_unique<qxgui::BatchHost>(QDir(o_.work).absolutePath(), cluster_,
                                             cluster_ ? o_.backend.job_slots : 0);
  // The order of adding matters, because sources_of and finish use an entry's position.
  // read_inputs fills either patterns_ or project_, so the two loops do not mix entries.
  for (qx::DiffractionSignal& p : patterns_) host_->add_entry(p);
  if (project_)
    for (auto& entry : project_->entries) host_->add_entry(entry);
  host_->phases = phases_;
  host_->cif_folder = o_.cif_folder.isEmpty() ? QString() : QFileInfo(o_.cif_folder).absoluteFilePath();
  return *host_;
}

int BatchSession::make_work_directory() {
  // The results table is written at the end; a folder it cannot go to is said before the run.
  if (!o_.csv.isEmpty() && !QFileInfo(QFileInfo(o_.csv).absolutePath()).isDir()) {
    std::cerr << "the results table " << o_.csv.toStdString()
              << " cannot be written: its folder does not exist; nothing was started\n";
    return kRunExit;
  }
  const QString work = QDir(o_.work).absolutePath();
  // mkpath also succeeds when the folder already exists, so a repeated run in the same place
  // passes, and writing needs the separate probe below.
  if (!QDir().mkpath(work)) {
    std::cerr << "cannot create the work directory " << work.toStdString() << ": nothing was started\n";
    return kRunExit;
  }
  // A probe file tells a folder that exists but cannot be written to.
  QSaveFile probe(QDir(work).filePath(".kalvenor-write-probe"));
  // Opening has to create a temporary file in the folder, which is the real test; cancelWriting
  // then discards it, so no probe file is left behind.
  const bool writable = probe.open(QIODevice::WriteOnly) && probe.write("", 0) == 0;
  probe.cancelWriting();
  if (!writable) {
    std::cerr << "the work directory " << work.toStdString()
              << " cannot be written to: nothing was started\n";
    return kRunExit;
  }
  return 0;
}

QStringList BatchSession::sources_of(const QString& jobid) const {
  QStringList sources;
  // The position of a job in entry_jobs is also its entry number. Before make_host, or for an
  // unknown job, the list stays empty.
  const int k = host_ ? static_cast<int>(host_->entry_jobs().indexOf(jobid)) : -1;
  if (k < 0) return sources;
  for (const qx::DiffractionSignal& p : host_->entry(k)) sources << QString::fromStdString(p.filename);
  return sources;
}

void BatchSession::job_line(const QString& folder, const QString& jobid, double seconds) {
  const QJsonObject line = qxgui::refined_job_json(folder, jobid, sources_of(jobid), seconds);
  // The flush lets a program reading standard output see each job as it ends.
  std::cout << QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() << std::endl;
  // Must stay above the quiet return: the CSV needs the folder of every reported job, whether or
  // not progress is shown.
  done_ << folder;
  if (o_.quiet) return;
  const QJsonValue rwp = line["rwp"];
  // The total grows when more jobs end than were expected: with 3 expected, the fourth prints
  // [4/4] rather than [4/3].
  std::cerr << '[' << done_.size() << '/' << std::max(expected_, static_cast<int>(done_.size())) << "] "
            << jobid.toStdString() << " Rwp "
            << (rwp.isDouble() ? QString::number(rwp.toDouble(), 'f', 2).toStdString() : std::string("-"))
            << ' ' << QString::number(seconds, 'f', 2).toStdString() << " s" << std::endl;
}

void BatchSession::fail(const QString& text) {
  ++failures_;
  std::cerr << text.toStdString() << std::endl;
}

bool BatchSession::tell_boxes(bool print) {
  const QStringList texts = dialogs_->take();
  failures_ += dialogs_->take_errors();  // an error box is a failure of the run, told or not
  if (!print) return !texts.isEmpty();
  for (const QString& text : texts) {
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
      // A line that starts with a job identifier is said of its pattern.
      QString said = line;
      // For "Si: no convergence" the job is Si, and the line becomes "data/Si.xy: Si: no
      // convergence". A line without a colon is compared as a whole, and one that matches no entry
      // is printed unchanged.
      const QString job = line.section(':', 0, 0).trimmed();
      const QStringList sources = host_ ? sources_of(job) : QStringList{};
      if (!sources.isEmpty()) said = sources.join(", ") + ": " + line;
      std::cerr << said.toStdString() << '\n';
    }
  }
  std::cerr << std::flush;
  return !texts.isEmpty();
}

int BatchSession::finish(int code) {
  tell_boxes();  // a box shown after the last report still reaches standard error
  if (!o_.csv.isEmpty()) {
    // Rows in pattern order, as the results view sorts them, whatever order the jobs ended in.
    QStringList folders = done_;
    if (host_) {
      const QStringList& jobs = host_->entry_jobs();
      // The folder's last part is the job name. With entries A, B and folders finished as w/B,
      // w/A, the rows become A, B. A folder that matches no entry gets index -1 and sorts first,
      // and equal keys keep their finishing order.
      std::stable_sort(folders.begin(), folders.end(), [&](const QString& a, const QString& b) {
        return jobs.indexOf(QFileInfo(a).fileName()) < jobs.indexOf(QFileInfo(b).fileName());
      });
    }
    // The target is replaced only by commit, so a failure before that leaves an earlier table
    // untouched. An exception from series_csv leaves written false and so reaches the same exit
    // code.
    QSaveFile csv(o_.csv);
    bool written = false;
    try {
      written = csv.open(QIODevice::WriteOnly | QIODevice::Text) &&
                csv.write(qxgui::series_csv(folders).toUtf8()) >= 0 && csv.commit();
    } catch (const std::exception& e) {
      std::cerr << "the results table cannot be made: " << e.what() << '\n';
    }
    if (!written) {
      std::cerr << "the results table cannot be written to " << o_.csv.toStdString() << '\n';
      // Only a success is turned into a failure; a code the caller already chose is kept.
      code = code == 0 ? kRunExit : code;
    }
  }
  // make_host does not create the work directory, so a run that stopped before it was made has no
  // place for the log. The name comes from the command, such as refine_terminal.log, so repeating
  // a command in the same folder replaces its log.
  if (host_ && QDir(o_.work).exists()) {
    // The terminal text of the whole run stays beside the run folders.
    QSaveFile log(QDir(o_.work).filePath(o_.command + "_terminal.log"));
    if (!log.open(QIODevice::WriteOnly | QIODevice::Text) || log.write(host_->log().toUtf8()) < 0 ||
        !log.commit())
      std::cerr << "the terminal text cannot be written to " << log.fileName().toStdString() << '\n';
  }
  return code;
}

}  // namespace qxapp
