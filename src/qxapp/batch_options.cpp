/*
 * Fills a BatchOptions record from the arguments that follow a batch command and builds the usage
 * texts from one table of synopses. parse_batch_options walks the arguments once, left to right,
 * and returns the reason at the first one it refuses; std::nullopt means that all were accepted. A
 * .buf argument is expanded on the spot by buf_patterns, so patterns keep the order of the command
 * line. Only the form of single options is judged here; a missing required option is left to the
 * command that needs it.
 */
#include "batch_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>
#include <vector>

namespace qxapp {
namespace {

// These two fragments are built during static initialisation and read by the first call of
// usages(), so that call must not come from a static initialiser in another source file.
const QString kSources = "--format FMT --irf FILE.irf [--instrument LABEL=VALUE ...] PATTERN...|LIST.buf";
const QString kCommon =
    "[--work-dir DIR] [--backend local|slurm] [--slurm-partition P] [--slurm-slots N] "
    "[--slurm-time-limit MINUTES] [--slurm-options \"OPTIONS\"] [--quiet]";

/// Every batch command with its arguments, in the order the help lists them.
const std::vector<std::pair<QString, QString>>& usages() {
  // Help text only: the parser below does not read this table, so a new option has to be entered
  // in both places.
  static const std::vector<std::pair<QString, QString>> all{
      // The search has its own option reader: no pattern lists and no --quiet.
      {"search",
       "--cif-folder DIR --format FMT [--irf FILE.irf] [--param LABEL=VALUE ...] [--instrument LABEL=VALUE "
       "...] [--work-dir DIR] [--backend local|slurm] [--slurm-partition P] [--slurm-slots N] "
       "[--slurm-time-limit MINUTES] [--slurm-options \"OPTIONS\"] PATTERN..."},
      {"generate",
       "(--cif-folder DIR [--phases A,B] " + kSources + " | --project FILE.qxapp) [--output DIR] " + kCommon},
      {"refine", "--workflow WF.json (--cif-folder DIR [--phases A,B] " + kSources +
                     " | --project FILE.qxapp) [--param LABEL=VALUE ...] [--csv FILE] " + kCommon},
      {"sequential", "--workflow WF.json (--cif-folder DIR [--phases A,B] " + kSources +
                         " | --project FILE.qxapp) [--pattern-window] [--continue-on-failure] "
                         "[--param LABEL=VALUE ...] [--csv FILE] " +
                         kCommon},
      {"manual", "(--pcr J.pcr ... " + kSources + " | --project FILE.qxapp) [--csv FILE] " + kCommon},
      {"simulate", "(--cif-folder DIR [--phases A,B] " + kSources +
                       " | --project FILE.qxapp) [--output FILE] " + kCommon},
  };
  return all;
}

}  // namespace

QStringList batch_commands() {
  QStringList names;
  for (const auto& [name, arguments] : usages()) names << name;
  return names;
}

QString batch_arguments(const QString& command) {
  for (const auto& [name, arguments] : usages())
    if (name == command) return arguments;
  return {};
}

QString batch_usage(const QString& command) {
  const QString arguments = batch_arguments(command);
  if (!arguments.isEmpty()) return "usage: kalvenorapp --batch " + command + " " + arguments;
  QString text = "usage: kalvenorapp --batch " + batch_commands().join('|') + " OPTIONS\n";
  for (const auto& [name, options] : usages()) text += "  " + name + " " + options + "\n";
  return text + "(kalvenorapp --help says what each command does)";
}

// Reads the whole list as UTF-8 and takes each line that is not blank as one path. Relative paths
// start at the list's folder, not at the current one: ../d/a.dat in /data/lists/x.buf becomes
// /data/d/a.dat. Lists do not nest, and duplicates stay. `error` may be null.
QStringList buf_patterns(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    if (error) *error = "the pattern list " + path + " cannot be read: " + file.errorString();
    return {};
  }
  const QDir base = QFileInfo(path).absoluteDir();
  QStringList patterns;
  for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (!line.isEmpty()) patterns << QDir::cleanPath(base.absoluteFilePath(line));
  }
  if (patterns.isEmpty() && error) *error = "the pattern list " + path + " names no pattern";
  return patterns;
}

// After a refusal `o` holds only what was read up to that point. A repeated single-valued option
// overwrites the earlier value, while repeated --pcr, --phases, --param and patterns add up.
std::optional<QString> parse_batch_options(const QString& command, const QStringList& args, BatchOptions& o) {
  o.command = command;
  o.work = QDir::currentPath();
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Moves `i` onto the value, so the loop's own ++i then steps past it, while `a` still names
    // the option for the message. A value may start with dashes, as the argument of
    // --slurm-options can.
    auto value = [&](QString& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    QString text;
    if (a == "--cif-folder") {
      if (!value(o.cif_folder)) return a + " needs a folder";
    } else if (a == "--format") {
      if (!value(o.format)) return a + " needs a format key";
    } else if (a == "--irf") {
      if (!value(o.irf)) return a + " needs a file";
    } else if (a == "--work-dir") {
      if (!value(o.work)) return a + " needs a folder";
    } else if (a == "--workflow") {
      if (!value(o.workflow)) return a + " needs a workflow file";
    } else if (a == "--project") {
      if (!value(o.project)) return a + " needs a project file";
    } else if (a == "--csv") {
      if (!value(o.csv)) return a + " needs a file";
    } else if (a == "--output") {
      if (!value(o.output)) return a + " needs a path";
    } else if (a == "--pcr") {
      if (!value(text)) return a + " needs a control file";
      o.pcrs << text;
    } else if (a == "--phases") {
      if (!value(text)) return a + " needs phase identifiers separated by commas";
      // "A, B," gives A and B. A lone comma adds nothing, so the check below refuses it if no
      // earlier --phases named one.
      for (const QString& id : text.split(',', Qt::SkipEmptyParts)) o.phases << id.trimmed();
      if (o.phases.isEmpty()) return a + " needs phase identifiers separated by commas";
    } else if (a == "--param") {
      if (!value(text) || !text.contains('=')) return a + " needs LABEL=VALUE";
      o.params << text;
    } else if (a == "--instrument") {
      if (!value(text) || !text.contains('=')) return a + " needs LABEL=VALUE";
      QString error;
      // section('=', 1) runs to the end of the text, so the value may itself hold equals signs:
      // L=a=b gives L and a=b.
      if (!o.instrument.set(text.section('=', 0, 0), text.section('=', 1), &error)) return error;
    } else if (a == "--backend") {
      if (!value(text) || (text.toLower() != "local" && text.toLower() != "slurm"))
        return a + " needs local or slurm";
      o.backend.kind = text.toLower() == "slurm" ? qxgui::BackendSettings::Kind::Slurm
                                                 : qxgui::BackendSettings::Kind::Local;
    } else if (a == "--slurm-partition") {
      if (!value(o.backend.partition)) return a + " needs a partition name";
    } else if (a == "--slurm-slots" || a == "--slurm-time-limit") {
      bool ok = false;
      const int number = value(text) ? text.toInt(&ok) : 0;
      const bool for_slots = a == "--slurm-slots";
      // A missing value leaves `ok` false and is refused like text that is no number. Zero is
      // refused for slots (0 < 1) but accepted as a time limit (0 < 0 is false).
      if (!ok || number < (for_slots ? 1 : 0))
        return a + (for_slots ? " needs a whole number of at least 1" : " needs a whole number of minutes");
      (for_slots ? o.backend.job_slots : o.backend.time_limit_minutes) = number;
    } else if (a == "--slurm-options") {
      if (!value(o.backend.extra_options)) return a + " needs the options as one argument";
      QString error;
      // Called for its verdict alone: the result is dropped and the text stays whole in
      // extra_options.
      if (!qxgui::SlurmBackend::split_options(o.backend.extra_options, &error)) return error;
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (a == "--continue-on-failure" && command == "sequential") {
      o.continue_on_failure = true;
    } else if (a == "--pattern-window" && command == "sequential") {
      o.pattern_window = true;
    } else if (a.startsWith("--")) {
      // --continue-on-failure and --pattern-window end up here too under a command other than
      // sequential.
      return "unknown option " + a + " of " + command;
    } else if (a.endsWith(".buf", Qt::CaseInsensitive)) {
      QString error;
      const QStringList listed = buf_patterns(a, &error);
      if (listed.isEmpty()) return error;
      o.patterns << listed;
    } else {
      o.patterns << a;
    }
  }
  return std::nullopt;
}

}  // namespace qxapp
