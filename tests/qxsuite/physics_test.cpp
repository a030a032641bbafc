// Reflection positions, relative intensities and profile area of well-known structures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "model_fixtures.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/figures.h"

using namespace qxengine;

namespace {

using Key = std::tuple<int, int, int>;

// Puts a copy of the phase alone into a model with one pattern of 2000 points from lo to hi,
// overwrites its profile with the laboratory one and calculates. The caller's phase stays
// untouched. Lookups go by the exact hkl the engine lists, so an equivalent index such as -1 1 1
// is not found unless it was listed.
std::map<Key, CalcReflection> reflections_of(const Phase& phase, double lo, double hi, bool alpha2 = false) {
  Model m;
  m.phases = {phase};
  qxtest::lab_profile(m.phases[0].profile[0]);
  m.patterns = {qxtest::lab_pattern(lo, hi, 2000, alpha2)};
  const PatternCalc calc = calculate_pattern(m, 0);
  std::map<Key, CalcReflection> out;
  for (const CalcReflection& r : calc.phases[0].reflections) out[{r.h, r.k, r.l}] = r;
  return out;
}

}  // namespace

TEST(EnginePhysics, SiliconPeakPositionsAndAlpha2Partners) {
  const auto refl = reflections_of(qxtest::silicon(), 20, 60, true);
  const struct {
    Key hkl;
    double tt;
  } cases[] = {{{1, 1, 1}, 28.44}, {{2, 2, 0}, 47.30}, {{3, 1, 1}, 56.12}};
  for (const auto& c : cases) {
    // Ends the test here when the index is missing, since at() below would throw instead.
    ASSERT_TRUE(refl.count(c.hkl));
    const CalcReflection& r = refl.at(c.hkl);
    EXPECT_NEAR(r.two_theta, c.tt, 0.01);
    // The Kalpha2 partner sits where Bragg's law puts it and carries half the intensity.
    const double th2 = 2 * std::asin(1.54431 / (2 * r.d)) * 180 / M_PI;
    EXPECT_NEAR(r.two_theta2, th2, 1e-9);
    // The gap between the two lines widens with angle, so 111 is the tightest case: with d about
    // 3.136 the partner falls at 28.51 against 28.44, a gap of 0.07.
    EXPECT_GT(r.two_theta2 - r.two_theta, 0.06);
    EXPECT_NEAR(r.intensity2 / r.intensity, 0.5, 0.01);
  }
  // 200 is absent by the d glide; 222 is allowed by the group but cancels for atoms on 8a.
  EXPECT_FALSE(refl.count({2, 0, 0}));
  ASSERT_TRUE(refl.count({2, 2, 2}));
  // For 222 the index sum is 6, of the form 4n + 2, where the two atoms of the diamond basis
  // scatter in antiphase. Only rounding noise is left, so the bound is taken relative to 111 and
  // not as an absolute number.
  EXPECT_LT(refl.at({2, 2, 2}).f2, 1e-6 * refl.at({1, 1, 1}).f2);
}

TEST(EnginePhysics, RelativeIntegratedIntensitiesMatchReferenceTables) {
  const struct {
    const char* name;
    Phase phase;
    std::vector<std::pair<Key, double>> expected;  // first entry is the 100 % reference
  } cases[] = {
      {"Si",
       qxtest::silicon(0.5),
       {{{1, 1, 1}, 100},
        {{2, 2, 0}, 63.9},
        {{3, 1, 1}, 37.0},
        {{4, 0, 0}, 9.6},
        {{3, 3, 1}, 14.3},
        {{4, 2, 2}, 19.7}}},
      // The rock-salt table is for a static lattice (B = 0).
      {"NaCl",
       qxtest::rock_salt(0.0),
       {{{2, 0, 0}, 100}, {{1, 1, 1}, 8.1}, {{2, 2, 0}, 65.6}, {{2, 2, 2}, 21.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tables are for f0 alone.
    Phase phase = c.phase;
    phase.anomalous = false;
    const auto refl = reflections_of(phase, 20, 100);
    const double ref = refl.at(c.expected.front().first).intensity;
    for (const auto& [hkl, rel] : c.expected) {
      ASSERT_TRUE(refl.count(hkl));
      EXPECT_NEAR(100 * refl.at(hkl).intensity / ref, rel, 0.02 * rel + 0.2)
          << std::get<0>(hkl) << std::get<1>(hkl) << std::get<2>(hkl);
    }
  }
}

TEST(EnginePhysics, CorundumReflectionPositionsOnHexagonalAxes) {
  const auto refl = reflections_of(qxtest::corundum(), 20, 70);
  const struct {
    Key hkl;
    double tt;
  } cases[] = {{{0, 1, 2}, 25.58}, {{1, 0, 4}, 35.15}, {{1, 1, 0}, 37.78},
               {{1, 1, 3}, 43.36}, {{0, 2, 4}, 52.55}, {{1, 1, 6}, 57.50}};
  for (const auto& c : cases) {
    // The representative may be any member of the equivalent set; find it by position.
    bool found = false;
    // The listed angles are at least 2 degrees apart, so a window of 0.02 cannot take one table
    // entry for another.
    for (const auto& [k, r] : refl)
      if (std::abs(r.two_theta - c.tt) < 0.02) found = true;
    EXPECT_TRUE(found) << c.tt;
  }
  // The c glide removes 00l with odd l: nothing near 00 3 (20.5 deg) or 00 9.
  for (const auto& [k, r] : refl) EXPECT_GT(std::abs(r.two_theta - 20.51), 0.05);
}

TEST(EnginePhysics, IntegratedIntensityDoesNotDependOnWidthOrShape) {
  const struct {
    const char* name;
    int npr;
    double u, w, x, y, shape1;
    std::array<double, 4> asym;
  } cases[] = {
      {"narrow TCH", 7, 0.002, 0.002, 0.0, 0.01, 0, {}},
      {"broad TCH", 7, 0.05, 0.05, 0.05, 0.2, 0, {}},
      {"pseudo-Voigt", 5, 0.01, 0.02, 0.0, 0, 0.6, {}},
      {"asymmetric", 7, 0.01, 0.01, 0.02, 0.05, 0, {0.05, 0.01, 0, 0}},
  };
  double first = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    m.phases = {qxtest::silicon()};
    // The laboratory profile is not applied here; the fields set below come from the table and the
    // rest stay as the silicon fixture has them.
    PhaseProfile& p = m.phases[0].profile[0];
    p.npr = c.npr;
    p.u = c.u;
    p.w = c.w;
    p.x = c.x;
    p.y = c.y;
    p.shape1 = c.shape1;
    p.asym = c.asym;
    // 14001 points over 14 degrees give the step of 0.001 used in the area sum, so the two must
    // change together. The range holds 111 at 28.44 and ends well before 220 at 47.30.
    m.patterns = {qxtest::lab_pattern(22, 36, 14001)};
    m.patterns[0].inst.asylim = 40;
    const PatternCalc calc = calculate_pattern(m, 0);
    double area = 0;
    // Sums rectangles of height v and width one step. The pattern must have no background for this
    // to be the peak area: a constant b would add about 14 b.
    for (double v : calc.ycalc) area += v * 0.001;
    const double i111 = calc.phases[0].reflections.front().intensity;
    // The 1 % allows for peak tails cut off at 22 and 36 degrees and for the error of the sum.
    EXPECT_NEAR(area / i111, 1.0, 0.01);
    // Zero means not yet set. The first case is compared with itself, and the later ones must give
    // the same intensity to within a few units in the last place.
    if (first == 0) first = i111;
    EXPECT_DOUBLE_EQ(i111, first);
  }
}

TEST(EnginePhysics, WeightFractionsFollowTheScales) {
  Model m;
  m.phases = {qxtest::silicon(), qxtest::corundum()};
  m.patterns = {qxtest::lab_pattern(20, 80, 3001, true)};
  for (Phase& ph : m.phases) qxtest::lab_profile(ph.profile[0]);
  // Scales chosen for 30 % silicon and 70 % corundum: S = W / (ZM * V).
  const PatternCalc probe = calculate_pattern(m, 0);
  const double want[2] = {30.0, 70.0};
  // The first calculation serves only to supply mass and volume. With these scales the products S
  // * ZM * V are 30 and 70, which add up to 100, so the fractions come out as the same numbers.
  for (size_t p = 0; p < 2; ++p)
    m.phases[p].profile[0].scale = want[p] / (probe.phases[p].mass * probe.phases[p].volume);
  const PatternCalc calc = calculate_pattern(m, 0);
  const std::vector<double> w = weight_fractions(m, calc, 0);
  EXPECT_NEAR(w[0], 30.0, 1e-9);
  EXPECT_NEAR(w[1], 70.0, 1e-9);
  // Z*M of silicon: 8 atoms of 28.0855.
  EXPECT_NEAR(calc.phases[0].mass, 8 * 28.0855, 0.01);
}

TEST(EnginePhysics, AgreementFiguresOfPerfectAndScaledObservations) {
  Model m;
  m.phases = {qxtest::silicon()};
  qxtest::lab_profile(m.phases[0].profile[0]);
  m.phases[0].profile[0].scale = 0.01;
  m.patterns = {qxtest::lab_pattern(20, 80, 3001, true)};
  Pattern& pat = m.patterns[0];
  pat.background.kind = Background::Kind::Points;
  pat.background.points = {{20, 100}, {80, 50}};
  const PatternCalc model_calc = calculate_pattern(m, 0);
  // The calculated curve becomes the data, background included, so the residuals vanish and both R
  // factors must be zero.
  pat.yobs = model_calc.ycalc;
  const PatternCalc calc = calculate_pattern(m, 0);
  RFactors r = profile_r_factors(pat, calc, 0);
  EXPECT_NEAR(r.rwp, 0, 1e-9);
  EXPECT_NEAR(bragg_r_factor(pat, m.phases[0].profile[0], calc, 0), 0, 1e-9);
  // Observed Bragg intensities 10 % stronger: Bragg R = 10/110 of the observed intensities.
  for (size_t i = 0; i < pat.yobs.size(); ++i)
    pat.yobs[i] = calc.ybkg[i] + 1.1 * (calc.ycalc[i] - calc.ybkg[i]);
  EXPECT_NEAR(bragg_r_factor(pat, m.phases[0].profile[0], calc, 0), 100.0 / 11.0, 1e-6);
  r = profile_r_factors(pat, calc, 0);
  EXPECT_GT(r.rp, 0);
  EXPECT_NEAR(r.chi2, std::pow(r.rwp / r.rexp, 2), 1e-9);
  // An excluded region leaves its points out.
  pat.excluded = {{20, 50}};
  // r still holds the figures from before the exclusion. The step is 0.02, so 20 to 50 degrees
  // takes out about 1500 of the 3001 points.
  EXPECT_LT(profile_r_factors(pat, calc, 0).points, r.points);
}

TEST(EnginePhysics, BackgroundFormsAtThePatternPoints) {
  Pattern pat = qxtest::lab_pattern(10, 30, 5);  // 10 15 20 25 30
  pat.background.kind = Background::Kind::Points;
  pat.background.points = {{12, 100}, {22, 200}, {28, 140}};
  // Straight lines join the anchors: 15 lies 3/10 of the way from 12 to 22 and gives 130, and 25
  // lies halfway from 22 to 28 and gives 170.
  EXPECT_EQ(background_values(pat), (std::vector<double>{100, 130, 180, 170, 140}));  // flat beyond the ends
  // Chebyshev over u in [-1, 1] across the pattern: 5 T0 + 2 T1 + 1 T2 = 5 + 2u + (2u^2 - 1).
  pat.background = {};
  pat.background.kind = Background::Kind::Chebyshev;
  pat.background.cheb[0] = 5;
  pat.background.cheb[1] = 2;
  pat.background.cheb[2] = 1;
  const std::vector<double> cheb = background_values(pat);
  const double u[] = {-1, -0.5, 0, 0.5, 1};
  // The five points map to u = (x - 20) / 10, so x = 15 has u = -0.5 and the sum is 5 - 1 + 0.5 -
  // 1 = 3.5.
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(cheb[i], 5 + 2 * u[i] + 2 * u[i] * u[i] - 1, 1e-12);
}
