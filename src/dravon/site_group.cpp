/*
 * Looks for symmetry that a list of atoms shows beyond the operations it was given and, on
 * request, describes the atoms as orbits in the group's default setting. The input is screened and
 * passed to spglib, and the operations found are compared with the given ones to settle the
 * outcome. Only a raised structure goes on to a second spglib call, which forces the setting gemmi
 * uses, so that standard positions and gemmi operations share one origin and one set of axes.
 * Positions are fractions compared modulo lattice translations; gemmi operations hold integers
 * scaled by Op::DEN.
 */
#include "dravon/site_group.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <gemmi/unitcell.hpp>

extern "C" {
#include <spglib.h>
}

namespace dravon {

namespace {

/// Positions closer than this (in fractions) count as one.
constexpr double kSamePosition = 1e-3;

using gemmi::Op;
using Vec3 = std::array<double, 3>;

// unique_ptr skips the deleter for a null pointer, so a failed spglib call needs no special
// handling.
struct DatasetFree {
  void operator()(SpglibDataset* d) const { spg_free_dataset(d); }
};
using Dataset = std::unique_ptr<SpglibDataset, DatasetFree>;

double wrap01(double v) {
  v -= std::floor(v);
  // A tiny negative input such as -1e-12 lands just below 1 after the subtraction; it becomes 0 so
  // that it does not look like a position at the far side of the cell.
  return v > 1 - 1e-9 ? 0.0 : v;
}

Vec3 apply(const Op& op, const Vec3& x) {
  Vec3 out;
  // Rotation and translation are both scaled by Op::DEN, so one division serves the whole sum. The
  // result is not wrapped.
  for (int i = 0; i < 3; ++i)
    out[i] = (op.rot[i][0] * x[0] + op.rot[i][1] * x[1] + op.rot[i][2] * x[2] + op.tran[i]) / double(Op::DEN);
  return out;
}

/// Largest fractional difference of two positions, modulo lattice translations.
double fract_distance(const Vec3& a, const Vec3& b) {
  double d = 0;
  for (int i = 0; i < 3; ++i) {
    // 0.999 and 0.001 differ by 0.998 directly but by 0.002 across the cell edge; the smaller one
    // counts.
    const double t = std::abs(wrap01(a[i] - b[i]));
    d = std::max(d, std::min(t, 1 - t));
  }
  return d;
}

/// The distinct images of a position under every operation of the group, wrapped into the cell.
std::vector<Vec3> orbit(const gemmi::GroupOps& ops, const Vec3& x, double tolerance) {
  std::vector<Vec3> images;
  // Iterating over GroupOps includes the centring translations, so the number of images is the
  // multiplicity in the full centred cell.
  for (const Op& op : ops) {
    Vec3 p = apply(op, x);
    for (double& v : p) v = wrap01(v);
    if (std::none_of(images.begin(), images.end(),
                     [&](const Vec3& q) { return fract_distance(p, q) < tolerance; }))
      images.push_back(p);
  }
  return images;
}

gemmi::Op to_op(const int rot[3][3], const double tran[3]) {
  Op op;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) op.rot[i][j] = rot[i][j] * Op::DEN;
    // Rounding can reach Op::DEN itself: with a denominator of 24, 0.99 gives 23.76, then 24,
    // which the modulo turns into 0.
    op.tran[i] = static_cast<int>(std::lround(wrap01(tran[i]) * Op::DEN)) % Op::DEN;
  }
  return op;
}

/// Whether every operation of `ops` is one of the dataset's (which are in the same cell).
bool contains_all(const SpglibDataset& ds, const gemmi::GroupOps& ops) {
  for (const Op& op : ops) {
    bool seen = false;
    // Order does not matter: each given operation is searched through the whole dataset. Rotations
    // must match exactly, translations within 1e-3 modulo 1, so 0.99999 matches 0.
    for (int k = 0; k < ds.n_operations && !seen; ++k) {
      bool same = true;
      for (int i = 0; i < 3 && same; ++i) {
        for (int j = 0; j < 3; ++j) same = same && ds.rotations[k][i][j] * Op::DEN == op.rot[i][j];
        const double t = std::abs(wrap01(ds.translations[k][i] - op.tran[i] / double(Op::DEN)));
        same = same && std::min(t, 1 - t) < 1e-3;
      }
      seen = same;
    }
    if (!seen) return false;
  }
  return true;
}

/// spglib's number (1..530) of the setting the engine uses by default for a space-group number.
int default_hall_number(int number, const gemmi::SpaceGroup*& target) {
  // `target` is set even when no Hall number matches and 0 is returned, so the caller can still
  // name the group.
  target = default_setting(number);
  if (!target) return 0;
  const gemmi::GroupOps want = target->operations();
  // 192 is the largest number of operations a space group has in its conventional cell (48 times 4
  // for F centring).
  int rotations[192][3][3];
  double translations[192][3];
  // Several Hall numbers share one space-group number and differ in axes or origin, so the
  // operations have to decide which one is meant.
  for (int hall = 1; hall <= 530; ++hall) {
    if (spg_get_spacegroup_type(hall).number != number) continue;
    const int n = spg_get_symmetry_from_database(rotations, translations, hall);
    std::vector<Op> ops;
    for (int k = 0; k < n; ++k) ops.push_back(to_op(rotations[k], translations[k]));
    if (gemmi::split_centering_vectors(ops).is_same_as(want)) return hall;
  }
  return 0;
}

// spglib keeps only the status of its latest call, so this must be read before another spglib call
// is made.
std::string spglib_error() {
  const char* message = spg_get_error_message(spg_get_error_code());
  return message ? message : "unknown error";
}

// Basis vectors are the columns of `lattice`, hence the swapped indices when they are copied into
// v.
std::array<double, 6> cell_of(const double lattice[3][3]) {
  Vec3 v[3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) v[j][i] = lattice[i][j];
  auto dot = [](const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const double a = std::sqrt(dot(v[0], v[0])), b = std::sqrt(dot(v[1], v[1])), c = std::sqrt(dot(v[2], v[2]));
  auto angle = [&](const Vec3& p, const Vec3& q, double lp, double lq) {
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    return std::acos(std::clamp(dot(p, q) / (lp * lq), -1.0, 1.0)) * 180.0 / M_PI;
  };
  auto tidy = [](double x) { return std::abs(x - std::round(x)) < 1e-6 ? std::round(x) : x; };
  return {
      a, b, c, tidy(angle(v[1], v[2], b, c)), tidy(angle(v[0], v[2], a, c)), tidy(angle(v[0], v[1], a, b))};
}

/// The position of a site moved exactly onto its special position: the mean of its images under
/// the operations that map it onto itself (within `tolerance`, in fractions).
Vec3 on_special_position(const gemmi::GroupOps& ops, const Vec3& x, double tolerance) {
  Vec3 sum{0, 0, 0};
  int n = 0;
  for (const Op& op : ops) {
    const Vec3 p = apply(op, x);
    Vec3 d;
    bool same = true;
    for (int i = 0; i < 3; ++i) {
      // Removes whole lattice steps before averaging. For x = 0.499 under -x the difference -0.998
      // becomes 0.002, so the images 0.499 and 0.501 average to exactly 0.5.
      d[i] = p[i] - x[i] - std::round(p[i] - x[i]);
      same = same && std::abs(d[i]) < tolerance;
    }
    if (!same) continue;
    for (int i = 0; i < 3; ++i) sum[i] += x[i] + d[i];
    ++n;
  }
  // The identity maps x onto itself, so with it in `ops` and a positive tolerance n is at least 1.
  if (n == 0) return x;
  return {wrap01(sum[0] / n), wrap01(sum[1] / n), wrap01(sum[2] / n)};
}

}  // namespace

const gemmi::SpaceGroup* default_setting(int number) {
  const gemmi::SpaceGroup* first = gemmi::find_spacegroup_by_number(number);
  if (!first) return nullptr;
  // Number 227 is found as "F d -3 m:2" and 166 as "R -3 m:H"; a group with neither suffix keeps
  // the first table entry.
  for (const char* suffix : {":2", ":H"})
    if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(first->hm + std::string(suffix)))
      return sg;
  return first;
}

SiteGroup find_site_group(const std::array<double, 6>& cell, const gemmi::GroupOps& given,
                          const std::vector<GroupAtom>& atoms, double tolerance, bool standardise) {
  SiteGroup result;
  // With nothing to search the outcome stays Kept and the group stays null.
  if (atoms.empty() || tolerance <= 0) return result;
  // spglib does not check its input: a position or a cell value that is not a number, or a cell
  // without volume, can crash it.
  const auto finite = [](double x) { return std::isfinite(x); };
  const bool positions_known = std::all_of(atoms.begin(), atoms.end(), [&](const GroupAtom& a) {
    return std::all_of(a.fract.begin(), a.fract.end(), finite);
  });
  if (!positions_known || !std::all_of(cell.begin(), cell.end(), finite)) {
    result.outcome = SiteGroup::Outcome::Failed;
    result.reason = positions_known ? "a cell value is not a number" : "a site has no position";
    return result;
  }
  const gemmi::UnitCell uc(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  // Written as a negated comparison so that a NaN volume is rejected too.
  if (!(uc.volume > 0.0) || !std::isfinite(uc.volume)) {
    result.outcome = SiteGroup::Outcome::Failed;
    result.reason = "the cell has no volume";
    return result;
  }
  // gemmi's orthogonalisation matrix holds the cell vectors as columns, the layout spglib expects,
  // so it is copied without transposing.
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = uc.orth.mat[i][j];
  std::vector<double> position(3 * atoms.size());
  std::vector<int> type_of(atoms.size());
  for (size_t n = 0; n < atoms.size(); ++n) {
    for (int i = 0; i < 3; ++i) position[3 * n + i] = wrap01(atoms[n].fract[i]);
    type_of[n] = atoms[n].type;
  }
  // Views the flat buffer as rows of three. `position` must keep its size while `pos` is in use,
  // which includes the second spglib call.
  auto* pos = reinterpret_cast<double(*)[3]>(position.data());
  const int count = static_cast<int>(atoms.size());

  const Dataset found(spg_get_dataset(lattice, pos, type_of.data(), count, tolerance));
  if (!found || found->spacegroup_number < 1) {
    result.outcome = SiteGroup::Outcome::Failed;
    result.reason = spglib_error();
    return result;
  }
  const gemmi::SpaceGroup* target = nullptr;
  const int hall = default_hall_number(found->spacegroup_number, target);
  // Set before the comparison, so Kept and Contradicts results also carry the group found.
  result.group = target;
  if (!contains_all(*found, given)) {
    result.outcome = SiteGroup::Outcome::Contradicts;
    return result;
  }
  // The given operations are all contained at this point, so an equal count means the same group.
  // P 1 (order 1) against two operations found is a raise.
  if (found->n_operations <= static_cast<int>(given.order())) return result;
  result.outcome = SiteGroup::Outcome::Raised;
  if (!standardise) return result;
  // The first dataset is in the setting spglib chose; this one is forced into the setting of
  // `target`, whose operations are applied to its positions below.
  const Dataset standard(
      hall ? spg_get_dataset_with_hall_number(lattice, pos, type_of.data(), count, hall, tolerance)
           : nullptr);
  if (!standard || standard->spacegroup_number != found->spacegroup_number || standard->n_std_atoms < 1) {
    result.outcome = SiteGroup::Outcome::Failed;
    // A zero Hall number is tested first because spglib was not called then and its error message
    // would not apply.
    result.reason = !hall ? "no standard setting of space group " + std::to_string(found->spacegroup_number)
                    : standard ? "the standard cell does not keep the group"
                               : spglib_error();
    return result;
  }

  // One orbit per set of standard-cell atoms that the group maps onto each other.
  result.cell = cell_of(standard->std_lattice);
  const double shortest = std::min({result.cell[0], result.cell[1], result.cell[2]});
  // Converts Angstrom to fractions along the shortest edge. With 0.01 and 5 Å this gives 0.004;
  // with 40 Å it gives 0.0005, which is lifted to 0.001.
  const double fract_tolerance = std::max(2.0 * tolerance / shortest, kSamePosition);
  const gemmi::GroupOps ops = target->operations();
  const int n_std = standard->n_std_atoms;
  std::vector<bool> covered(static_cast<size_t>(n_std), false);
  for (int j = 0; j < n_std; ++j) {
    if (covered[static_cast<size_t>(j)]) continue;
    const Vec3 start{standard->std_positions[j][0], standard->std_positions[j][1],
                     standard->std_positions[j][2]};
    GroupOrbit o;
    // Snapping comes before the images are generated, so that images meeting on a special position
    // coincide and are counted once.
    o.fract = on_special_position(ops, start, fract_tolerance);
    const std::vector<Vec3> images = orbit(ops, o.fract, fract_tolerance);
    o.images = static_cast<int>(images.size());
    // The input atoms of the orbit are those whose primitive-cell atom is that of one it covers.
    std::vector<bool> primitive(static_cast<size_t>(count), false);
    for (int m = 0; m < n_std; ++m) {
      // Types must agree, so different atoms sharing one position end up in separate orbits.
      if (covered[static_cast<size_t>(m)] || standard->std_types[m] != standard->std_types[j]) continue;
      const Vec3 q{standard->std_positions[m][0], standard->std_positions[m][1],
                   standard->std_positions[m][2]};
      if (std::any_of(images.begin(), images.end(),
                      [&](const Vec3& p) { return fract_distance(p, q) < fract_tolerance; })) {
        covered[static_cast<size_t>(m)] = true;
        // Standard and input cells can hold different numbers of atoms; both mappings lead to the
        // same primitive cell, which links them.
        primitive[static_cast<size_t>(standard->std_mapping_to_primitive[m])] = true;
      }
    }
    // Ascending order makes atoms.front() the lowest input index, the key of the final sort.
    for (int i = 0; i < count; ++i)
      if (primitive[static_cast<size_t>(standard->mapping_to_primitive[i])])
        o.atoms.push_back(static_cast<size_t>(i));
    // An empty list must not get through, since the sort calls front() on each orbit.
    if (o.atoms.empty()) {
      result.outcome = SiteGroup::Outcome::Failed;
      result.reason = "an atom of the standard cell has no atom it came from";
      result.orbits.clear();
      return result;
    }
    result.orbits.push_back(std::move(o));
  }
  std::stable_sort(result.orbits.begin(), result.orbits.end(), [](const GroupOrbit& a, const GroupOrbit& b) {
    return a.atoms.front() < b.atoms.front();
  });
  return result;
}

}  // namespace dravon
