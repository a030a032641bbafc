/*
 * Runs the background operations on whole PcrIO models read from fixtures, checking that the
 * stored table and the Nba flag change together. Most cases replace or convert a background, then
 * write the model and read it back to see that form, values and codes persist. Saved curves are a
 * separate result, kept in pcr.background under the pattern index, or under nullopt when none is
 * given. Rejected input must leave the model as it was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "pcr2_fixtures.h"
#include "qxfunctions/controlfile/background_forms.h"
#include "qxfunctions/controlfile/pcr.h"
#include "temp_dir.h"

namespace {

using pcr2_fixtures::read_fixture;
using pcr2_fixtures::write_and_read;

namespace fs = std::filesystem;
using qx::BackgroundType;
using qx::PcrIO;
using qx::PcrTable;

// Builds a points table from position and intensity pairs; the code column is not set here.
PcrTable points(const std::vector<std::pair<double, double>>& xy) {
  PcrTable t(xy.size(), 3);
  for (std::size_t r = 0; r < xy.size(); ++r) {
    t.at(r, 0) = xy[r].first;
    t.at(r, 1) = xy[r].second;
  }
  return t;
}

// An empty patt addresses the flag without a pattern index, as single-pattern models need.
long long nba(const PcrIO& pcr, qx::PattIndex patt = {}) {
  return pcr.get_flags_global("nba", patt).as_int();
}

TEST(BackgroundRepr, FailedShapeCheckChangesNothing) {
  PcrIO pcr = read_fixture("generated_cw");
  // A full copy of the model, so the comparison at the end also catches changes outside the
  // background.
  const auto before = pcr.custom_pcr;
  for (const auto& [rows, cols] : {std::pair{8, 5}, std::pair{7, 6}}) {
    try {
      pcr.replace_background(PcrTable(rows, cols), {}, BackgroundType::CHEBYSHEV);
      ADD_FAILURE() << rows << "x" << cols << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Wrong shape of for background type CHEBYSHEV");
    }
  }
  EXPECT_THROW(pcr.replace_background(PcrTable(1, 3, true), {}, BackgroundType::FOURIER),
               std::invalid_argument);
  // With no form given the table is taken as POINTS, which needs three columns.
  EXPECT_THROW(pcr.replace_background(PcrTable(4, 2), {}), std::invalid_argument);
  EXPECT_TRUE(pcr.custom_pcr == before);
  EXPECT_EQ(nba(pcr), 4);
}

TEST(BackgroundRepr, AnchorsToChebyshevAndBackSurviveTheFile) {
  PcrIO pcr = read_fixture("generated_cw");
  std::vector<std::pair<double, double>> xy;
  for (int i = 0; i < 10; ++i) xy.emplace_back(10.0 + 10.0 * i, 300.0 - 4.0 * i + 0.02 * i * i);
  pcr.replace_background(points(xy));
  EXPECT_EQ(nba(pcr), 10);

  // The order is checked before anything is replaced, so the ten anchors are still in place
  // afterwards.
  EXPECT_THROW(pcr.transform_anchor_to_cheb(24), std::invalid_argument);
  EXPECT_EQ(nba(pcr), 10);
  pcr.transform_anchor_to_cheb(2);
  const auto cheb = pcr.get_background();
  ASSERT_TRUE(cheb);
  EXPECT_EQ(cheb->second, BackgroundType::CHEBYSHEV);
  EXPECT_EQ(nba(pcr), -5);
  const auto coefficients = qx::chebyshev_coefficients_from_table(cheb->first);
  // Compares two truth values: slots 0 to 2 must be non-zero and the remaining 21 exactly zero.
  for (int j = 0; j < 24; ++j) EXPECT_EQ(coefficients[j] != 0.0, j < 3) << j;
  for (std::size_t r = 1; r < 8; r += 2)
    for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(cheb->first.at(r, c), 0.0);

  // The curve through the anchors is a quadratic, so the series gives the anchors back exactly.
  PcrIO back = write_and_read(pcr);
  // This is exact equality, so the digits written to the file have to restore the same
  // coefficients.
  EXPECT_EQ(back.get_background(), pcr.get_background());
  std::vector<double> x;
  // The positions run from 10 to 100 like the anchors did. The series is scaled to the ends of
  // this list, so another range would stretch the curve and break the comparison below.
  for (int k = 0; k < 1000; ++k) x.push_back(10.0 + 90.0 * k / 999.0);
  back.transform_cheb_to_anchor(x);
  const auto anchors = back.get_background();
  ASSERT_TRUE(anchors);
  ASSERT_EQ(anchors->second, BackgroundType::POINTS);
  // Resampling 1000 positions gives 32 indices: 0, 33, ..., 990, 999. The first and last are left
  // out, so 30 anchors remain, from x[33] to x[990].
  ASSERT_EQ(anchors->first.rows, 30u);
  EXPECT_EQ(nba(back), 30);
  EXPECT_DOUBLE_EQ(anchors->first.at(0, 0), x[33]);
  EXPECT_DOUBLE_EQ(anchors->first.at(29, 0), x[990]);
  for (std::size_t r = 0; r < 30; ++r) {
    // Turns a position back into the running index i used to build the anchors, since x = 10 + 10
    // i.
    const double u = (anchors->first.at(r, 0) - 10.0) / 10.0;
    EXPECT_NEAR(anchors->first.at(r, 1), 300.0 - 4.0 * u + 0.02 * u * u, 1e-9);
    EXPECT_EQ(anchors->first.at(r, 2), 0.0);
  }
  // Converting again does nothing: the background is no longer Chebyshev.
  const auto model = back.custom_pcr;
  back.transform_cheb_to_anchor(x);
  EXPECT_TRUE(back.custom_pcr == model);
  EXPECT_TRUE(back.transform_cheb_to_background(x).empty());
}

TEST(BackgroundRepr, RefinementCodesSkipExcludedRegionsAndPersist) {
  PcrIO pcr = read_fixture("generated_cw");
  pcr.replace_background(points({{20, 5}, {30, 5}, {35, 5}, {40, 5}, {50, 5}}));
  pcr.replace_excluded(PcrTable::from_rows({{30.0, 40.0}}));
  // The codes are worked out from the regions stored at the time of this call, so the excluded
  // table has to be set first. The region 30 to 40 takes out 30 and 35; 40 is its open end and is
  // refined.
  pcr.edit_background_code(true);
  PcrIO back = write_and_read(pcr);
  const auto bg = back.get_background();
  ASSERT_TRUE(bg);
  std::vector<double> codes;
  for (std::size_t r = 0; r < bg->first.rows; ++r) codes.push_back(bg->first.at(r, 2));
  EXPECT_EQ(codes, (std::vector<double>{1, 0, 0, 1, 1}));
  back.edit_background_code(false);
  for (std::size_t r = 0; r < 5; ++r) EXPECT_EQ(back.get_background()->first.at(r, 2), 0.0);

  // Chebyshev codes follow the used slots; Fourier filtering has none.
  pcr.replace_background(qx::chebyshev_table_from_coefficients({9, 8, 7, 6, 5, 4, 3}), {},
                         BackgroundType::CHEBYSHEV);
  pcr.edit_background_code(true);
  const auto cheb = pcr.get_background()->first;
  for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(cheb.at(1, c), 1.0);
  EXPECT_EQ(cheb.at(3, 0), 1.0);
  EXPECT_EQ(cheb.at(3, 1), 0.0);
  pcr.replace_background(PcrTable::from_rows({{12, 3}}, true), {}, BackgroundType::FOURIER);
  const auto model = pcr.custom_pcr;
  pcr.edit_background_code(true);
  EXPECT_TRUE(pcr.custom_pcr == model);
}

TEST(BackgroundRepr, SavedCurveCoversTheRangeAndFollowsTheStoredForm) {
  PcrIO pcr = read_fixture("generated_cw");
  // These three flags define the grid of the saved curve: 10, 10.5, 11, 11.5, 12.
  pcr.edit_flags_global("thmin", 10);
  pcr.edit_flags_global("step", 0.5);
  pcr.edit_flags_global("thmax", 12);
  pcr.replace_background(points({{10.5, 100}, {11.5, 200}, {13.5, 0}}));
  // The editors switch Nba to Fourier filtering before saving the curve of the old background.
  pcr.edit_flags_global("nba", -2);
  pcr.save_background();
  ASSERT_TRUE(pcr.background.contains(std::nullopt));
  // At 10 the first anchor's 100 is held flat. At 12 the line from 200 at 11.5 to 0 at 13.5 has
  // gone a quarter of the way, which gives 150.
  EXPECT_EQ(pcr.background.at(std::nullopt),
            PcrTable::from_rows({{10, 100}, {10.5, 100}, {11, 150}, {11.5, 200}, {12, 150}}));

  pcr.replace_background(qx::chebyshev_table_from_coefficients({2.0, 1.0}), {}, BackgroundType::CHEBYSHEV);
  // The curve goes under the index that is passed, here key 0, even though the model has a single
  // pattern.
  pcr.save_background(0);
  const PcrTable& curve = pcr.background.at(0);
  ASSERT_EQ(curve.rows, 5u);
  EXPECT_DOUBLE_EQ(curve.at(0, 1), 1.0);  // 2 T0 + T1 at u = -1
  EXPECT_DOUBLE_EQ(curve.at(4, 1), 3.0);  // at u = 1

  pcr.remove_background();
  EXPECT_EQ(nba(pcr), 0);
  EXPECT_FALSE(pcr.get_background());
  // With no background left, saving replaces the earlier curve under nullopt with an empty table,
  // so no outdated curve stays behind.
  pcr.save_background();
  EXPECT_TRUE(pcr.background.at(std::nullopt).empty());
  PcrIO back = write_and_read(pcr);
  EXPECT_FALSE(back.get_background());
}

TEST(BackgroundRepr, MultiPatternBackgroundsStayPerPattern) {
  PcrIO pcr = read_fixture("generated_multi_tof");
  ASSERT_TRUE(pcr.multipattern.value_or(false));
  const auto first = pcr.get_background(0);
  // The first argument is the order, the second the pattern. Pattern 0 must come back from the
  // file unchanged.
  pcr.transform_anchor_to_cheb(3, 1);
  pcr.edit_background_code(true, 1);
  PcrIO back = write_and_read(pcr);
  EXPECT_EQ(back.get_background(0), first);
  const auto second = back.get_background(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->second, BackgroundType::CHEBYSHEV);
  EXPECT_EQ(nba(back, 1), -5);
  // The list has to begin and end where the fitted anchors did, because its ends set the scaling.
  // Order 3 has four coefficients, enough to meet these four values.
  const auto values = back.transform_cheb_to_background({1000.0, 5000.0, 10000.0, 20000.0}, 1);
  const std::vector<double> expected = {30, 25, 20, 15};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(values[i], expected[i], 1e-8);
  // Order 3 uses four slots, so four codes are set and the fifth stays zero.
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(second->first.at(1, c), 1.0);
  EXPECT_EQ(second->first.at(1, 4), 0.0);
}

}  // namespace
