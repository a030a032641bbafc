/*
 * Finds which site coordinates, betas and cell parameters symmetry leaves free, fixes, or makes
 * follow another value, and expresses that as ties between refinement slots. For a site,
 * site_symmetry collects the operations that keep it in place, position_ties and beta_ties stack
 * the conditions these impose into a linear system, and linear_ties reduces that system to one
 * ValueTie per value. Cell parameters need no system: cell_ties chooses by crystal system.
 * symmetry_ties runs over the slots and translates driver indexes, which count within a group such
 * as x y z, into slot indexes.
 */
#include "qxsuite/engine/symmetry_ties.h"

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/params.h"

namespace qxengine {

namespace {

using gemmi::Op;

// Coefficients up to this size count as rounding residue, so they do not turn into drivers.
constexpr double kZero = 1e-9;

// gemmi stores rotation elements as integers in units of 1/DEN. Dividing by a double keeps
// fractions that integer division would cut off.
Eigen::Matrix3d rotation(const Op& op) {
  Eigen::Matrix3d r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(i, j) = op.rot[i][j] / double(Op::DEN);
  return r;
}

// Index of beta component (i, j) in b11 b22 b33 b12 b13 b23.
int beta_index(int i, int j) {
  static const int idx[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
  return idx[i][j];
}

// The linear map beta -> R beta R^T on the six independent components.
Eigen::Matrix<double, 6, 6> beta_map(const Eigen::Matrix3d& r) {
  Eigen::Matrix<double, 6, 6> m = Eigen::Matrix<double, 6, 6>::Zero();
  for (int k = 0; k < 3; ++k)
    for (int l = k; l < 3; ++l) {
      Eigen::Matrix3d b = Eigen::Matrix3d::Zero();
      // Each pass feeds in one unit tensor, with its mirror element set to keep it symmetric. The
      // upper triangle of the transformed tensor is then one column of the map.
      b(k, l) = b(l, k) = 1;
      const Eigen::Matrix3d out = r * b * r.transpose();
      for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) m(beta_index(i, j), beta_index(k, l)) = out(i, j);
    }
  return m;
}

}  // namespace

// Denominators are tried in rising order, so the simplest fraction wins: 0.3333334 fails for n = 1
// and 2 and returns 1/3 at n = 3. Whole numbers match at n = 1.
double snap_fraction(double v) {
  for (int n = 1; n <= 48; ++n) {
    const double k = std::round(v * n);
    if (std::abs(v - k / n) < 1e-6) return k / n;
  }
  return v;
}

std::vector<SiteOp> site_symmetry(const gemmi::GroupOps& ops, const std::array<double, 3>& xyz,
                                  double tolerance) {
  const Eigen::Vector3d p(xyz[0], xyz[1], xyz[2]);
  std::vector<SiteOp> out;
  for (const Op& op : ops.sym_ops) {
    const Eigen::Matrix3d r = rotation(op);
    for (const Op::Tran& c : ops.cen_ops) {
      Eigen::Vector3d t;
      for (int i = 0; i < 3; ++i) t(i) = (op.tran[i] + c[i]) / double(Op::DEN);
      // The difference between the image and the site may be a whole lattice translation, which
      // rounding takes out. For an inversion at the origin and x = 0.5 the difference is -1, so
      // the remainder is 0 and the stored shift is 0 + 1, which gives -0.5 + 1 = 0.5 again.
      const Eigen::Vector3d diff = r * p + t - p;
      const Eigen::Vector3d lattice = diff.array().round();
      if ((diff - lattice).cwiseAbs().maxCoeff() < tolerance) out.push_back({r, t - lattice});
    }
  }
  return out;
}

std::vector<ValueTie> linear_ties(const Eigen::MatrixXd& a, const Eigen::VectorXd& d,
                                  const std::vector<double>& current) {
  const int n = static_cast<int>(a.cols());
  const int rows = static_cast<int>(a.rows());
  // Row-reduce with the columns in reverse order, so the pivots (dependent values) are the
  // latest and the free values (drivers) the earliest.
  Eigen::MatrixXd m(rows, n + 1);
  // Column c therefore stands for value n - 1 - c, and the same conversion is applied wherever a
  // column is turned back into a value. With x = y, the column of y is met first and becomes the
  // pivot, leaving x as the driver.
  for (int j = 0; j < n; ++j) m.col(j) = a.col(n - 1 - j);
  m.col(n) = d;
  std::vector<int> pivot_col;
  int r = 0;
  for (int c = 0; c < n && r < rows; ++c) {
    Eigen::Index best;
    // The largest remaining entry is taken as pivot for numerical stability. A column with nothing
    // above 1e-8 gets no pivot, and its value stays free.
    const double size = m.col(c).tail(rows - r).cwiseAbs().maxCoeff(&best);
    if (size < 1e-8) continue;
    m.row(r).swap(m.row(r + best));
    m.row(r) /= m(r, c);
    // Clearing the column above the pivot as well as below leaves each pivot row with its own
    // pivot and free columns only, so a driver is never itself a dependent value.
    for (int i = 0; i < rows; ++i)
      if (i != r && std::abs(m(i, c)) > 0) m.row(i) -= m(i, c) * m.row(r);
    pivot_col.push_back(c);
    ++r;
  }
  std::vector<ValueTie> ties(n);
  std::vector<bool> is_pivot(n, false);
  for (int c : pivot_col) is_pivot[c] = true;
  std::vector<bool> freeze(n, false);
  for (size_t row = 0; row < pivot_col.size(); ++row) {
    const int value = n - 1 - pivot_col[row];
    ValueTie& tie = ties[value];
    std::vector<int> drivers;
    for (int c = 0; c < n; ++c)
      if (!is_pivot[c] && std::abs(m(row, c)) > kZero) drivers.push_back(c);
    const double rhs = m(row, n);
    if (drivers.empty()) {
      tie.kind = ValueTie::Kind::Fixed;
      tie.offset = snap_fraction(rhs);
    } else if (drivers.size() == 1) {
      tie.kind = ValueTie::Kind::Tied;
      tie.driver = n - 1 - drivers[0];
      // The row reads value + m * driver = rhs, hence the change of sign: y - 2x = 0 gives driver
      // x, mult 2 and offset 0.
      tie.mult = snap_fraction(-m(row, drivers[0]));
      tie.offset = snap_fraction(rhs);
    } else {
      // One tie holds one driver: hold this value and the values it needs where they are.
      double v = rhs;
      for (int c : drivers) {
        v -= m(row, c) * current[n - 1 - c];
        freeze[n - 1 - c] = true;
      }
      tie.kind = ValueTie::Kind::Fixed;
      // Not snapped to a fraction, because this number comes from current values and not from
      // symmetry alone.
      tie.offset = v;
    }
  }
  // Applied after all rows are read, since a later row can freeze a value that an earlier row
  // already uses as its driver.
  for (int v = 0; v < n; ++v)
    if (freeze[v]) ties[v] = {ValueTie::Kind::Fixed, -1, 0, current[v]};
  // A value tied to a frozen driver can no longer move either, so it becomes fixed at the position
  // the tie gives it now.
  for (ValueTie& tie : ties)
    if (tie.kind == ValueTie::Kind::Tied && freeze[tie.driver])
      tie = {ValueTie::Kind::Fixed, -1, 0, tie.offset + tie.mult * current[tie.driver]};
  return ties;
}

std::array<ValueTie, 3> position_ties(const gemmi::GroupOps& ops, const std::array<double, 3>& xyz) {
  const std::vector<SiteOp> site = site_symmetry(ops, xyz);
  Eigen::MatrixXd a(3 * site.size(), 3);
  Eigen::VectorXd d(3 * site.size());
  for (size_t k = 0; k < site.size(); ++k) {
    // rot * x + shift = x is rewritten as (rot - I) x = -shift. An inversion with shift 1 gives
    // -2x = -1, so x is fixed at 0.5. The identity adds only zero rows, which leaves a general
    // position free.
    a.block<3, 3>(3 * k, 0) = site[k].rot - Eigen::Matrix3d::Identity();
    d.segment<3>(3 * k) = -site[k].shift;
  }
  const std::vector<ValueTie> t = linear_ties(a, d, {xyz[0], xyz[1], xyz[2]});
  return {t[0], t[1], t[2]};
}

std::array<ValueTie, 6> beta_ties(const gemmi::GroupOps& ops, const std::array<double, 3>& xyz,
                                  const std::array<double, 6>& beta) {
  const std::vector<SiteOp> site = site_symmetry(ops, xyz);
  Eigen::MatrixXd a(6 * site.size(), 6);
  // Shifts do not act on betas, so the right-hand side is zero. For a twofold axis along b, with
  // rotation diag(-1, 1, -1), the rows of b12 and b23 read -2 b = 0, which fixes both at 0 and
  // leaves the other four free.
  for (size_t k = 0; k < site.size(); ++k)
    a.block<6, 6>(6 * k, 0) = beta_map(site[k].rot) - Eigen::Matrix<double, 6, 6>::Identity();
  const std::vector<ValueTie> t =
      linear_ties(a, Eigen::VectorXd::Zero(a.rows()), std::vector<double>(beta.begin(), beta.end()));
  std::array<ValueTie, 6> out;
  for (int i = 0; i < 6; ++i) out[i] = t[i];
  return out;
}

std::array<ValueTie, 6> cell_ties(const gemmi::SpaceGroup& sg) {
  using K = ValueTie::Kind;
  // Driver numbers count in the order a b c alpha beta gamma: 0 follows a, and the 3 used for
  // rhombohedral axes follows alpha. Angles are in degrees.
  const ValueTie free{}, as_a{K::Tied, 0, 1.0, 0.0}, right{K::Fixed, -1, 0, 90.0};
  switch (sg.crystal_system()) {
    case gemmi::CrystalSystem::Triclinic:
      return {free, free, free, free, free, free};
    case gemmi::CrystalSystem::Monoclinic: {
      // The unique axis is the one the proper rotation of the non-identity operation keeps.
      int unique = 1;
      for (const Op& op : sg.operations().sym_ops) {
        Eigen::Matrix3d r = rotation(op);
        if (r.isIdentity(1e-9)) continue;
        if (r.determinant() < 0) r = -r;
        for (int i = 0; i < 3; ++i)
          if (std::abs(r(i, i) - 1) < 1e-9) unique = i;
        break;
      }
      std::array<ValueTie, 6> t{free, free, free, right, right, right};
      // Angle 3 + i lies opposite axis i, so unique axis b (1) frees entry 4, beta, and leaves
      // alpha and gamma at 90.
      t[3 + unique] = free;
      return t;
    }
    case gemmi::CrystalSystem::Orthorhombic:
      return {free, free, free, right, right, right};
    case gemmi::CrystalSystem::Tetragonal:
      return {free, as_a, free, right, right, right};
    case gemmi::CrystalSystem::Trigonal:
    case gemmi::CrystalSystem::Hexagonal:
      if (sg.ext == 'R') return {free, as_a, as_a, free, {K::Tied, 3, 1.0, 0.0}, {K::Tied, 3, 1.0, 0.0}};
      return {free, as_a, free, right, right, {K::Fixed, -1, 0, 120.0}};
    case gemmi::CrystalSystem::Cubic:
      return {free, as_a, as_a, right, right, right};
  }
  return {free, free, free, free, free, free};
}

namespace {

const char* const kPositionTags[3] = {"x", "y", "z"};
const char* const kBetaTags[6] = {"b11", "b22", "b33", "b12", "b13", "b23"};
const char* const kCellTags[6] = {"a", "b", "c", "alpha", "beta", "gamma"};

int tag_index(const std::string& tag, const char* const* tags, int n) {
  for (int i = 0; i < n; ++i)
    if (tag == tags[i]) return i;
  return -1;
}

}  // namespace

std::vector<SlotTie> symmetry_ties(const Model& model, const std::vector<Slot>& slots) {
  // The first slot of each (phase, site, tag): the one a dependent value follows.
  std::map<std::tuple<int, int, std::string>, size_t> first;
  // emplace leaves an existing key alone, so of several slots with the same key the lowest index
  // stays.
  for (size_t i = 0; i < slots.size(); ++i)
    first.emplace(std::make_tuple(slots[i].phase, slots[i].site, slots[i].tag), i);

  std::map<int, gemmi::GroupOps> group_ops;
  auto group_of = [&](int phase) -> const gemmi::SpaceGroup& {
    const Phase& ph = model.phases.at(static_cast<size_t>(phase));
    const gemmi::SpaceGroup* sg = find_default_spacegroup(ph.spacegroup);
    if (sg == nullptr)
      throw EngineError("ERROR: unknown space group \"" + ph.spacegroup + "\" of phase " + ph.name);
    return *sg;
  };
  // Builds the operations of a phase once and hands out a reference, which stays valid because map
  // entries do not move when others are added.
  auto ops_of = [&](int phase) -> const gemmi::GroupOps& {
    auto it = group_ops.find(phase);
    if (it == group_ops.end()) it = group_ops.emplace(phase, group_of(phase).operations()).first;
    return it->second;
  };

  std::map<std::pair<int, int>, std::array<ValueTie, 3>> position_cache;
  std::map<std::pair<int, int>, std::array<ValueTie, 6>> beta_cache;
  std::vector<SlotTie> out;
  // Adds the tie of slot i, given the tie of its value and the current values of its group.
  auto add = [&](size_t i, const ValueTie& tie, const char* const* tags, const double* current) {
    if (tie.kind == ValueTie::Kind::Free) return;
    const Slot& s = slots[i];
    if (tie.kind == ValueTie::Kind::Fixed) {
      // A driver of -1 marks a slot held at the offset.
      out.push_back({i, -1, 0, tie.offset});
      return;
    }
    // The driver index is turned into its tag and looked up under the same phase and site, so a
    // tie never crosses to another site or phase.
    auto it = first.find(std::make_tuple(s.phase, s.site, std::string(tags[tie.driver])));
    if (it == first.end())  // no slot drives it: hold it where its driver is
      out.push_back({i, -1, 0, tie.offset + tie.mult * current[tie.driver]});
    else
      out.push_back({i, static_cast<long>(it->second), tie.mult, tie.offset});
  };

  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    // A negative phase marks a slot outside any phase, and a negative site one that belongs to the
    // phase as a whole, where only the cell tags have ties.
    if (s.phase < 0) continue;
    if (s.site < 0) {
      const int k = tag_index(s.tag, kCellTags, 6);
      if (k < 0) continue;
      const Phase& ph = model.phases.at(static_cast<size_t>(s.phase));
      add(i, cell_ties(group_of(s.phase))[static_cast<size_t>(k)], kCellTags, ph.cell.data());
      continue;
    }
    const int kp = tag_index(s.tag, kPositionTags, 3);
    const int kb = tag_index(s.tag, kBetaTags, 6);
    if (kp < 0 && kb < 0) continue;
    const Site& site = model.phases.at(static_cast<size_t>(s.phase)).sites.at(static_cast<size_t>(s.site));
    const std::array<double, 3> xyz{site.x, site.y, site.z};
    const std::pair<int, int> key{s.phase, s.site};
    if (kp >= 0) {
      // The x, y and z slots of a site share one solution, so the system is solved once per site.
      // The betas below work the same way.
      auto it = position_cache.find(key);
      if (it == position_cache.end())
        it = position_cache.emplace(key, position_ties(ops_of(s.phase), xyz)).first;
      add(i, it->second[static_cast<size_t>(kp)], kPositionTags, xyz.data());
    } else {
      auto it = beta_cache.find(key);
      if (it == beta_cache.end())
        it = beta_cache.emplace(key, beta_ties(ops_of(s.phase), xyz, site.beta)).first;
      add(i, it->second[static_cast<size_t>(kb)], kBetaTags, site.beta.data());
    }
  }
  return out;
}

}  // namespace qxengine
