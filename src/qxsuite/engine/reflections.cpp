/*
 * Lists the unique reflections of a cell and computes the preferred-orientation factor of a single
 * reflection. generate_reflections turns the d limit into the sin(theta)/lambda limit the library
 * works with and converts each entry back to d. preferred_orientation expands a reflection into
 * its Laue equivalents and averages a function of their angle to the preferred direction.
 */
#include "qxsuite/engine/reflections.h"

#include "dravon/reflections.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace qxengine {

namespace {

using Miller = gemmi::Op::Miller;

// Rotation parts of the Laue group (point group plus inversion), applied to hkl as row vectors.
std::vector<gemmi::Op::Rot> laue_rotations(const gemmi::GroupOps& ops) {
  // Each rotation is pushed with its negative, so a group that already holds both yields repeats;
  // the set in preferred_orientation drops them.
  std::vector<gemmi::Op::Rot> rots;
  for (const gemmi::Op& op : ops.sym_ops) {
    rots.push_back(op.rot);
    gemmi::Op::Rot neg = op.rot;
    for (auto& row : neg)
      for (int& v : row) v = -v;
    rots.push_back(neg);
  }
  return rots;
}

Miller rotate_hkl(const gemmi::Op::Rot& r, const Miller& h) {
  Miller out;
  for (int j = 0; j < 3; ++j) out[j] = (h[0] * r[0][j] + h[1] * r[1][j] + h[2] * r[2][j]) / gemmi::Op::DEN;
  return out;
}

}  // namespace

std::vector<Hkl> generate_reflections(const std::string& symbol, const std::array<double, 6>& cell,
                                      double d_min) {
  const dravon::Cell c{cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]};
  // sin(theta)/lambda equals 1/(2d), so a d_min of 1.25 gives the upper limit 0.4.
  const dravon::ReflectionList list = dravon::gen_hkl(c, symbol, 0.0, 0.5 / d_min);
  std::vector<Hkl> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& m = list.miller[i];
    out.push_back({m[0], m[1], m[2], list.multiplicity[i], 0.5 / list.sin_theta_over_lambda[i]});
  }
  return out;
}

double preferred_orientation(const Hkl& hkl, const gemmi::GroupOps& ops, const Metric& metric,
                             const PhaseProfile& prof, int nor) {
  const double g1 = prof.pref1, g2 = prof.pref2;
  // The March term divides by g1, so it needs g1 above 0; g1 = 1 makes it 1 at every angle.
  if (nor == 1 && (g1 <= 0 || g1 == 1.0)) return 1.0;
  if (nor != 1 && g1 == 0) return 1.0;
  const auto& g = metric.g;
  const auto dot = [&g](const double* a, const double* b) {
    return a[0] * b[0] * g[0] + a[1] * b[1] * g[1] + a[2] * b[2] * g[2] + (a[0] * b[1] + a[1] * b[0]) * g[3] +
           (a[0] * b[2] + a[2] * b[0]) * g[4] + (a[1] * b[2] + a[2] * b[1]) * g[5];
  };
  const double dir[3] = {prof.pref_dir[0], prof.pref_dir[1], prof.pref_dir[2]};
  const double ndir = std::sqrt(dot(dir, dir));
  if (ndir == 0) return 1.0;
  const auto rots = laue_rotations(ops);
  // A set counts each distinct index triple once in the mean, however many rotations lead to it.
  std::set<Miller> equiv;
  for (const auto& r : rots) equiv.insert(rotate_hkl(r, Miller{{hkl.h, hkl.k, hkl.l}}));
  double sum = 0;
  for (const Miller& m : equiv) {
    const double v[3] = {double(m[0]), double(m[1]), double(m[2])};
    const double c = std::clamp(dot(v, dir) / (std::sqrt(dot(v, v)) * ndir), -1.0, 1.0);
    if (nor == 1) {
      sum += std::pow(g1 * g1 * c * c + (1 - c * c) / g1, -1.5);
    } else {
      // The absolute value gives h and -h the same angle, at most 90 degrees.
      const double alpha = std::acos(std::abs(c));
      sum += g2 + (1 - g2) * std::exp(-g1 * alpha * alpha);
    }
  }
  const double md = sum / static_cast<double>(equiv.size());
  return nor == 1 ? g2 + (1 - g2) * md : md;
}

}  // namespace qxengine
