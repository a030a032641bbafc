// The measured mixtures: laboratory scans of powders weighed out, whose file names give the phases
// and their weight fractions ("TiO2_0p4009-ZnO_0p6010--8min.xrdml": 40.09 wt% TiO2, 60.10 wt% ZnO).
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <map>

#include "validation_set.h"

namespace validation {
namespace {

/// The candidates of measured_cifs/ that count as each compound of the file names. The TiO2 powder is
/// not named by polymorph, so either (or both, summed) count.
const std::map<QString, QStringList>& compounds() {
  static const std::map<QString, QStringList> table = {
      {"In2O3", {"In2O3"}}, {"La(OH)3", {"LaOH3"}},     {"TiO2", {"TiO2_anatase", "TiO2_rutile"}},
      {"MnCO3", {"MnCO3"}}, {"Li2CO3", {"Li2CO3"}},     {"ZrO2", {"ZrO2_monoclinic"}},
      {"NiO", {"NiO"}},     {"Bi2O3", {"Bi2O3_alpha"}}, {"ZnO", {"ZnO"}},
      {"V2O5", {"V2O5"}},
  };
  return table;
}

}  // namespace

QString find_measured_folder(const QString& start) {
  for (QString dir = QDir(start).absolutePath();;) {
    const QString candidate = dir + "/shared/realdata/mixtures";
    if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
    const QString parent = QFileInfo(dir).path();
    if (parent == dir) return {};
    dir = parent;
  }
}

std::vector<Pattern> measured_patterns(const QString& folder, const QString& scan, const QString& suffix,
                                       const QStringList& only) {
  static const QRegularExpression name(R"(^(.+)--(\w+)$)");
  static const QRegularExpression part(R"(^(.+)_(\d+)p(\d+)$)");
  std::vector<Pattern> out;
  for (const QFileInfo& file : QDir(folder).entryInfoList({"*.xrdml"}, QDir::Files, QDir::Name)) {
    const QString base = file.completeBaseName();
    const auto m = name.match(base);
    if (!m.hasMatch()) fail("the file name " + file.fileName() + " gives no scan length");
    if (scan != "all" && m.captured(2) != scan) continue;
    if (!only.isEmpty() && !only.contains(base)) continue;
    Pattern p{base, file.absoluteFilePath(), {}};
    double total = 0.0;
    for (const QString& piece : m.captured(1).split('-')) {
      const auto q = part.match(piece);
      const auto it = q.hasMatch() ? compounds().find(q.captured(1)) : compounds().end();
      if (it == compounds().end())
        fail("the file name " + file.fileName() + " names an unknown phase " + piece);
      const double fraction = (q.captured(2) + "." + q.captured(3)).toDouble();
      QStringList ids;
      for (const QString& id : it->second) ids << id + suffix;
      p.phases.push_back({it->first, 100.0 * fraction, ids});
      total += fraction;
    }
    // The weighed fractions add up to 1 within the balance's error; the search's add up to 100 %.
    for (Expected& e : p.phases) e.wt /= total;
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace validation
