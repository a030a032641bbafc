// Crystal systems, Laue classes, volumes and metric classification.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dravon/dravon.h"

namespace {

using dravon::Cell;

TEST(CrystalVolume, KnownCells) {
  EXPECT_NEAR(dravon::get_crystal_volume({5.4307, 5.4307, 5.4307, 90, 90, 90}).volume, 160.165, 1e-3);
  // Corundum, hexagonal axes: a² c sin 120°.
  EXPECT_NEAR(dravon::get_crystal_volume({4.7602, 4.7602, 12.9933, 90, 90, 120}).volume, 254.977, 1e-3);
  // Monoclinic: abc sin β.
  EXPECT_NEAR(dravon::get_crystal_volume({5, 6, 7, 90, 100, 90}).volume, 210 * std::sin(100 * M_PI / 180),
              1e-9);
  // Triclinic against the determinant of the metric.
  const Cell t{4.1, 5.2, 6.3, 81, 95, 102};
  // The determinant of the metric tensor is the square of the cell volume, which gives a value
  // independent of the closed formula for the angles.
  const auto g = dravon::metric_tensor(t);
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  EXPECT_NEAR(dravon::get_crystal_volume(t).volume, std::sqrt(det), 1e-9);
}

TEST(CrystalVolume, ImpossibleCellsThrow) {
  EXPECT_THROW(dravon::get_crystal_volume({0, 1, 1, 90, 90, 90}), std::invalid_argument);
  // Three angles of 120° add up to 360°, so the axes lie in one plane: 1 - 3 · 0.25 + 2 · (-0.125)
  // = 0, and the cell has no volume.
  EXPECT_THROW(dravon::get_crystal_volume({1, 1, 1, 120, 120, 120}), std::invalid_argument);
}

// One row of expected values. The symbol is the input, and the number is used both as an expected
// result and, as text, as a second input.
struct GroupCase {
  std::string symbol;
  std::string system;
  std::string laue;
  int number;
};

TEST(SpaceGroupClassification, SystemsAndLaueClassesOfRepresentativeGroups) {
  // The order of the symbols after P matters in the trigonal rows: "P 3 2 1" belongs to -3m1 and
  // "P 3 1 2" to -31m. Groups 149 and 150 differ in nothing else, so both orders are kept here.
  const GroupCase cases[] = {
      {"P 1", "Triclinic", "-1", 1},
      {"P -1", "Triclinic", "-1", 2},
      {"P 21/c", "Monoclinic", "2/m", 14},
      {"P 1 1 21/b", "Monoclinic", "2/m", 14},
      {"C 2/c", "Monoclinic", "2/m", 15},
      {"P n m a", "Orthorhombic", "mmm", 62},
      {"P 21 21 21", "Orthorhombic", "mmm", 19},
      {"I 4/m", "Tetragonal", "4/m", 87},
      {"I 41/a m d", "Tetragonal", "4/mmm", 141},
      {"P 42/m n m", "Tetragonal", "4/mmm", 136},
      {"R -3", "Trigonal", "-3", 148},
      {"P 3 2 1", "Trigonal", "-3m1", 150},
      {"P 3 1 2", "Trigonal", "-31m", 149},
      {"P -3 m 1", "Trigonal", "-3m1", 164},
      {"P -3 1 m", "Trigonal", "-31m", 162},
      {"P 31 2 1", "Trigonal", "-3m1", 152},
      {"R -3 c", "Trigonal", "-3m1", 167},
      {"R -3 m:R", "Trigonal", "-3m1", 166},
      {"P 63/m", "Hexagonal", "6/m", 176},
      {"P 63 m c", "Hexagonal", "6/mmm", 186},
      {"P 6/m m m", "Hexagonal", "6/mmm", 191},
      {"P a -3", "Cubic", "m-3", 205},
      {"F d -3 m", "Cubic", "m-3m", 227},
      {"I a -3 d", "Cubic", "m-3m", 230},
      {"F -4 3 m", "Cubic", "m-3m", 216},
      {"P 2 3", "Cubic", "m-3", 195},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto sys = dravon::get_crystal_system(c.symbol);
    EXPECT_EQ(sys.crystal_system, c.system);
    EXPECT_EQ(sys.number, c.number);
    // The same orthorhombic cell goes with each symbol, cubic ones included, so the expected Laue
    // class has to come from the group and not from the metric.
    EXPECT_EQ(dravon::get_laue_num(c.symbol, {5, 6, 7, 90, 90, 90}).laue_symbol, c.laue);
    // The bare number must lead to the same system as the symbol: "14" gives Monoclinic, as do "P
    // 21/c" and "P 1 1 21/b".
    EXPECT_EQ(dravon::get_crystal_system(std::to_string(c.number)).crystal_system, c.system);
  }
}

TEST(LaueQuery, RhombohedralSettingShowsTrigonalTwice) {
  // Equal edges and equal angles of 55° describe a rhombohedral lattice, so group and metric both
  // give Trigonal. With hexagonal axes below, the metric alone has the higher hexagonal symmetry,
  // and the two answers differ although the group is the same.
  const auto rhombo = dravon::get_laue_num("R -3 m", {5.0, 5.0, 5.0, 55, 55, 55});
  EXPECT_EQ(rhombo.laue_symbol, "-3m1");
  EXPECT_EQ(rhombo.system_of_group, "Trigonal");
  EXPECT_EQ(rhombo.system_of_metric, "Trigonal");
  const auto hex = dravon::get_laue_num("R -3 m", {4.76, 4.76, 12.99, 90, 90, 120});
  EXPECT_EQ(hex.system_of_group, "Trigonal");
  EXPECT_EQ(hex.system_of_metric, "Hexagonal");
  const auto mono = dravon::get_laue_num("P 1 21/c 1", {5, 6, 7, 90, 101, 90});
  EXPECT_EQ(mono.laue_symbol, "2/m");
  EXPECT_EQ(mono.system_of_group, "Monoclinic");
  EXPECT_EQ(mono.system_of_metric, "Monoclinic");
}

// Family and system are kept apart because a rhombohedral lattice has the family Hexagonal but the
// system Trigonal. In the other rows of both tables the two names are equal.
struct MetricCase {
  Cell cell;
  std::string family;
  std::string system;
};

TEST(MetricClassification, FamilyAndSystemOfCells) {
  // The expected names describe the lattice, not the look of the cell. The 60° cell has the edge
  // 5.4307 / √2 = 3.8401, the primitive cell of the cubic lattice in the row above it, so it must
  // come out as Cubic too.
  const MetricCase cases[] = {
      {{5.4307, 5.4307, 5.4307, 90, 90, 90}, "Cubic", "Cubic"},
      // Primitive cell of an fcc lattice: still cubic.
      {{3.8401, 3.8401, 3.8401, 60, 60, 60}, "Cubic", "Cubic"},
      {{4.587, 4.587, 2.954, 90, 90, 90}, "Tetragonal", "Tetragonal"},
      {{3.2501, 3.2501, 5.2071, 90, 90, 120}, "Hexagonal", "Hexagonal"},
      // Same hexagonal lattice, non-standard choice a' = a + b.
      {{3.2501, 3.2501, 5.2071, 90, 90, 60}, "Hexagonal", "Hexagonal"},
      {{5.128, 5.128, 5.128, 55.28, 55.28, 55.28}, "Hexagonal", "Trigonal"},
      {{5.0, 6.0, 7.0, 90, 90, 90}, "Orthorhombic", "Orthorhombic"},
      {{5.0, 6.0, 7.0, 90, 101.5, 90}, "Monoclinic", "Monoclinic"},
      {{5.0, 6.0, 7.0, 81, 95, 102}, "Triclinic", "Triclinic"},
      // 0.001 Å off tetragonal is outside the tolerance.
      {{4.587, 4.588, 2.954, 90, 90, 90}, "Orthorhombic", "Orthorhombic"},
      // 0.05° off a right angle.
      {{5.0, 6.0, 7.0, 90, 90.05, 90}, "Monoclinic", "Monoclinic"},
  };
  for (const MetricCase& c : cases) {
    SCOPED_TRACE(c.cell.a + c.cell.alpha + c.cell.gamma);
    const auto f = dravon::get_crystal_family(c.cell);
    EXPECT_EQ(f.family_of_metric, c.family);
    EXPECT_EQ(f.system_of_metric, c.system);
  }
}

TEST(MetricClassification, SinglePrecisionCellsClassify) {
  // A float near 4.76 is off by up to about 2.4e-7 from the decimal value, and one near 13 by up
  // to about 4.8e-7. The tolerance of the classification has to be wider than that.
  const float a = 4.7602f, c = 12.9933f;
  EXPECT_EQ(dravon::get_crystal_family({a, a, c, 90.f, 90.f, 120.f}).system_of_metric, "Hexagonal");
}

}  // namespace

namespace {

// The same lattice described by a skewed basis B' = B M, M unimodular.
Cell transformed(const Cell& cell, const int m[3][3]) {
  const auto g = dravon::metric_tensor(cell);
  // The sums below add to these elements, so they must start at zero.
  dravon::Matrix33 gp{};
  // Computes G' = Mᵀ G M. The columns of M are the new axes: the second matrix of the test has the
  // column (1, 1, 0), so b' = a + b. For the cubic cell with a = 5.4307 this gives b' = 7.680 and
  // an angle of 45° between a' and b'.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gp[i][j] += m[k][i] * g[k][l] * m[l][j];
  return dravon::cell_from_metric(gp);
}

TEST(MetricClassification, SkewedBasesOfTheSameLatticeClassifyAlike) {
  // Each matrix must have determinant 1 or -1. A determinant of 2, say, would describe a
  // sublattice, whose class may differ from the expected one. The fifth matrix has -1, which flips
  // the handedness but leaves a valid set of edges and angles. The first is the identity and
  // checks the plain round trip through the metric.
  const int skews[][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{1, 1, 0}, {0, 1, 0}, {0, 0, 1}},
      {{1, 2, 1}, {0, 1, -1}, {0, 0, 1}}, {{1, 1, 1}, {0, 1, 1}, {0, 0, 1}},
      {{0, 1, 0}, {2, 1, 1}, {1, 1, 1}},  {{2, 3, 0}, {1, 2, 0}, {4, 1, 1}},
      {{1, 0, 3}, {-1, 1, 2}, {0, 0, 1}},
  };
  const MetricCase lattices[] = {
      {{5.4307, 5.4307, 5.4307, 90, 90, 90}, "Cubic", "Cubic"},
      {{4.7602, 4.7602, 12.9933, 90, 90, 120}, "Hexagonal", "Hexagonal"},
      {{5.128, 5.128, 5.128, 55.28, 55.28, 55.28}, "Hexagonal", "Trigonal"},
      {{4.587, 4.587, 2.954, 90, 90, 90}, "Tetragonal", "Tetragonal"},
      {{5.0, 6.0, 7.0, 90, 90, 90}, "Orthorhombic", "Orthorhombic"},
      {{5.0, 6.0, 7.0, 90, 101.5, 90}, "Monoclinic", "Monoclinic"},
      {{5.0, 6.0, 7.0, 81, 95, 102}, "Triclinic", "Triclinic"},
  };
  // Seven lattices in seven bases give 49 cells. Many of them have no equal edges or right angles
  // left, so comparing edges and angles directly would not find the class.
  for (const MetricCase& c : lattices)
    for (const auto& m : skews) {
      const Cell skewed = transformed(c.cell, m);
      // The trace prints the skewed cell because the table holds only the original one.
      SCOPED_TRACE(c.system + " as " + std::to_string(skewed.a) + " " + std::to_string(skewed.b) + " " +
                   std::to_string(skewed.c) + " " + std::to_string(skewed.alpha) + " " +
                   std::to_string(skewed.beta) + " " + std::to_string(skewed.gamma));
      const auto f = dravon::get_crystal_family(skewed);
      EXPECT_EQ(f.family_of_metric, c.family);
      EXPECT_EQ(f.system_of_metric, c.system);
    }
}

}  // namespace
