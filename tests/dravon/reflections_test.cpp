// Reflection lists: systematic absences, equivalent sets, multiplicities, order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "dravon/dravon.h"

namespace {

using Hkl = std::array<int, 3>;

std::map<Hkl, int> listed(const dravon::ReflectionList& r) {
  std::map<Hkl, int> m;
  for (size_t i = 0; i < r.size(); ++i) m[r.miller[i]] = r.multiplicity[i];
  return m;
}

TEST(ReflectionGeneration, SiliconDiamondAbsences) {
  const dravon::Cell si{5.4307, 5.4307, 5.4307, 90, 90, 90};
  const auto r = dravon::gen_hkl(si, "F d -3 m", 0.0, 0.5);
  const auto m = listed(r);
  EXPECT_EQ(m.at({1, 1, 1}), 8);
  EXPECT_EQ(m.at({2, 2, 0}), 12);
  EXPECT_EQ(m.at({3, 1, 1}), 24);
  EXPECT_EQ(m.at({4, 0, 0}), 6);
  EXPECT_EQ(m.at({3, 3, 1}), 24);
  EXPECT_EQ(m.at({4, 2, 2}), 24);
  EXPECT_EQ(m.count({1, 1, 0}), 0u);  // F centring
  EXPECT_EQ(m.count({2, 0, 0}), 0u);  // d glide
  EXPECT_EQ(m.count({4, 2, 0}), 0u);  // d glide: 0kl with k + l = 4n + 2
  // 222 is allowed by the group (its absence in silicon comes from the atom position).
  EXPECT_EQ(m.at({2, 2, 2}), 8);
  // First lines in order: 111, 220, 311, 222, 400.
  ASSERT_GE(r.size(), 5u);
  const Hkl first[] = {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2}, {4, 0, 0}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.miller[i], first[i]);
  EXPECT_NEAR(r.sin_theta_over_lambda[0], std::sqrt(3.0) / (2 * 5.4307), 1e-12);
  EXPECT_TRUE(std::is_sorted(r.sin_theta_over_lambda.begin(), r.sin_theta_over_lambda.end()));
  // The same list from the origin-1 setting and from the old symbol.
  EXPECT_EQ(listed(dravon::gen_hkl(si, "F d 3 m:1", 0.0, 0.5)), m);
  EXPECT_EQ(listed(dravon::gen_hkl(si, "F d 3 m", 0.0, 0.5)), m);
}

TEST(ReflectionGeneration, BodyCentringAndGlide) {
  // I m -3 m: h + k + l even only.
  const auto i = listed(dravon::gen_hkl({3.3, 3.3, 3.3, 90, 90, 90}, "I m -3 m", 0.0, 0.6));
  for (const auto& [hkl, mult] : i) EXPECT_EQ((hkl[0] + hkl[1] + hkl[2]) % 2, 0);
  EXPECT_EQ(i.at({1, 1, 0}), 12);
  EXPECT_EQ(i.at({2, 0, 0}), 6);
  EXPECT_EQ(i.count({1, 0, 0}), 0u);
  EXPECT_EQ(i.count({1, 1, 1}), 0u);

  // P 1 21/c 1: h0l needs l even, 0k0 needs k even; general hkl has multiplicity 4.
  const auto p = listed(dravon::gen_hkl({5, 6, 7, 90, 100, 90}, "P 21/c", 0.0, 0.4));
  EXPECT_EQ(p.count({1, 0, 1}) + p.count({1, 0, -1}), 0u);
  EXPECT_EQ(p.count({0, 1, 0}), 0u);
  EXPECT_EQ(p.count({0, 3, 0}), 0u);
  EXPECT_EQ(p.at({0, 2, 0}), 2);
  EXPECT_EQ(p.at({1, 0, 2}), 2);
  EXPECT_EQ(p.at({1, 1, 1}), 4);
  EXPECT_EQ(p.at({1, 1, -1}), 4);  // not equivalent to 111 in 2/m
}

TEST(ReflectionGeneration, MultiplicitiesAddUpToAllReflectionsInTheShell) {
  // Count every hkl of P 1 in the shell and compare with the sum over sets in P m -3 m.
  const dravon::Cell c{4.0, 4.0, 4.0, 90, 90, 90};
  const auto cubic = dravon::gen_hkl(c, "P m -3 m", 0.1, 0.7);
  const auto triclinic = dravon::gen_hkl(c, "P -1", 0.1, 0.7);
  int sum_cubic = 0, sum_tri = 0;
  for (int m : cubic.multiplicity) sum_cubic += m;
  for (int m : triclinic.multiplicity) sum_tri += m;
  EXPECT_EQ(sum_cubic, sum_tri);
  // Hexagonal: 110 is shown with positive indices, multiplicity 6.
  const auto hex = listed(dravon::gen_hkl({3.25, 3.25, 5.2, 90, 90, 120}, "P 63 m c", 0.0, 0.4));
  EXPECT_EQ(hex.at({1, 1, 0}), 6);
  EXPECT_EQ(hex.at({1, 0, 1}), 12);
  EXPECT_EQ(hex.at({0, 0, 2}), 2);
  EXPECT_EQ(hex.count({0, 0, 1}), 0u);  // c glide / 63
}

TEST(ReflectionGeneration, ObliqueCellMissesNoReflectionOfTheShell) {
  // Brute-force count of every hkl with 0.2 <= sinθ/λ <= 0.5 in an oblique cell.
  const dravon::Cell c{5.1, 7.3, 9.2, 71.0, 103.0, 118.0};
  const auto gs = dravon::reciprocal_metric_tensor(c);
  int expected = 0;
  for (int h = -12; h <= 12; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        const double s = dravon::sin_theta_over_lambda(gs, h, k, l);
        expected += s >= 0.2 && s <= 0.5;
      }
  for (const char* group : {"P 1", "P -1"}) {
    const auto r = dravon::gen_hkl(c, group, 0.2, 0.5);
    int total = 0;
    for (int m : r.multiplicity) total += m;
    EXPECT_EQ(total, expected) << group;
  }
}

TEST(ReflectionGeneration, RangeLimitsAndEmptyRanges) {
  const dravon::Cell si{5.4307, 5.4307, 5.4307, 90, 90, 90};
  const double s111 = std::sqrt(3.0) / (2 * 5.4307);
  const auto r = dravon::gen_hkl(si, "F d -3 m", s111, s111);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r.miller[0], (Hkl{1, 1, 1}));
  EXPECT_EQ(dravon::gen_hkl(si, "F d -3 m", 0.5, 0.1).size(), 0u);
  EXPECT_EQ(dravon::gen_hkl(si, "F d -3 m", 0.0, 0.0).size(), 0u);
  EXPECT_THROW(dravon::gen_hkl(si, "F d -3 m", 0.0, 1e4), std::invalid_argument);
  EXPECT_THROW(dravon::gen_hkl(si, "nonsense", 0.0, 0.5), dravon::UnknownSpaceGroupError);
}

TEST(SettingTransform, RhombohedralToHexagonal) {
  // Corundum: a_R = 5.128 Å, α = 55.28° gives a_H ≈ 4.759 Å, c_H ≈ 12.99 Å.
  const auto h = dravon::transform_setting_R_to_H("R -3 c", {5.128, 5.128, 5.128, 55.28, 55.28, 55.28});
  const double a = 2 * 5.128 * std::sin(55.28 / 2 * M_PI / 180);
  const double c = 5.128 * std::sqrt(3 * (1 + 2 * std::cos(55.28 * M_PI / 180)));
  EXPECT_NEAR(h.lengths[0], a, 1e-9);
  EXPECT_NEAR(h.lengths[1], a, 1e-9);
  EXPECT_NEAR(h.lengths[2], c, 1e-9);
  EXPECT_NEAR(a, 4.759, 2e-3);
  EXPECT_NEAR(c, 12.99, 1e-2);
  EXPECT_EQ(h.angles, (std::array<double, 3>{90, 90, 120}));
  // Volume triples (hexagonal cell holds three lattice points).
  EXPECT_NEAR(dravon::cell_volume(h.cell()),
              3 * dravon::cell_volume({5.128, 5.128, 5.128, 55.28, 55.28, 55.28}), 1e-6);
  EXPECT_THROW(dravon::transform_setting_R_to_H("P -3 m 1", {5, 5, 5, 60, 60, 60}), std::invalid_argument);
  EXPECT_THROW(dravon::transform_setting_R_to_H("R -3 m", {5, 5, 6, 60, 60, 60}), std::invalid_argument);
}

}  // namespace
