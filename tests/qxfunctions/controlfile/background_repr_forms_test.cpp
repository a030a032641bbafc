/*
 * Exercises the background helpers on bare tables, with no control file involved. A points table
 * holds position, intensity and refinement code in its three columns; a Chebyshev table has 8 rows
 * of 6, with coefficients in rows 0, 2, 4, 6 and their codes in the row below. The cases follow
 * the data from shape checks through fitting anchors and evaluating the series to sampling,
 * interpolation and setting codes. Later cases rely on the slot layout that the row-by-row case
 * fixes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "qxfunctions/controlfile/background_forms.h"

namespace {

using Rows = std::vector<std::vector<double>>;
using qx::BackgroundType;
using qx::PcrTable;

// Returns the exception text, or "accepted", so a single comparison checks both the outcome and
// the wording. An exception of another type passes through and fails the test.
std::string shape_message(const PcrTable& table, BackgroundType form) {
  try {
    qx::check_background_shape(table, form);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "accepted";
}

// Only the dimensions matter to the shape checks, so the cells keep what the constructor gives
// them.
PcrTable filled(std::size_t rows, std::size_t cols) { return PcrTable(rows, cols); }

TEST(BackgroundForms, ShapeChecksNameTheForm) {
  const std::string points = "Wrong shape of for background type POINTS";
  const std::string cheb = "Wrong shape of for background type CHEBYSHEV";
  const std::string fourier = "Wrong shape of for background type FOURIER";
  EXPECT_EQ(shape_message(filled(5, 3), BackgroundType::POINTS), "accepted");
  EXPECT_EQ(shape_message(filled(5, 2), BackgroundType::POINTS), points);
  // Two anchors are too few even with the right columns. This agrees with the Nba rule below,
  // where 3 selects POINTS and 2 selects no form.
  EXPECT_EQ(shape_message(filled(2, 3), BackgroundType::POINTS), points);
  EXPECT_EQ(shape_message(filled(0, 3), BackgroundType::POINTS), points);
  EXPECT_EQ(shape_message(filled(8, 6), BackgroundType::CHEBYSHEV), "accepted");
  EXPECT_EQ(shape_message(filled(8, 5), BackgroundType::CHEBYSHEV), cheb);
  EXPECT_EQ(shape_message(filled(7, 6), BackgroundType::CHEBYSHEV), cheb);
  EXPECT_EQ(shape_message(filled(1, 2), BackgroundType::FOURIER), "accepted");
  EXPECT_EQ(shape_message(filled(2, 2), BackgroundType::FOURIER), fourier);
  EXPECT_EQ(shape_message(filled(1, 3), BackgroundType::FOURIER), fourier);
}

TEST(BackgroundForms, NbaDecidesTheForm) {
  EXPECT_EQ(qx::background_type_for_nba(3), BackgroundType::POINTS);
  EXPECT_EQ(qx::background_type_for_nba(-5), BackgroundType::CHEBYSHEV);
  EXPECT_EQ(qx::background_type_for_nba(-2), BackgroundType::FOURIER);
  // Values next to the two negative markers must give an empty result, so the test is for exactly
  // -5 and -2, not for a negative sign.
  for (int nba : {2, 1, 0, -1, -3, -4, -6}) EXPECT_FALSE(qx::background_type_for_nba(nba)) << nba;
}

TEST(BackgroundForms, ChebyshevSlotsLayOutRowByRow) {
  std::vector<double> c(24);
  for (int j = 0; j < 24; ++j) c[j] = j + 1.0;
  // Coefficient j goes to row 2 * (j / 6), column j % 6. With c[j] = j + 1, j = 6 puts 7 at row 2,
  // column 0, and j = 23 puts 24 at row 6, column 5.
  const auto table = qx::chebyshev_table_from_coefficients(c).to_rows();
  EXPECT_EQ(table[0][0], 1.0);
  EXPECT_EQ(table[0][5], 6.0);
  EXPECT_EQ(table[2][0], 7.0);
  EXPECT_EQ(table[6][5], 24.0);
  for (int r = 1; r < 8; r += 2)
    for (double code : table[r]) EXPECT_EQ(code, 0.0);
  EXPECT_EQ(qx::chebyshev_coefficients_from_table(PcrTable::from_rows(table)), c);
}

TEST(BackgroundForms, AnchorsToChebyshevOrderLimits) {
  Rows anchors;
  for (int i = 0; i < 10; ++i) anchors.push_back({10.0 + 10.0 * i, 100.0 + 2.0 * i + 0.05 * i * i, 0.0});
  // Order 2 means three coefficients, T0 to T2, in the first three slots. The other slots, code
  // rows included, must be exactly zero and not just small.
  const auto table2 = qx::anchor_rows_to_chebyshev(PcrTable::from_rows(anchors), 2);
  const auto order2 = table2.to_rows();
  for (int col = 0; col < 3; ++col) EXPECT_NE(order2[0][col], 0.0);
  for (int r = 0; r < 8; ++r)
    for (int col = 0; col < 6; ++col)
      if (!(r == 0 && col < 3)) {
        EXPECT_EQ(order2[r][col], 0.0) << r << "," << col;
      }
  // The fit is exact for a quadratic, so the table reproduces the anchors.
  std::vector<double> x;
  for (const auto& a : anchors) x.push_back(a[0]);
  const auto back = qx::chebyshev_table_values(table2, x);
  for (std::size_t i = 0; i < anchors.size(); ++i) EXPECT_NEAR(back[i], anchors[i][1], 1e-9);

  Rows many;
  for (int i = 0; i < 40; ++i) many.push_back({1.0 * i, std::sin(0.3 * i), 0.0});
  // Order 23 is the largest that fits: it fills 24 slots, and order 24 would need a 25th. The sine
  // makes sure that no coefficient vanishes.
  const auto order23 = qx::anchor_rows_to_chebyshev(PcrTable::from_rows(many), 23);
  for (double c : qx::chebyshev_coefficients_from_table(order23)) EXPECT_NE(c, 0.0);
  EXPECT_THROW(qx::anchor_rows_to_chebyshev(PcrTable::from_rows(many), 24), std::invalid_argument);
  // A lone anchor spans no range that could be scaled to -1 to 1, so it is refused even at order
  // 1.
  EXPECT_THROW(qx::anchor_rows_to_chebyshev(PcrTable::from_rows({{1.0, 2.0, 0.0}}), 1),
               std::invalid_argument);
}

TEST(BackgroundForms, ChebyshevValuesKeepDegreesWhenACoefficientIsZero) {
  // 5 T0 + 0 T1 + 3 T2: T2 must stay T2 even though the T1 slot is empty.
  const auto table = qx::chebyshev_table_from_coefficients({5.0, 0.0, 3.0});
  // The table stores no range; the ends of the x list are mapped to -1 and 1, here u = (x - 5) /
  // 5. The same table evaluated over another x range therefore gives a different curve.
  const auto v = qx::chebyshev_table_values(table, {0.0, 5.0, 10.0});
  EXPECT_NEAR(v[0], 8.0, 1e-12);  // u = -1
  EXPECT_NEAR(v[1], 2.0, 1e-12);  // u = 0: T2 = -1
  EXPECT_NEAR(v[2], 8.0, 1e-12);  // u = 1
}

TEST(BackgroundForms, ResamplingEndsWithTheLastValueOnce) {
  const auto idx = qx::resample_indices(1000, 30);
  // The step is 1000 / 30 = 33 in whole numbers, which gives 0, 33, ..., 990, that is 31 indices;
  // the last index, 999, is then added as the 32nd.
  ASSERT_EQ(idx.size(), 32u);
  EXPECT_EQ(idx[1], 33u);
  EXPECT_EQ(idx[30], 990u);
  EXPECT_EQ(idx.back(), 999u);
  // Last index already on the grid: not repeated.
  EXPECT_EQ(qx::resample_indices(10, 3), (std::vector<std::size_t>{0, 3, 6, 9}));
  // Fewer values than points: every value, no endless loop.
  EXPECT_EQ(qx::resample_indices(4, 30), (std::vector<std::size_t>{0, 1, 2, 3}));
  // Zero points would mean dividing by zero for the step, so it is rejected first.
  EXPECT_THROW(qx::resample_indices(10, 0), std::invalid_argument);
}

TEST(BackgroundForms, SamplePositionsIncludeTheEndOfTheRange) {
  EXPECT_EQ(qx::background_sample_positions(10, 0.5, 12), (std::vector<double>{10, 10.5, 11, 11.5, 12}));
  // 115 / 0.02 is 5750 steps and so 5751 positions; rounding in the division must not lose the end
  // point. With 119.999 the last full step falls short of the limit and one position fewer
  // remains.
  EXPECT_EQ(qx::background_sample_positions(5.0, 0.02, 120.0).size(), 5751u);
  EXPECT_EQ(qx::background_sample_positions(5.0, 0.02, 119.999).size(), 5750u);
  // A zero step or a reversed range gives an empty list, not an error or an unending loop.
  EXPECT_TRUE(qx::background_sample_positions(10, 0, 12).empty());
  EXPECT_TRUE(qx::background_sample_positions(12, 0.5, 10).empty());
}

TEST(BackgroundForms, InterpolationIsFlatBeyondTheAnchors) {
  // Between anchors the value is linear: 15 is halfway from 100 to 200 and gives 150, and 25 gives
  // 175. Positions 0 and 40 take the value of the nearest end anchor.
  const auto v = qx::interpolate_anchor_points({10, 20, 30}, {100, 200, 150}, {0, 10, 15, 25, 30, 40});
  EXPECT_EQ(v, (std::vector<double>{100, 100, 150, 175, 150, 150}));
}

TEST(BackgroundForms, RefinementCodesFollowExcludedRegionsAndUsedSlots) {
  auto points = PcrTable::from_rows({{20, 1, 0}, {30, 1, 0}, {35, 1, 0}, {40, 1, 0}, {50, 1, 0}});
  // An excluded region includes its lower limit but not its upper one: 30 and 35 lose their code
  // while 40 keeps it. The point at 50 falls inside the second region.
  qx::set_point_codes(points, true, PcrTable::from_rows({{30, 40}, {49.5, 50.5}}));
  std::vector<double> codes;
  for (const auto& p : points.to_rows()) codes.push_back(p[2]);
  EXPECT_EQ(codes, (std::vector<double>{1, 0, 0, 1, 0}));
  qx::set_point_codes(points, false, PcrTable());
  for (const auto& p : points.to_rows()) EXPECT_EQ(p[2], 0.0);

  auto table = qx::chebyshev_table_from_coefficients({1, 2, 3, 4, 5, 6, 7});
  // Seven coefficients fill row 0 and one slot of row 2, so the codes below are six ones in row 1
  // and a single one in row 3.
  qx::set_chebyshev_codes(table, true);
  EXPECT_EQ(table.to_rows()[1], std::vector<double>(6, 1.0));
  EXPECT_EQ(table.to_rows()[3], (std::vector<double>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(table.to_rows()[5], std::vector<double>(6, 0.0));
  // A coefficient that happens to be zero inside the used range is still refined.
  auto gap = qx::chebyshev_table_from_coefficients({1, 0, 3});
  qx::set_chebyshev_codes(gap, true);
  EXPECT_EQ(gap.to_rows()[1], (std::vector<double>{1, 1, 1, 0, 0, 0}));
  qx::set_chebyshev_codes(table, false);
  for (int r = 1; r < 8; r += 2) EXPECT_EQ(table.to_rows()[r], std::vector<double>(6, 0.0));
}

}  // namespace
