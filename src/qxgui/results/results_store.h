// Values of every result key across the job folders of a run, and their table exports.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace qxgui {

/// Value and standard deviation of one key in one job; empty when the job gave none.
using ResultEntry = std::optional<std::pair<double, double>>;

/// What reading some folders ran into; texts name the files.
struct ReadReport {
  QStringList unreadable_sums;     ///< summary files whose parse failed
  QStringList sum_reasons;         ///< why each of them failed (line and what was expected), same order
  QStringList problems;            ///< other files that could not be read
  bool conversion_failed = false;  ///< a number conversion stopped the reading
};

class ResultsStore {
 public:
  /// Sets the keys (tree order) and empties the job list and every list.
  void reset(const std::vector<QStringList>& keys);

  /// Reads one job folder and appends exactly one entry per key (see the results view).
  /// Throws std::runtime_error on a number-conversion failure (the job stays appended).
  void read_folder(const QString& folder, ReadReport& report);
  /// Reads folders in order; a conversion failure stops at that folder.
  ReadReport read_folders(const QStringList& folders);

  /// Keeps and orders the jobs named in `order`; jobs not named are dropped.
  void sort_results(const QStringList& order);

  /// Column name of a key: texts joined by "__", blanks of the first text turned into "-".
  static QString column_name(const QStringList& key);

  /// Comma-separated table of every key: number, jobid, then value and std columns.
  QString csv_text(const QString& line_end = "\n") const;
  /// The same for the given keys only.
  QString csv_text(const std::vector<QStringList>& export_keys, const QString& line_end) const;
  /// Fixed-width text table of the given keys.
  QString text_table(const std::vector<QStringList>& keys) const;

  /// Positions and (value, sd) of the non-empty entries of a key.
  void series(const QStringList& key, std::vector<double>& x, std::vector<double>& y,
              std::vector<double>& sd) const;

  bool has_key(const QStringList& key) const { return values.count(key) > 0; }
  bool key_has_data(const QStringList& key) const;

  QStringList jobs;
  std::vector<QStringList> keys;
  std::map<QStringList, std::vector<ResultEntry>> values;
};

}  // namespace qxgui
