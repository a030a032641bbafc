// The phase search on a measured laboratory pattern (40.09 wt% TiO2 as anatase, 60.10 wt% ZnO,
// weighed out; Cu Kα, 8-minute scan): more candidates that contain the truth give the same answer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>

#include "qt_app.h"
#include "qxgui/protocols/search_headless.h"

namespace {

const QString kPattern =
    QStringLiteral(KALVENOR_FIXTURES "/search/measured/TiO2_0p4009-ZnO_0p6010--8min.xrdml");
const QString kPool = QStringLiteral(KALVENOR_FIXTURES "/../../bench/validation_search/cifs");

/// The first `n` candidates of the pool, the two true phases first; beyond the pool's size the
/// structures come again under new names.
QStringList candidates(const QString& into, int n) {
  QStringList pool{"Anatase", "Zincite"};
  for (const QString& f : QDir(kPool).entryList({"*.cif"}, QDir::Files, QDir::Name)) {
    const QString id = QFileInfo(f).completeBaseName();
    if (!pool.contains(id)) pool << id;
  }
  QDir().mkpath(into);
  QStringList ids;
  for (int i = 0; i < n; ++i) {
    const QString& base = pool[i % pool.size()];
    const QString id = i < pool.size() ? base : base + "_again" + QString::number(i / pool.size());
    QFile::copy(kPool + "/" + base + ".cif", into + "/" + id + ".cif");
    ids << id;
  }
  return ids;
}

TEST(SearchMeasured, MoreCandidatesGiveTheSameDetectedSet) {
  qxgui_test::app();
  std::map<QString, double> first;  // weight fractions with the fewest candidates
  for (const int n : {7, 14, 28, 56}) {
    QTemporaryDir work;
    const QString cifs = work.filePath("cifs");
    const QStringList ids = candidates(cifs, n);
    const QString irf = work.filePath("instrument.irf");
    qxgui::write_instrument_irf(irf, {});
    qxgui::HeadlessSearch search(work.path());
    search.add_pattern(kPattern, "xrdml", irf, {});
    QJsonObject line;
    QStringList detected;
    search.run(cifs, ids, {}, [&](const qxgui::SearchOutcome& out, const QString& pattern, double seconds) {
      detected = out.detected;
      line = qxgui::search_outcome_json(out, pattern, seconds);
    });
    detected.sort();
    EXPECT_EQ(detected, (QStringList{"Anatase", "Zincite"})) << n << " candidates\n"
                                                             << search.log().toStdString();
    for (const QJsonValue& phase : line["phases"].toArray()) {
      const QJsonObject p = phase.toObject();
      const QString id = p["identifier"].toString();
      const double wt = p["weight_fraction"].toDouble();
      // Anatase absorbs Cu Kα nearly twice as strongly per volume as zincite, so its grains show
      // less than their share (microabsorption, not corrected here): about 6 wt% below the weighed
      // 40.09 %. The answer must not change with the number of candidates.
      const double weighed = id == "Anatase" ? 40.09 : 60.10;
      EXPECT_NEAR(wt, weighed, 7.0) << n << " candidates";
      if (first.count(id)) {
        EXPECT_NEAR(wt, first[id], 0.5) << id.toStdString() << ", " << n << " candidates";
      }
      first.emplace(id, wt);
    }
  }
}

}  // namespace
