/*
 * Checks how space-group symmetry limits refinable values: each value is free, fixed at a number,
 * or tied as offset + mult * driver. The table tests compare positions, betas and cell parameters
 * with hand-written expectations through expect_ties. Later tests cover a relation that needs two
 * drivers, the translation of ties into slot indices of a whole model, and the error for an
 * unknown group. The last test uses no expected values: for every setting in gemmi's table it
 * moves the free values and checks that symmetry, beta invariance and the number of free values
 * agree.
 */
#include "qxsuite/engine/symmetry_ties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "model_fixtures.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/params.h"

namespace {

using qxengine::ValueTie;
using K = ValueTie::Kind;

// Expected tie in a compact form: "free", "=0.25" (fixed), "0.5+1*x" style given as fields.
struct Want {
  K kind;
  // Index of the driving value within the same array, so 0 is x, b11 or a depending on the table;
  // -1 means there is none.
  int driver = -1;
  double mult = 0, offset = 0;
};
const Want kFree{K::Free};
Want fixed(double v) { return {K::Fixed, -1, 0, v}; }
Want tied(int driver, double mult, double offset = 0) { return {K::Tied, driver, mult, offset}; }

// Compares only the fields that matter for the expected kind: a free value needs just its kind, a
// fixed one also its offset, which is the held number, and a tied one its driver and multiplier as
// well.
template <size_t N>
void expect_ties(const std::array<ValueTie, N>& got, const std::vector<Want>& want, const std::string& what) {
  // Guards the want[i] reads below. A failed ASSERT leaves only this helper, so the calling test
  // goes on with its next case.
  ASSERT_EQ(want.size(), N);
  for (size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(what + " value " + std::to_string(i));
    EXPECT_EQ(got[i].kind, want[i].kind);
    if (want[i].kind == K::Free) continue;
    EXPECT_DOUBLE_EQ(got[i].offset, want[i].offset);  // exact: snapped onto the special position
    if (want[i].kind == K::Tied) {
      EXPECT_EQ(got[i].driver, want[i].driver);
      EXPECT_DOUBLE_EQ(got[i].mult, want[i].mult);
    }
  }
}

gemmi::GroupOps ops_of(const std::string& symbol) {
  const gemmi::SpaceGroup* sg = qxengine::find_default_spacegroup(symbol);
  EXPECT_NE(sg, nullptr) << symbol;
  return sg->operations();
}

struct PositionCase {
  const char* group;
  std::array<double, 3> xyz;
  std::vector<Want> want;
};

// Drivers index x, y, z. For P 63/m m c at (0.17, 0.34, 0.06), tied(0, 2) says y = 2x = 0.34; for
// P -4 21 m, tied(0, 1, 0.5) says y = x + 0.5 = 0.6.
TEST(SymmetryTies, PositionsFollowTheSiteSymmetry) {
  const PositionCase cases[] = {
      {"P 1 21/c 1", {0.1, 0.2, 0.3}, {kFree, kFree, kFree}},
      {"F d -3 m", {0.125, 0.125, 0.125}, {fixed(0.125), fixed(0.125), fixed(0.125)}},
      {"P 21 3", {0.1, 0.1, 0.1}, {kFree, tied(0, 1), tied(0, 1)}},
      {"F m -3 m", {0.3, 0.3, 0.3}, {kFree, tied(0, 1), tied(0, 1)}},
      {"R -3 c", {0.30624, 0, 0.25}, {kFree, fixed(0), fixed(0.25)}},
      {"R -3 c", {0, 0, 0.35216}, {fixed(0), fixed(0), kFree}},
      {"P 63/m m c", {0.17, 0.34, 0.06}, {kFree, tied(0, 2), kFree}},
      {"P -3 m 1", {0.17, -0.17, 0.3}, {kFree, tied(0, -1), kFree}},
      // The same site written in the unit cell: y = 1 - x.
      {"P -3 m 1", {0.17, 0.83, 0.3}, {kFree, tied(0, -1, 1), kFree}},
      {"P -4 21 m", {0.1, 0.6, 0.3}, {kFree, tied(0, 1, 0.5), kFree}},
      // Four-decimal thirds still sit on the 3-fold axis, and are set exactly on it.
      {"P 63/m m c", {0.3333, 0.6667, 0.2501}, {fixed(1.0 / 3), fixed(2.0 / 3), fixed(0.25)}},
      {"I 4/m m m", {0, 0.5, 0.1}, {fixed(0), fixed(0.5), kFree}},
      // (1/4,1/4,1/4) of I 4/m m m is a centre of symmetry only through the centring vector.
      {"I 4/m m m", {0.25, 0.25, 0.25}, {fixed(0.25), fixed(0.25), fixed(0.25)}},
  };
  for (const PositionCase& c : cases)
    expect_ties(qxengine::position_ties(ops_of(c.group), c.xyz), c.want,
                std::string(c.group) + " at " + std::to_string(c.xyz[0]) + "," + std::to_string(c.xyz[1]) +
                    "," + std::to_string(c.xyz[2]));
}

struct BetaCase {
  const char* group;
  std::array<double, 3> xyz;
  std::vector<Want> want;  // b11 b22 b33 b12 b13 b23
};

// Only the rotation parts act on betas, and an inversion leaves a symmetric tensor unchanged, so P
// 1 21/c 1 at (0.5, 0, 0.5) keeps all six free although its position is fixed. For P 63/m m c at
// (x, 2x, z), tied(1, 0.5) means b12 = b22 / 2 and tied(4, 2) means b23 = 2 * b13.
TEST(SymmetryTies, BetasAreInvariantUnderTheSiteOperations) {
  const BetaCase cases[] = {
      {"P 1 21/c 1", {0.1, 0.2, 0.3}, {kFree, kFree, kFree, kFree, kFree, kFree}},
      {"F d -3 m", {0.125, 0.125, 0.125}, {kFree, tied(0, 1), tied(0, 1), fixed(0), fixed(0), fixed(0)}},
      {"P 21 3", {0.1, 0.1, 0.1}, {kFree, tied(0, 1), tied(0, 1), kFree, tied(3, 1), tied(3, 1)}},
      {"P 63/m m c", {0.17, 0.34, 0.06}, {kFree, kFree, kFree, tied(1, 0.5), kFree, tied(4, 2)}},
      {"P 63/m m c", {1.0 / 3, 2.0 / 3, 0.25}, {kFree, tied(0, 1), kFree, tied(0, 0.5), fixed(0), fixed(0)}},
      {"R -3 c", {0.30624, 0, 0.25}, {kFree, kFree, kFree, tied(1, 0.5), kFree, tied(4, 2)}},
      {"P -3 m 1", {0.17, -0.17, 0.3}, {kFree, tied(0, 1), kFree, kFree, kFree, tied(4, -1)}},
      {"P 4/m m m", {0.5, 0.5, 0.2}, {kFree, tied(0, 1), kFree, fixed(0), fixed(0), fixed(0)}},
      {"P 1 21/c 1", {0.5, 0, 0.5}, {kFree, kFree, kFree, kFree, kFree, kFree}},
      {"C 1 2/c 1", {0, 0.3, 0.25}, {kFree, kFree, kFree, fixed(0), kFree, fixed(0)}},
  };
  for (const BetaCase& c : cases)
    expect_ties(qxengine::beta_ties(ops_of(c.group), c.xyz, {}), c.want,
                std::string(c.group) + " at " + std::to_string(c.xyz[0]) + "," + std::to_string(c.xyz[1]) +
                    "," + std::to_string(c.xyz[2]));
}

// Values run a, b, c, alpha, beta, gamma, with angles in degrees. R -3 c is expected on hexagonal
// axes, with gamma fixed at 120, while the :R setting has equal edges and lets beta and gamma
// follow alpha, index 3.
TEST(SymmetryTies, CellsFollowTheCrystalSystem) {
  const Want r = fixed(90);
  const Want as_a = tied(0, 1);
  const struct {
    const char* group;
    std::vector<Want> want;
  } cases[] = {
      {"F d -3 m", {kFree, as_a, as_a, r, r, r}},
      {"P 4/m m m", {kFree, as_a, kFree, r, r, r}},
      {"P 63/m m c", {kFree, as_a, kFree, r, r, fixed(120)}},
      {"R -3 c", {kFree, as_a, kFree, r, r, fixed(120)}},
      {"R -3 c:R", {kFree, as_a, as_a, kFree, tied(3, 1), tied(3, 1)}},
      {"P m m m", {kFree, kFree, kFree, r, r, r}},
      {"P 1 21/c 1", {kFree, kFree, kFree, r, kFree, r}},
      {"P 1 1 2/m", {kFree, kFree, kFree, r, r, kFree}},
      {"P -1", {kFree, kFree, kFree, kFree, kFree, kFree}},
  };
  for (const auto& c : cases) {
    const gemmi::SpaceGroup* sg = qxengine::find_default_spacegroup(c.group);
    ASSERT_NE(sg, nullptr) << c.group;
    expect_ties(qxengine::cell_ties(*sg), c.want, c.group);
  }
}

TEST(SymmetryTies, TwoDriverValuesAreHeldWhereTheyAre) {
  // z = x + y cannot follow one driver: all three stay at their current values.
  Eigen::MatrixXd a(1, 3);
  // The row reads x + y - z = 0, which 0.1, 0.2, 0.3 already satisfies, so holding all three in
  // place keeps the relation true.
  a << 1, 1, -1;
  const auto t = qxengine::linear_ties(a, Eigen::VectorXd::Zero(1), {0.1, 0.2, 0.3});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t[i].kind, K::Fixed);
  EXPECT_DOUBLE_EQ(t[0].offset, 0.1);
  EXPECT_DOUBLE_EQ(t[1].offset, 0.2);
  EXPECT_NEAR(t[2].offset, 0.3, 1e-12);
}

// A site of -1 marks a value that belongs to the phase, such as a cell edge or the scale. The slot
// keeps a raw pointer into the model, so the model's vectors must not be resized while slots are
// in use.
qxengine::Slot slot(const std::string& tag, int phase, int site, double* value) {
  qxengine::Slot s;
  s.tag = tag;
  s.phase = phase;
  s.site = site;
  s.value = value;
  s.code = 1.0;
  return s;
}

// The order of the push_back calls matters, because the expected ties name dependents and drivers
// by slot index.
TEST(SymmetryTies, SlotsOfAModelGetTheirDrivers) {
  qxengine::Model model;
  model.phases = {qxtest::corundum(), qxtest::silicon()};
  model.phases[0].sites[1].z = 0.2502;  // slightly off the 2-fold axis
  qxengine::Site& si = model.phases[1].sites[0];
  si.n_t = 2;
  // These values break the cubic relations on purpose: b22 and b33 differ from b11, and b12 is not
  // zero. The ties must still come from the site symmetry, not from the current numbers.
  si.beta = {0.01, 0.011, 0.012, 0.001, 0, 0};
  auto& cor = model.phases[0];
  std::vector<qxengine::Slot> slots;
  const char* cell_tags[] = {"a", "b", "c", "alpha", "beta", "gamma"};
  for (int i = 0; i < 6; ++i) slots.push_back(slot(cell_tags[i], 0, -1, &cor.cell[static_cast<size_t>(i)]));
  slots.push_back(slot("scale", 0, -1, &cor.profile[0].scale));  // 6
  slots.push_back(slot("x", 0, 1, &cor.sites[1].x));             // 7
  slots.push_back(slot("y", 0, 1, &cor.sites[1].y));             // 8
  slots.push_back(slot("z", 0, 1, &cor.sites[1].z));             // 9
  slots.push_back(slot("biso", 0, 1, &cor.sites[1].biso));       // 10
  slots.push_back(slot("z", 0, 0, &cor.sites[0].z));             // 11
  const char* beta_tags[] = {"b11", "b22", "b33", "b12", "b13", "b23"};
  for (int i = 0; i < 6; ++i) slots.push_back(slot(beta_tags[i], 1, 0, &si.beta[static_cast<size_t>(i)]));
  // With no slot to follow, b is expected to be held at its present value, 5.4309, instead of
  // being tied.
  slots.push_back(slot("b", 1, -1, &model.phases[1].cell[1]));  // 18: its driver "a" has no slot

  const std::vector<qxengine::SlotTie> ties = qxengine::symmetry_ties(model, slots);
  struct Expect {
    size_t dependent;
    long driver;
    double mult, offset;
  };
  // A driver of -1 means the slot is held at the offset. Free slots get no entry, so 0, 2, 6, 7,
  // 10, 11 and 12 are absent, and the ties must come back in slot order. Slot 9 shows the
  // snapping: z started at 0.2502 and is held at 0.25.
  const Expect want[] = {
      {1, 0, 1, 0},   {3, -1, 0, 90}, {4, -1, 0, 90}, {5, -1, 0, 120}, {8, -1, 0, 0},  {9, -1, 0, 0.25},
      {13, 12, 1, 0}, {14, 12, 1, 0}, {15, -1, 0, 0}, {16, -1, 0, 0},  {17, -1, 0, 0}, {18, -1, 0, 5.4309},
  };
  ASSERT_EQ(ties.size(), std::size(want));
  for (size_t i = 0; i < ties.size(); ++i) {
    SCOPED_TRACE("tie " + std::to_string(i));
    EXPECT_EQ(ties[i].dependent, want[i].dependent);
    EXPECT_EQ(ties[i].driver, want[i].driver);
    EXPECT_DOUBLE_EQ(ties[i].mult, want[i].mult);
    EXPECT_DOUBLE_EQ(ties[i].offset, want[i].offset);
  }
}

TEST(SymmetryTies, UnknownSpaceGroupIsAnError) {
  qxengine::Model model;
  model.phases = {qxtest::silicon()};
  model.phases[0].spacegroup = "Q 9 z";
  const std::vector<qxengine::Slot> slots = {slot("x", 0, 0, &model.phases[0].sites[0].x)};
  try {
    qxengine::symmetry_ties(model, slots);
    FAIL() << "no error";
  } catch (const qxengine::EngineError& e) {
    // Only part of the message is matched, so text around it may change. An exception of another
    // type is not caught here and fails the test.
    EXPECT_NE(std::string(e.what()).find("ERROR: unknown space group"), std::string::npos) << e.what();
  }
}

}  // namespace

namespace {

// Applies position ties to driver values moved by `step`.
std::array<double, 3> moved(const std::array<ValueTie, 3>& t, const std::array<double, 3>& xyz, double step) {
  // Free values are set first because a tied value reads its driver's new number. Each axis moves
  // by a different amount, so the move itself does not keep a chance equality such as x = y. With
  // step 0.0123, (0.17, 0.34, 0.06) and y = 2x give x = 0.1823, y = 0.3646, z = 0.0969.
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i)
    if (t[i].kind == K::Free) out[i] = xyz[i] + step * (i + 1);
  for (int i = 0; i < 3; ++i) {
    if (t[i].kind == K::Fixed) out[i] = t[i].offset;
    if (t[i].kind == K::Tied) out[i] = t[i].offset + t[i].mult * out[t[i].driver];
  }
  return out;
}

TEST(SymmetryTies, EveryGroupSettingKeepsItsSpecialPositionsAndBetas) {
  // Trial points on and off the usual special positions of every setting in the table: moving
  // the drivers keeps the site symmetry, and betas built from the ties are invariant under it.
  const double v[] = {0, 0.125, 0.25, 1.0 / 3, 0.5, 0.1, 0.37};
  std::vector<std::array<double, 3>> points;
  for (double a : v)
    for (double b : v)
      for (double c : v) points.push_back({a, b, c});
  // Adds the lines x,x,x and x,2x and x,-x and x,x+1/2 and x,x, which the grid above mostly
  // misses; together they make 343 + 10 = 353 points per setting.
  for (double x : {0.1, 0.37}) {
    points.push_back({x, x, x});
    points.push_back({x, 2 * x, 0.21});
    points.push_back({x, -x, 0.21});
    points.push_back({x, x + 0.5, 0.21});
    points.push_back({x, x, 0.21});
  }
  int failures = 0;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    const gemmi::GroupOps ops = sg.operations();
    for (const auto& p : points) {
      const auto pos = qxengine::position_ties(ops, p);
      // A step of 0 only snaps the point onto its special position, which is why the tight 1e-9
      // tolerance can be used below; the other point has its free coordinates moved as well.
      const std::array<double, 3> on = moved(pos, p, 0.0), off = moved(pos, p, 0.0123);
      const auto site = qxengine::site_symmetry(ops, on, 1e-9);
      const size_t kept = qxengine::site_symmetry(ops, off, 1e-9).size();
      std::array<double, 6> beta{};
      const auto bt = qxengine::beta_ties(ops, p, {});
      // Free betas get unequal values (0.01, 0.023, 0.042 and so on), so a missing tie shows up as
      // a tensor that is not invariant.
      for (int i = 0; i < 6; ++i)
        if (bt[i].kind == K::Free) beta[i] = 0.01 * (i + 1) + 0.003 * i * i;
      for (int i = 0; i < 6; ++i) {
        if (bt[i].kind == K::Fixed) beta[i] = bt[i].offset;
        // The invariance conditions have no constant term, so the multiplier alone gives the tied
        // beta.
        if (bt[i].kind == K::Tied) beta[i] = bt[i].mult * beta[bt[i].driver];
      }
      Eigen::Matrix3d b;
      b << beta[0], beta[3], beta[4], beta[3], beta[1], beta[5], beta[4], beta[5], beta[2];
      double worst = 0;
      for (const auto& op : site)
        worst = std::max(worst, (op.rot * b * op.rot.transpose() - b).cwiseAbs().maxCoeff());
      // As many drivers as the site has degrees of freedom: no value held for want of a driver.
      Eigen::MatrixXd a(3 * site.size(), 3), ab(6 * site.size(), 6);
      // Stacks the linear conditions of all site operations: (R - I) dx = 0 for the position, and
      // R u R^T - u = 0 for the betas, one column per unit beta. The number of unknowns minus the
      // rank is the number of free values. For a bare inversion centre the ranks are 3 and 0,
      // giving no free coordinate and six free betas.
      for (size_t k = 0; k < site.size(); ++k) {
        a.block<3, 3>(3 * k, 0) = site[k].rot - Eigen::Matrix3d::Identity();
        for (int j = 0; j < 6; ++j) {
          std::array<double, 6> e{};
          e[j] = 1;
          Eigen::Matrix3d u;
          u << e[0], e[3], e[4], e[3], e[1], e[5], e[4], e[5], e[2];
          const Eigen::Matrix3d r = site[k].rot * u * site[k].rot.transpose() - u;
          ab.block<6, 1>(6 * k, j) << r(0, 0), r(1, 1), r(2, 2), r(0, 1), r(0, 2), r(1, 2);
        }
      }
      const auto count_free = [](const auto& t) {
        return std::count_if(t.begin(), t.end(), [](const ValueTie& x) { return x.kind == K::Free; });
      };
      const bool all_drivers =
          count_free(pos) == 3 - a.fullPivLu().rank() && count_free(bt) == 6 - ab.fullPivLu().rank();
      // The empty check is needed because with no operations the beta loop never runs and both
      // counts would match at zero.
      if (site.empty() || kept != site.size() || worst > 1e-12 || !all_drivers) {
        ADD_FAILURE() << sg.xhm() << " at " << p[0] << "," << p[1] << "," << p[2] << ": " << site.size()
                      << " site operations, " << kept << " after moving; beta off by " << worst
                      << (all_drivers ? "" : "; a value lacks a driver");
        // Stops at the eleventh failure, so one broken rule does not flood the log with every
        // setting and point.
        if (++failures > 10) return;
      }
    }
  }
}

}  // namespace
