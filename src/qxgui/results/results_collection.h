// Result tables of finished jobs: one table per entry and pattern, read from the engine outputs.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "qxgui/models/custommodels_columntable.h"

namespace qxgui {

/// Pattern index (from 0) -> table with one row per phase of the job's control file.
using PatternResults = std::map<int, ColumnTable>;

/// The columns of a result table, in order.
QStringList result_columns();

/// Reads J.pcr and J.sum of a job folder into one table per pattern. Throws
/// qx::KalvenorOutputReadError naming the file that could not be read.
PatternResults build_results_dataframe(const QString& folder, const QString& jobid);

/// Results by entry, filled from job folders.
class ResultsCollection {
 public:
  /// Job identifiers of the pattern entries, in entry order (the window supplies them).
  std::function<QStringList()> job_identifiers = [] { return QStringList{}; };

  /// Builds the tables of the job and stores them under the entry whose job identifier is `jobid`;
  /// a job of no entry is read but not kept. Throws like build_results_dataframe.
  void obtain_results(const QString& folder, const QString& jobid);
  /// Empties the store, then reads every subfolder of a run folder. Folders whose outputs cannot
  /// be read are skipped; their messages are returned.
  QStringList obtain_all_results(const QString& run_folder);

  /// The table of an entry and pattern, or null.
  const ColumnTable* table(int entry, int pattern) const;
  bool empty() const { return results_by_entry.empty(); }

  std::map<int, PatternResults> results_by_entry;
};

}  // namespace qxgui
