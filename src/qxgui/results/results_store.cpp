/*
 * Holds values from many job folders as parallel lists: position j in the list of each key belongs
 * to jobs[j]. reset() fixes the keys, reading a folder appends one job and one value per key, and
 * sorting rearranges all lists alike. Values come from the summary file, with the ".mic" files as
 * a fallback for average size and strain. A value that could not be found stays an empty entry,
 * which the CSV export leaves blank, the text table prints as NaN and the plot series skips.
 */
#include "qxgui/results/results_store.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/errors.h"
#include "qxfunctions/outputs/micio.h"
#include "qxfunctions/outputs/sumio.h"

namespace qxgui {

namespace {

// The caller's list is sorted by name, so the alphabetically first match wins; the part may stand
// anywhere in the name.
QString first_file_with(const QStringList& files, const QString& part) {
  for (const QString& f : files) {
    if (f.contains(part)) return f;
  }
  return {};
}

// std::to_chars without a format writes the fewest digits that read back as the same double, so
// 0.1 stays "0.1". The longest such text is far below 64 characters, hence no check for an error.
QString shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

QString csv_field(const QString& text) {
  if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r')) return text;
  QString quoted = text;
  // Inner quotes are doubled before the outer ones are added: a"b becomes "a""b".
  quoted.replace("\"", "\"\"");
  return "\"" + quoted + "\"";
}

/// One column of the text export, numbers sharing one count of decimals.
QStringList format_column(const std::vector<std::optional<double>>& values) {
  // One finite, non-zero number below 1e-4 or from 1e12 up in size switches the whole column:
  // 0.00005 beside 2 prints as 5.000000e-05 and 2.000000e+00.
  bool scientific = false;
  for (const auto& v : values) {
    if (v && std::isfinite(*v) && *v != 0.0 && (std::fabs(*v) < 1e-4 || std::fabs(*v) >= 1e12))
      scientific = true;
  }
  QStringList out;
  if (scientific) {
    for (const auto& v : values) out << (v ? QString::number(*v, 'e', 6) : QString("NaN"));
    return out;
  }
  int common = 5;  // trailing zeros every number has, beyond the first decimal
  for (const auto& v : values) {
    if (!v) continue;
    const QString t = QString::number(*v, 'f', 6);
    int zeros = 0;
    // Of 1.500000 and 2.250000 the first has five trailing zeros and the second four, so the
    // column drops four and prints 1.50 and 2.25. The limit of five keeps one decimal, as in 1.0.
    for (int i = static_cast<int>(t.size()) - 1; i >= 0 && t[i] == '0' && zeros < 5; --i) ++zeros;
    common = std::min(common, zeros);
  }
  for (const auto& v : values) out << (v ? QString::number(*v, 'f', 6 - common) : QString("NaN"));
  return out;
}

}  // namespace

// The keys must differ from each other: read_folder appends once per element of `keys`, so a
// repeated key would get two values per job and lose step with `jobs`.
void ResultsStore::reset(const std::vector<QStringList>& new_keys) {
  keys = new_keys;
  jobs.clear();
  values.clear();
  // Indexing creates an empty list for each key, which the exports rely on when they call
  // values.at().
  for (const QStringList& k : keys) values[k];
}

void ResultsStore::read_folder(const QString& folder, ReadReport& report) {
  const QFileInfo info(folder);
  // A path ending in a slash has an empty file name; the directory name is used then, so "runs/A/"
  // still gives "A".
  jobs << (info.fileName().isEmpty() ? QDir(folder).dirName() : info.fileName());
  const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
  const QString pcr_file = first_file_with(files, ".pcr");
  const QString sum_file = first_file_with(files, ".sum");
  const QString mic_file = first_file_with(files, ".mic");
  const QString pcr_id = pcr_file.left(pcr_file.indexOf(".pcr"));

  qx::PcrIO pcr(folder.toStdString(), pcr_id.toStdString());
  bool pcr_ok = false;
  if (!pcr_file.isEmpty()) {
    try {
      pcr_ok = pcr.read_custom_pcr();
    } catch (const std::exception&) {
    }
    if (!pcr_ok) report.problems << QDir(folder).filePath(pcr_file) + " could not be read";
  }

  qx::SumResults parsed;
  if (!sum_file.isEmpty()) {
    // The summary cannot be parsed without its control file, so an unreadable one makes the
    // summary unreadable too. A folder with no summary file is not reported.
    bool ok = pcr_ok;
    std::string why = pcr_ok ? "" : "its control file could not be read";
    if (ok) {
      try {
        parsed = qx::SumIO(folder.toStdString(), sum_file.left(sum_file.indexOf(".sum")).toStdString())
                     .parse_all_info(pcr, &why);
      } catch (const std::exception& e) {
        parsed.clear();
        why = e.what();
      }
      ok = !parsed.empty();
    }
    if (!ok) {
      report.unreadable_sums << QDir(folder).filePath(sum_file);
      report.sum_reasons << (why.empty() ? QStringLiteral("no values found") : QString::fromStdString(why));
    }
  }

  // The position of a phase in this list gives its number in the ".mic" file names.
  const std::vector<std::string> ids = pcr_ok ? pcr.read_ids() : std::vector<std::string>{};
  const bool multi = pcr_ok && pcr.multipattern.value_or(false);
  std::map<std::pair<int, int>, std::optional<qx::MicData>> mic_cache;
  auto mic = [&](int phase, int pattern) -> const std::optional<qx::MicData>& {
    // A failed or missing read stays in the cache as an empty value, so a file wanted for both
    // size and strain is opened, and reported, once. References into a std::map survive later
    // insertions, which makes returning one possible.
    auto [it, fresh] = mic_cache.try_emplace({phase, pattern});
    if (!fresh) return it->second;
    qx::MicIO reader(folder.toStdString(), pcr_id.toStdString());
    // Only multi-pattern jobs pass a pattern number on for the file name.
    const std::optional<int> patt = multi ? std::optional<int>(pattern) : std::nullopt;
    const QString name = QString::fromStdString(reader.file_name(phase, patt));
    // A missing file is no problem to report; its values just stay empty.
    if (!QFileInfo::exists(QDir(folder).filePath(name))) return it->second;
    try {
      it->second = reader.read_fromfile(phase, patt);
    } catch (const qx::KalvenorOutputReadError&) {
      report.problems << QDir(folder).filePath(name) + " could not be read";
      // Set only for the reader's own error type; other exceptions add the same message without
      // the flag.
      report.conversion_failed = true;
    } catch (const std::exception&) {
      report.problems << QDir(folder).filePath(name) + " could not be read";
    }
    return it->second;
  };

  std::vector<std::string> key_text;
  for (const QStringList& key : keys) {
    ResultEntry entry;
    key_text.clear();
    for (const QString& t : key) key_text.push_back(t.toStdString());
    // The summary has priority; a ".mic" file is consulted only for the two averages it lacks.
    if (const auto it = parsed.find(key_text); it != parsed.end()) {
      entry = it->second;
    } else if (key.size() == 3 && (key[1] == "avg_app_size" || key[1] == "avg_max_strain") &&
               !mic_file.isEmpty() && pcr_ok) {
      const auto at = std::find(ids.begin(), ids.end(), key_text[2]);
      bool number_ok = false;
      // Skips the eight characters of "Pattern ", so "Pattern 0" gives 0 and then file pattern 1.
      // Text that is no number leaves the entry empty.
      const int pattern = key[0].mid(8).toInt(&number_ok) + 1;
      if (at != ids.end() && number_ok) {
        const auto& data = mic(static_cast<int>(at - ids.begin()) + 1, pattern);
        if (data) entry = key[1] == "avg_app_size" ? data->size : data->strain;
      }
    }
    // Runs for every key, found or not; skipping it would shift the later jobs of this key against
    // `jobs`.
    values[key].push_back(entry);
  }
}

ReadReport ResultsStore::read_folders(const QStringList& folders) {
  ReadReport report;
  for (const QString& folder : folders) read_folder(folder, report);
  return report;
}

// Jobs that are not named in `order` are dropped, and names without a job are passed over. With
// jobs A, B and the order B, X, A, the picks are 1, 0 and values 10, 20 become 20, 10.
void ResultsStore::sort_results(const QStringList& order) {
  std::vector<int> picks;
  QStringList sorted;
  for (const QString& id : order) {
    const int at = static_cast<int>(jobs.indexOf(id));
    if (at < 0) continue;
    picks.push_back(at);
    sorted << id;
  }
  for (auto& [key, list] : values) {
    std::vector<ResultEntry> out;
    out.reserve(picks.size());
    for (int at : picks) out.push_back(at < static_cast<int>(list.size()) ? list[at] : ResultEntry{});
    list = std::move(out);
  }
  jobs = sorted;
}

QString ResultsStore::column_name(const QStringList& key) {
  QStringList parts = key;
  // Only the first part loses its spaces: "Pattern 0" and "Rwp" give "Pattern-0__Rwp".
  if (!parts.isEmpty()) parts[0].replace(' ', '-');
  return parts.join("__");
}

QString ResultsStore::csv_text(const QString& line_end) const { return csv_text(keys, line_end); }

QString ResultsStore::csv_text(const std::vector<QStringList>& export_keys, const QString& line_end) const {
  QStringList header{"number", "jobid"};
  for (const QStringList& key : export_keys)
    header << csv_field(column_name(key)) << csv_field(column_name(key) + "std");
  QString out = header.join(',') + line_end;
  for (int j = 0; j < jobs.size(); ++j) {
    QStringList row{QString::number(j), csv_field(jobs[j])};
    for (const QStringList& key : export_keys) {
      // Throws std::out_of_range for a key that was not given to reset(), as text_table does.
      const auto& list = values.at(key);
      const ResultEntry& e = j < static_cast<int>(list.size()) ? list[j] : ResultEntry{};
      // The test asks whether an entry exists, not whether it is zero: a stored 0 is written as 0,
      // a missing one as an empty cell.
      row << (e ? shortest(e->first) : QString()) << (e ? shortest(e->second) : QString());
    }
    out += row.join(',') + line_end;
  }
  return out;
}

QString ResultsStore::text_table(const std::vector<QStringList>& export_keys) const {
  std::vector<QStringList> columns;
  QStringList number{"number"}, jobid{"jobid"};
  for (int j = 0; j < jobs.size(); ++j) {
    number << QString::number(j);
    jobid << jobs[j];
  }
  columns.push_back(number);
  columns.push_back(jobid);
  for (const QStringList& key : export_keys) {
    const auto& list = values.at(key);
    std::vector<std::optional<double>> v, sd;
    for (int j = 0; j < jobs.size(); ++j) {
      const ResultEntry& e = j < static_cast<int>(list.size()) ? list[j] : ResultEntry{};
      v.push_back(e ? std::optional<double>(e->first) : std::nullopt);
      sd.push_back(e ? std::optional<double>(e->second) : std::nullopt);
    }
    // Values and deviations are formatted apart, so the two columns may differ in decimals or
    // notation.
    columns.push_back(QStringList{column_name(key)} + format_column(v));
    columns.push_back(QStringList{column_name(key) + "std"} + format_column(sd));
  }
  std::vector<int> widths;
  for (const QStringList& c : columns) {
    int w = 0;
    for (const QString& t : c) w = std::max(w, static_cast<int>(t.size()));
    widths.push_back(w);
  }
  QString out;
  // Row 0 holds the headings and row r the job r - 1, hence the loop up to and including
  // jobs.size().
  for (int r = 0; r <= jobs.size(); ++r) {
    QStringList line;
    for (std::size_t c = 0; c < columns.size(); ++c) line << columns[c][r].rightJustified(widths[c]);
    out += line.join(' ') + "\n";
  }
  return out;
}

// x is the job's position, and gaps stay visible: entries 5, none, 7 give x 0, 2 and y 5, 7. An
// unknown key leaves all three lists empty.
void ResultsStore::series(const QStringList& key, std::vector<double>& x, std::vector<double>& y,
                          std::vector<double>& sd) const {
  x.clear();
  y.clear();
  sd.clear();
  const auto it = values.find(key);
  if (it == values.end()) return;
  for (std::size_t k = 0; k < it->second.size(); ++k) {
    if (!it->second[k]) continue;
    x.push_back(static_cast<double>(k));
    y.push_back(it->second[k]->first);
    sd.push_back(it->second[k]->second);
  }
}

// False for an unknown key as well as for one whose entries are all empty.
bool ResultsStore::key_has_data(const QStringList& key) const {
  const auto it = values.find(key);
  if (it == values.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [](const ResultEntry& e) { return e.has_value(); });
}

}  // namespace qxgui
