// The command line of the batch modes: one parser for the options every command shares, and the
// pattern list (files in the order given, or the lines of a .buf list).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "qxgui/jobs/execution_backend.h"
#include "qxgui/protocols/search_headless.h"

namespace qxapp {

/// Exit codes: a refused command line, a run that could not be done (or a pattern that failed).
inline constexpr int kUsageExit = 2;
inline constexpr int kRunExit = 1;

struct BatchOptions {
  QString command;
  QString cif_folder, format, irf, work;
  QString workflow, project, csv, output;
  QStringList phases;    ///< --phases A,B (empty: every structure of the CIF folder)
  QStringList pcrs;      ///< --pcr, once per control file
  QStringList params;    ///< --param LABEL=VALUE, in order
  QStringList patterns;  ///< after expanding .buf lists
  qxgui::PatternInstrument instrument;
  qxgui::BackendSettings backend;
  bool quiet = false;
  bool continue_on_failure = false;
  bool pattern_window = false;
};

/// Parses argv after "--batch COMMAND"; the reason when the command line is refused.
std::optional<QString> parse_batch_options(const QString& command, const QStringList& args,
                                           BatchOptions& into);

/// The batch commands, in the order the help lists them.
QStringList batch_commands();
/// The arguments a batch command takes, as one synopsis line; empty for an unknown command.
QString batch_arguments(const QString& command);
/// The usage text of a command (all commands for an empty or unknown one).
QString batch_usage(const QString& command);

/// The patterns of a .buf list, relative to the list's folder; the reason in `error` when unreadable.
QStringList buf_patterns(const QString& path, QString* error);

}  // namespace qxapp
