// Backend settings, the local backend and the Slurm backend (srun, sinfo, scancel as argument lists).
#include "qxgui/jobs/execution_backend.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include "qxgui/app/appinfo.h"

namespace qxgui {

namespace {

// Applies to the start and to the finish separately, so a silent client can block the caller for
// about twice this time.
constexpr int kClientTimeoutMs = 15000;

/// Runs a Slurm client program; its standard output, or nothing and the reason.
std::optional<QString> run_client(const QString& program, const QStringList& arguments, QString* error) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(kClientTimeoutMs)) {
    *error = program + " cannot be started: " + process.errorString();
    return std::nullopt;
  }
  if (!process.waitForFinished(kClientTimeoutMs)) {
    // kill returns at once; the short wait lets the process end before the QProcess is destroyed.
    process.kill();
    process.waitForFinished(1000);
    *error = program + " did not answer within " + QString::number(kClientTimeoutMs / 1000) + " s";
    return std::nullopt;
  }
  // The exit code means something only after a normal exit, so a crash is tested first.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *error = program + " failed: " + QString::fromUtf8(process.readAllStandardError()).trimmed();
    return std::nullopt;
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

const char* const kSwitchBack =
    "\n\nChoose \"Local\" (File > Preferences, or --backend local) to run the jobs on this machine.";

}  // namespace

// ---------------------------------------------------------------------------------------------------
// BackendSettings

BackendSettings BackendSettings::load(QSettings& store) {
  // Starts from the defaults, so a missing or unusable entry keeps its default and loading cannot
  // fail.
  BackendSettings s;
  store.beginGroup("execution");
  s.kind = store.value("backend", "Local").toString().compare("Slurm", Qt::CaseInsensitive) == 0
               ? Kind::Slurm
               : Kind::Local;
  s.partition = store.value("slurm_partition", s.partition).toString().trimmed();
  bool ok = false;
  const int count = store.value("slurm_slots", s.job_slots).toInt(&ok);
  // A count of 0, 5000 or "abc" is ignored and the default stays.
  if (ok && count >= 1 && count <= 4096) s.job_slots = count;
  const int minutes = store.value("slurm_time_limit", s.time_limit_minutes).toInt(&ok);
  // 0 is accepted and means no limit of our own: launch then leaves out --time.
  if (ok && minutes >= 0) s.time_limit_minutes = minutes;
  s.extra_options = store.value("slurm_options", s.extra_options).toString();
  store.endGroup();
  return s;
}

void BackendSettings::save(QSettings& store) const {
  store.beginGroup("execution");
  // load takes every word except "Slurm" (in any case) as local, so kind_text has to give that
  // word for Slurm.
  store.setValue("backend", kind_text(kind));
  store.setValue("slurm_partition", partition);
  store.setValue("slurm_slots", job_slots);
  store.setValue("slurm_time_limit", time_limit_minutes);
  store.setValue("slurm_options", extra_options);
  store.endGroup();
  // Writes now, so that the caller can read the outcome from status().
  store.sync();
}

std::unique_ptr<QSettings> BackendSettings::application_store() {
  return std::make_unique<QSettings>("Kalvenor", kAppName);
}

// ---------------------------------------------------------------------------------------------------
// SlurmBackend

SlurmBackend::SlurmBackend(BackendSettings settings)
    : settings_(std::move(settings)),
      options_(split_options(settings_.extra_options).value_or(QStringList{})) {}

// Splits the text into words, keeping quoted parts together, and refuses a word that is neither an
// option nor placed where a value may stand. In "-A proj" the word "proj" passes as the value of
// "-A"; in "--mem=4G proj" it is refused, because the "=" already gave the value. Empty text gives
// an empty list, which is valid and differs from nothing.
std::optional<QStringList> SlurmBackend::split_options(const QString& text, QString* error) {
  const QStringList words = QProcess::splitCommand(text);
  auto fail = [&](const QString& why) -> std::optional<QStringList> {
    if (error) *error = why;
    return std::nullopt;
  };
  bool value_may_follow = false;  // the previous word was an option that may take the next as its value
  for (const QString& word : words) {
    // "--" ends srun's options, so the ones launch adds afterwards would no longer be read as
    // options.
    if (word == "--") return fail("the extra Slurm options may not hold \"--\"");
    if (word.startsWith('-')) {
      value_may_follow = !word.contains('=') && word.size() > 1;
      continue;
    }
    if (!value_may_follow)
      return fail("the extra Slurm option word \"" + word + "\" is not an option or an option's value");
    // One option takes at most one word: in "-A proj more" the word "more" is refused.
    value_may_follow = false;
  }
  return words;
}

// Returns the first obstacle found, or an empty text when jobs can run. The cheap local checks
// come before the call to sinfo, which may wait for the cluster.
QString SlurmBackend::problem() const {
  for (const char* program : {"srun", "sinfo", "scancel"}) {
    if (QStandardPaths::findExecutable(program).isEmpty())
      return QString("Slurm is not available on this machine: the program ") + program + " cannot be found." +
             kSwitchBack;
  }
  QString error;
  // The constructor turns options it cannot split into an empty list, so the text is split again
  // here to bring the reason to light.
  if (!split_options(settings_.extra_options, &error))
    return "The Slurm settings cannot be used: " + error + "." + kSwitchBack;
  const auto listing = run_client("sinfo", {"--noheader", "--format=%P"}, &error);
  if (!listing) return "Slurm does not answer: " + error + kSwitchBack;
  QStringList partitions;
  QString default_partition;
  for (QString name : listing->split('\n', Qt::SkipEmptyParts)) {
    name = name.trimmed();
    // sinfo marks the default partition with a star: "debug*" and "batch" give both names, with
    // "debug" as the default.
    if (name.endsWith('*')) {
      name.chop(1);
      default_partition = name;
    }
    if (!name.isEmpty() && !partitions.contains(name)) partitions << name;
  }
  // Without a chosen partition launch passes no --partition, so the cluster must have a default
  // one.
  if (settings_.partition.isEmpty()) {
    if (default_partition.isEmpty())
      return QString("The Slurm cluster has no default partition: name one in File > Preferences.") +
             "\n\nPartitions: " + partitions.join(", ");
    return {};
  }
  if (!partitions.contains(settings_.partition))
    return "The Slurm partition \"" + settings_.partition + "\" does not exist.\n\nPartitions: " +
           (partitions.isEmpty() ? QString("none") : partitions.join(", ")) + kSwitchBack;
  return {};
}

std::pair<QString, QStringList> SlurmBackend::launch(const QString& program, const QStringList& arguments,
                                                     const QString& tag, const QString& workdir) const {
  // The free options go first so that the job's own name, folder and shape always hold; --verbose
  // makes srun name the job id on its standard error, which Kill and the watchdog need.
  QStringList args = options_;
  args << "--verbose"
       << "--job-name=" + tag << "--chdir=" + workdir << "--ntasks=1"
       << "--nodes=1";
  if (!settings_.partition.isEmpty()) args << "--partition=" + settings_.partition;
  if (settings_.time_limit_minutes > 0) args << "--time=" + QString::number(settings_.time_limit_minutes);
  // srun takes the first word that is not an option as the program, so everything after it belongs
  // to the job and no srun option may be added later.
  args << program << arguments;
  return {"srun", args};
}

QStringList SlurmBackend::job_ids(const QByteArray& diagnostics) const {
  // The colon or space after the digits is required, so an id cut off at the end of the output so
  // far is not taken for a shorter one. The multiline option lets ^ match at every line.
  static const QRegularExpression line(R"(^srun: job(?:id)? (\d+)[: ])", QRegularExpression::MultilineOption);
  QStringList ids;
  for (auto it = line.globalMatch(QString::fromUtf8(diagnostics)); it.hasNext();) {
    const QString id = it.next().captured(1);
    // srun may name a job more than once: "srun: job 42 queued" and "srun: jobid 42: nodes" give a
    // single "42".
    if (!ids.contains(id)) ids << id;
  }
  return ids;
}

// Returns the first line that shows srun turned the job down, or an empty text. The match is on
// srun's English wording and is case-sensitive.
QString SlurmBackend::refusal(const QByteArray& diagnostics) const {
  for (const QString& line : QString::fromUtf8(diagnostics).split('\n')) {
    if (line.contains("Unable to allocate resources") || line.startsWith("srun: fatal:") ||
        line.contains("Job submit/allocate failed") || line.contains("Invalid partition name") ||
        line.contains("unrecognized option") || line.contains("invalid option"))
      return line.trimmed();
  }
  return {};
}

QString SlurmBackend::cancel(const QStringList& job_ids) const {
  // With no ids there is nothing to cancel, which counts as success, and scancel is not started.
  if (job_ids.isEmpty()) return {};
  QString error;
  return run_client("scancel", job_ids, &error) ? QString() : error;
}

std::shared_ptr<const ExecutionBackend> make_backend(const BackendSettings& settings, QString* error) {
  if (settings.kind == BackendSettings::Kind::Local) return std::make_shared<LocalBackend>();
  QString why;
  // Checked before construction, because the constructor would silently drop options it cannot
  // split. Null comes back only from here; a local backend ignores the extra options.
  if (!SlurmBackend::split_options(settings.extra_options, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  return std::make_shared<SlurmBackend>(settings);
}

}  // namespace qxgui
