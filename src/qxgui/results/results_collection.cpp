/*
 * Turns the control file and summary of a job folder into one table per pattern and keeps these
 * tables by entry number. A single job is read on demand and its failure is thrown to the caller;
 * a whole run is read folder by folder, on two threads when it is long, and failures are collected
 * as messages. Entry numbers come from the job_identifiers callback, which has to be set for
 * anything to be stored, since its default gives an empty list.
 */
#include "qxgui/results/results_collection.h"

#include <QDir>
#include <QHash>
#include <filesystem>
#include <future>
#include <optional>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/errors.h"
#include "qxfunctions/outputs/sumio.h"

namespace qxgui {

namespace {

// Serve both as column headings and as the middle part of the summary keys, so their spelling must
// match the keys that SumIO produces.
const char* const kCellNames[] = {"cell_a", "cell_b", "cell_c", "cell_alpha", "cell_beta", "cell_gamma"};

[[noreturn]] void fail(const QString& text) { throw qx::KalvenorOutputReadError(text.toStdString()); }

// Each result is a pair of value and deviation. A missing key gives an invalid QVariant, an empty
// cell rather than a zero.
QVariant value_or_missing(const qx::SumResults& all, const qx::SumKey& key, bool deviation = false) {
  const auto it = all.find(key);
  if (it == all.end()) return {};
  return deviation ? it->second.second : it->second.first;
}

}  // namespace

// build_results_dataframe fills its rows by position, so a change of order here needs the same
// change there.
QStringList result_columns() {
  QStringList columns{"identifier", "spacegroup", "weight_fraction", "r_bragg"};
  for (const char* name : kCellNames) columns << name;
  // Beside the phase values: the uncertainty of the weight fraction and the pattern's agreement.
  columns << "weight_fraction_std"
          << "Rwp"
          << "Chi2";
  return columns;
}

PatternResults build_results_dataframe(const QString& folder, const QString& jobid) {
  const std::string path = folder.toStdString();
  const std::string id = jobid.toStdString();
  // The control file is read first because parsing the summary needs it.
  qx::PcrIO pcr(path, id);
  try {
    if (!pcr.read_custom_pcr()) fail(jobid + ".pcr could not be read in " + folder);
  } catch (const std::filesystem::filesystem_error&) {
    fail(jobid + ".pcr was not found in " + folder);
  }
  qx::SumResults all;
  std::string why;
  try {
    all = qx::SumIO(path, id).parse_all_info(pcr, &why);
  } catch (const std::filesystem::filesystem_error&) {
    fail(jobid + ".sum was not found in " + folder);
  }
  if (all.empty())
    fail(
        jobid + ".sum could not be read in " + folder +
        (why.empty() ? QStringLiteral(" (missing or cut-off results)") : ": " + QString::fromStdString(why)));

  const std::vector<std::string> ids = pcr.read_ids();
  PatternResults out;
  const QStringList columns = result_columns();
  // Patterns count from 0 both in the map and in the summary keys, so the first group is "Pattern
  // 0".
  for (int p = 0; p < pcr.get_patt_num(); ++p) {
    const std::string group = "Pattern " + std::to_string(p);
    // A summary cut short keeps its first blocks; without the agreement factors it is no result.
    if (!all.count({group, "Rwp"})) {
      fail(jobid + ".sum could not be read in " + folder + ": it holds no agreement factors for pattern " +
           QString::number(p) + " (cut off?)");
    }
    ColumnTable table;
    table.columns = columns;
    // Two text columns, then "real" up to the full width: with 13 columns, 11 of them.
    table.dtypes = QStringList{"text", "text"};
    while (table.dtypes.size() < columns.size()) table.dtypes << "real";
    for (const std::string& phase : ids) {
      // Four cells here, six cell values and three closing values make up the 13 columns.
      QVariantList row{QString::fromStdString(phase), QString::fromStdString(pcr.read_hm_symbol(phase)),
                       value_or_missing(all, {group, "weight_fractions", phase}),
                       value_or_missing(all, {group, "R-factor", phase})};
      for (const char* name : kCellNames) row << value_or_missing(all, {group, name, phase});
      // The deviation of the weight fraction belongs to the phase; Rwp and Chi2 have no phase in
      // their key and repeat in every row of the pattern.
      row << value_or_missing(all, {group, "weight_fractions", phase}, true)
          << value_or_missing(all, {group, "Rwp"}) << value_or_missing(all, {group, "Chi2"});
      table.rows << row;
      table.row_labels << QString::fromStdString(phase);
    }
    out[p] = std::move(table);
  }
  return out;
}

void ResultsCollection::obtain_results(const QString& folder, const QString& jobid) {
  // Built before the entry is looked up, so a failed read throws with the stored tables unchanged,
  // and does so even for a job of no entry.
  PatternResults tables = build_results_dataframe(folder, jobid);
  const int entry = static_cast<int>(job_identifiers().indexOf(jobid));
  if (entry >= 0) results_by_entry[entry] = std::move(tables);
}

QStringList ResultsCollection::obtain_all_results(const QString& run_folder) {
  results_by_entry.clear();
  // Entry of each job identifier (the first of equal ones), asked for once for the whole run.
  QHash<QString, int> entries;
  const QStringList ids = job_identifiers();
  // Runs backwards so that the first of equal identifiers is written last: for A, B, A, the entry
  // of A is first 2 and ends as 0.
  for (int k = static_cast<int>(ids.size()) - 1; k >= 0; --k) entries[ids[k]] = k;
  const QDir dir(run_folder);
  const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // Every folder is read on its own; a long run is read on two threads, each taking every other one.
  struct Read {
    std::optional<PatternResults> tables;
    QString problem;
  };
  // Sized before the threads start, and each index is written by one thread only, so no lock is
  // needed.
  std::vector<Read> read(static_cast<std::size_t>(names.size()));
  // `names` is const, so indexing it from two threads does not detach the list.
  const auto read_folders = [&](qsizetype first, qsizetype step) {
    for (qsizetype i = first; i < names.size(); i += step) {
      Read& out = read[static_cast<std::size_t>(i)];
      try {
        out.tables = build_results_dataframe(dir.filePath(names[i]), names[i]);
      } catch (const qx::KalvenorOutputReadError& e) {
        out.problem = QString::fromStdString(e.what());
      }
    }
  };
  if (names.size() >= 16) {
    // With 16 folders the second thread takes 1, 3, ... 15 and this one 0, 2, ... 14. get() waits
    // for it and passes on an exception that the reader did not catch.
    auto others = std::async(std::launch::async, read_folders, 1, 2);
    read_folders(0, 2);
    others.get();
  } else {
    read_folders(0, 1);
  }
  QStringList problems;
  // Storing happens after both threads are done and in name order, so the messages come out in the
  // same order on each run.
  for (qsizetype i = 0; i < names.size(); ++i) {
    Read& folder = read[static_cast<std::size_t>(i)];
    if (!folder.tables) {
      problems << folder.problem;
    } else if (const auto it = entries.constFind(names[i]); it != entries.cend()) {
      results_by_entry[*it] = std::move(*folder.tables);
    }
  }
  return problems;
}

// The pointer leads into the store and ends with the next clearing or replacement of that entry's
// tables.
const ColumnTable* ResultsCollection::table(int entry, int pattern) const {
  const auto e = results_by_entry.find(entry);
  if (e == results_by_entry.end()) return nullptr;
  const auto t = e->second.find(pattern);
  return t == e->second.end() ? nullptr : &t->second;
}

}  // namespace qxgui
