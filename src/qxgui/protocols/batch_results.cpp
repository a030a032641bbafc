/*
 * Turns the output files of finished jobs into text for the caller: one JSON object per job, or
 * one table for a series. Both read the job's control file first, since it decides which
 * quantities are looked up, and both carry on when a job cannot be read.
 */
#include "qxgui/protocols/batch_results.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <cmath>
#include <exception>
#include <map>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxgui/results/results_store.h"
#include "qxgui/results/results_tree.h"

namespace qxgui {
namespace {

// JSON has no NaN or infinity, so such numbers become null.
QJsonValue number_or_null(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(); }

QJsonObject value_json(const std::pair<double, double>& v) {
  return {{"value", number_or_null(v.first)}, {"uncertainty", number_or_null(v.second)}};
}

QStringList key_texts(const qx::SumKey& key) {
  QStringList texts;
  for (const std::string& k : key) texts << QString::fromStdString(k);
  return texts;
}

}  // namespace

QJsonObject refined_job_json(const QString& folder, const QString& jobid, const QStringList& patterns,
                             double seconds) {
  // These fields need no output file, so they are present even when reading fails below. Seconds
  // are rounded to milliseconds: 1.23456 gives 1.235.
  QJsonObject line{{"pattern", patterns.join(", ")},
                   {"job", jobid},
                   {"run_folder", QFileInfo(folder).absolutePath()},
                   {"job_folder", QFileInfo(folder).absoluteFilePath()},
                   {"seconds", std::round(seconds * 1000.0) / 1000.0}};
  QJsonObject fractions, parameters;
  double rwp = std::nan(""), chi2 = std::nan("");
  try {
    qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
    if (!pcr.read_custom_pcr()) throw std::runtime_error("the refined control file does not read");
    const qx::SumIO sum(folder.toStdString(), jobid.toStdString());
    const qx::SumResults all = sum.parse_all_info(pcr);
    if (all.empty()) throw std::runtime_error("the summary file does not read");
    for (const auto& [key, value] : all) {
      // Weight fractions of pattern 0 are listed even with an uncertainty of zero; those of
      // further patterns fall through to the parameters and need a nonzero one, as any other
      // quantity does.
      if (key.size() == 3 && key[1] == "weight_fractions" && key[0] == "Pattern 0")
        fractions[QString::fromStdString(key[2])] = value_json(value);
      else if (value.second != 0.0 && std::isfinite(value.second))
        parameters[ResultsStore::column_name(key_texts(key))] = value_json(value);
    }
    const auto r = sum.parse_rwp(pcr);
    if (!r.empty()) rwp = r.begin()->second;
    const auto c = sum.parse_chi2(pcr);
    if (!c.empty()) chi2 = c.begin()->second;
  } catch (const std::exception& e) {
    // Values gathered before the exception stay in the line; rwp and chi2 not yet read remain NaN
    // and come out as null.
    line["error"] = QString::fromLocal8Bit(e.what());
  }
  line["rwp"] = number_or_null(rwp);
  line["chi2"] = number_or_null(chi2);
  line["weight_fractions"] = fractions;
  line["parameters"] = parameters;
  return line;
}

QString series_csv(const QStringList& job_folders) {
  std::map<QString, qx::PcrIO> control_files;
  for (const QString& folder : job_folders) {
    const QString jobid = QFileInfo(folder).fileName();
    qx::PcrIO pcr(folder.toStdString(), jobid.toStdString());
    try {
      // Keyed by the folder's name, so of two folders with the same name the later control file is
      // used.
      if (pcr.read_custom_pcr()) control_files.insert_or_assign(jobid, std::move(pcr));
    } catch (const std::exception&) {
      // A job without a readable control file gives empty cells.
    }
  }
  ResultsStore store;
  // The columns must be set before the folders are read. They come from all readable control files
  // together, while the rows follow job_folders, including unreadable jobs.
  store.reset(tree_result_keys(build_quantity_tree(control_files)));
  store.read_folders(job_folders);
  return store.csv_text();
}

}  // namespace qxgui
