// Validation of the phase search. Runs `kalvenorapp --batch search` over a set of patterns whose
// phases are known and scores the answers: the exact phase set and every weight fraction within
// 3 wt%. Takes minutes; run by hand:
//
//   build/bin/validation_search [--set calculated|measured|measured-p1] [--scan 8min|2min|all]
//                               [--data DIR] [--app PROGRAM] [--out DIR] [--case NAME]... [--build-only]
//                               [-- extra batch options]
//
// calculated: patterns built with the engine suite from the candidates of cifs/ (the default).
// measured: the laboratory scans of weighed mixtures (shared/realdata/mixtures, 8-minute scans by
// default) against the candidates of measured_cifs/; measured-p1: the same against measured_cifs_p1/,
// the same structures written in P 1 by write_p1.py. --app scores another build of the application
// (a copy of an older build's bin/ folder, for a before/after comparison).
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <stdexcept>

#include "validation_set.h"

namespace {

using validation::Expected;
using validation::Pattern;

const QString kSource = QStringLiteral(KALVENOR_VALIDATION_DIR);
const QString kApp = QStringLiteral(KALVENOR_BIN_DIR "/kalvenorapp");
const QString kIrf = QStringLiteral(KALVENOR_VALIDATION_DIR "/../../examples/series/lab.irf");

// An absolute difference in weight percent, not a relative one: a 5 wt% phase passes anywhere from
// 2 to 8 wt%.
constexpr double kTolerance = 3.0;  // wt%

// `worst` covers only phases that were both expected and found, so it can be 0 for a completely
// wrong answer; it means something only together with `exact`.
struct Score {
  bool exact = false;
  double worst = 0.0;  ///< largest weight-fraction error of the phases found, wt%
  QString note;
};

/// Each expected phase is named when at least one of its identifiers is found (their fractions add
/// up); every other phase found is an extra.
Score score(const Pattern& p, const QJsonObject& line) {
  Score s;
  std::map<QString, double> found;
  for (const QJsonValue& v : line["phases"].toArray()) {
    const QJsonObject phase = v.toObject();
    found[phase["identifier"].toString()] = phase["weight_fraction"].toDouble(std::nan(""));
  }
  QStringList missing, extra;
  for (const Expected& e : p.phases) {
    bool named = false;
    double wt = 0.0;
    for (const QString& id : e.ids) {
      const auto it = found.find(id);
      if (it == found.end()) continue;
      named = true;
      wt += std::isfinite(it->second) ? it->second : 1000.0;
      found.erase(it);
    }
    if (!named) {
      missing << QString("%1 (%2 wt%)").arg(e.label).arg(e.wt, 0, 'f', 1);
      continue;
    }
    s.worst = std::max(s.worst, std::abs(wt - e.wt));
  }
  for (const auto& [id, wt] : found) extra << QString("%1 (%2 wt%)").arg(id).arg(wt, 0, 'f', 1);
  s.exact = missing.isEmpty() && extra.isEmpty();
  if (!missing.isEmpty()) s.note += "missed " + missing.join(", ") + "; ";
  if (!extra.isEmpty()) s.note += "extra " + extra.join(", ") + "; ";
  return s;
}

int usage() {
  std::cerr
      << "usage: validation_search [--set calculated|measured|measured-p1] [--scan 8min|2min|all] "
         "[--data DIR] [--app PROGRAM] [--out DIR] [--case NAME]... [--build-only] [-- batch options]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  QString out = QDir::temp().filePath("kalvenor_validation_search");
  QString set = "calculated", scan = "8min", data, program = kApp;
  QStringList only, extra;
  bool build_only = false;
  for (int i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--out" && has_value) {
      out = args[++i];
    } else if (args[i] == "--set" && has_value) {
      set = args[++i];
    } else if (args[i] == "--scan" && has_value) {
      scan = args[++i];
    } else if (args[i] == "--app" && has_value) {
      program = args[++i];
    } else if (args[i] == "--data" && has_value) {
      data = args[++i];
    } else if (args[i] == "--case" && has_value) {
      only << args[++i];
    } else if (args[i] == "--build-only") {
      build_only = true;
    } else if (args[i] == "--") {
      extra = args.mid(i + 1);
      break;
    } else {
      return usage();
    }
  }
  if ((set != "calculated" && set != "measured" && set != "measured-p1") ||
      (scan != "8min" && scan != "2min" && scan != "all"))
    return usage();

  const bool measured = set != "calculated";
  const QString cifs = kSource + (set == "calculated" ? "/cifs"
                                  : set == "measured" ? "/measured_cifs"
                                                      : "/measured_cifs_p1");
  QDir().mkpath(out);
  const QString root = QDir(out).absolutePath();
  std::vector<Pattern> patterns;
  try {
    if (measured) {
      if (data.isEmpty()) data = validation::find_measured_folder(kSource);
      if (data.isEmpty() || !QFileInfo(data).isDir())
        validation::fail("the measured mixtures are not found (shared/realdata/mixtures); give --data DIR");
      patterns = validation::measured_patterns(data, scan, set == "measured-p1" ? "_P1" : "", only);
    } else {
      patterns = validation::build_calculated(root, cifs, only);
    }
  } catch (const std::exception& e) {
    std::cerr << "the validation patterns cannot be " << (measured ? "listed: " : "built: ") << e.what()
              << '\n';
    return 1;
  }
  std::cout << patterns.size() << " " << set.toStdString() << " patterns"
            << (measured ? " from " + data.toStdString() : " in " + root.toStdString()) << ", "
            << QDir(cifs).entryList({"*.cif"}).size() << " candidates in " << cifs.toStdString() << "\n";
  if (build_only || patterns.empty()) return patterns.empty() ? 1 : 0;

  QStringList files;
  for (const Pattern& p : patterns) files << p.path;
  QProcess search;
  search.setProcessChannelMode(QProcess::SeparateChannels);
  search.setStandardErrorFile(root + "/search.log");
  QDir(root + "/search").removeRecursively();
  search.start(program, QStringList{"--batch", "search", "--cif-folder", cifs, "--format",
                                    measured ? "xrdml" : "xys", "--irf", kIrf, "--work-dir", root + "/search"}
                            << extra << files);
  search.waitForFinished(-1);
  std::map<QString, QJsonObject> lines;
  for (const QByteArray& raw : search.readAllStandardOutput().split('\n')) {
    const QJsonObject line = QJsonDocument::fromJson(raw).object();
    if (!line.isEmpty()) lines[QFileInfo(line["pattern"].toString()).completeBaseName()] = line;
  }

  int exact = 0, within = 0;
  double seconds = 0.0;
  for (const Pattern& p : patterns) {
    const auto it = lines.find(p.name);
    Score s;
    if (it == lines.end()) {
      s.note = "no result (see search.log)";
    } else {
      s = score(p, it->second);
      seconds += it->second["seconds"].toDouble();
    }
    const bool good = s.exact && s.worst <= kTolerance;
    exact += s.exact ? 1 : 0;
    within += good ? 1 : 0;
    QString truth, answer;
    for (const Expected& e : p.phases) truth += QString("%1 %2 ").arg(e.label).arg(e.wt, 0, 'f', 1);
    if (it != lines.end()) {
      for (const QJsonValue& v : it->second["phases"].toArray())
        answer +=
            QString("%1 %2 ").arg(v["identifier"].toString()).arg(v["weight_fraction"].toDouble(), 0, 'f', 1);
    }
    std::cout << (good      ? "PASS "
                  : s.exact ? "WT   "
                            : "SET  ")
              << p.name.toStdString() << ": true " << truth.toStdString() << "| found "
              << answer.toStdString() << "| worst " << QString::number(s.worst, 'f', 1).toStdString()
              << " wt% " << s.note.toStdString() << '\n';
  }
  const int n = static_cast<int>(patterns.size());
  std::cout << set.toStdString() << ": exact phase set: " << exact << "/" << n << " ("
            << (n ? 100 * exact / n : 0) << " %)"
            << ", exact set and fractions within " << kTolerance << " wt%: " << within << "/" << n
            << ", search time " << seconds << " s\n";
  return exact * 10 >= 9 * n ? 0 : 1;
}
