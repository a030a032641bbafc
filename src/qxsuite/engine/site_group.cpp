#include "qxsuite/engine/site_group.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

extern "C" {
#include <spglib.h>
}

#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/symmetry_ties.h"

namespace qxengine {

namespace {

using gemmi::Op;
using Vec3 = std::array<double, 3>;

struct DatasetFree {
  void operator()(SpglibDataset* d) const { spg_free_dataset(d); }
};
using Dataset = std::unique_ptr<SpglibDataset, DatasetFree>;

/// One atom of the unit cell: where it is, which site it came from and what it is.
struct CellAtom {
  Vec3 x;
  size_t site;
  int type;
};

double wrap01(double v) {
  v -= std::floor(v);
  return v > 1 - 1e-9 ? 0.0 : v;
}

Vec3 apply(const Op& op, const Vec3& x) {
  Vec3 out;
  for (int i = 0; i < 3; ++i)
    out[i] = (op.rot[i][0] * x[0] + op.rot[i][1] * x[1] + op.rot[i][2] * x[2] + op.tran[i]) / double(Op::DEN);
  return out;
}

/// Largest fractional difference of two positions, modulo lattice translations.
double fract_distance(const Vec3& a, const Vec3& b) {
  double d = 0;
  for (int i = 0; i < 3; ++i) {
    const double t = std::abs(wrap01(a[i] - b[i]));
    d = std::max(d, std::min(t, 1 - t));
  }
  return d;
}

/// The distinct images of a position under every operation of the group, wrapped into the cell.
std::vector<Vec3> orbit(const gemmi::GroupOps& ops, const Vec3& x, double tolerance) {
  std::vector<Vec3> images;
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
    op.tran[i] = static_cast<int>(std::lround(wrap01(tran[i]) * Op::DEN)) % Op::DEN;
  }
  return op;
}

/// Whether every operation of `ops` is one of the dataset's (which are in the same cell).
bool contains_all(const SpglibDataset& ds, const gemmi::GroupOps& ops) {
  for (const Op& op : ops) {
    bool seen = false;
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
  const gemmi::SpaceGroup* first = gemmi::find_spacegroup_by_number(number);
  target = first ? find_default_spacegroup(first->hm) : nullptr;
  if (!target) return 0;
  const gemmi::GroupOps want = target->operations();
  int rotations[192][3][3];
  double translations[192][3];
  for (int hall = 1; hall <= 530; ++hall) {
    if (spg_get_spacegroup_type(hall).number != number) continue;
    const int n = spg_get_symmetry_from_database(rotations, translations, hall);
    std::vector<Op> ops;
    for (int k = 0; k < n; ++k) ops.push_back(to_op(rotations[k], translations[k]));
    if (gemmi::split_centering_vectors(ops).is_same_as(want)) return hall;
  }
  return 0;
}

std::string spglib_error() {
  const char* message = spg_get_error_message(spg_get_error_code());
  return message ? message : "unknown error";
}

std::array<double, 6> cell_of(const double lattice[3][3]) {
  Vec3 v[3];
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) v[j][i] = lattice[i][j];
  auto dot = [](const Vec3& p, const Vec3& q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
  const double a = std::sqrt(dot(v[0], v[0])), b = std::sqrt(dot(v[1], v[1])), c = std::sqrt(dot(v[2], v[2]));
  auto angle = [&](const Vec3& p, const Vec3& q, double lp, double lq) {
    return std::acos(std::clamp(dot(p, q) / (lp * lq), -1.0, 1.0)) * 180.0 / M_PI;
  };
  auto tidy = [](double x) { return std::abs(x - std::round(x)) < 1e-6 ? std::round(x) : x; };
  return {
      a, b, c, tidy(angle(v[1], v[2], b, c)), tidy(angle(v[0], v[2], a, c)), tidy(angle(v[0], v[1], a, b))};
}

/// The position of a site moved exactly onto its special position (the mean of its images under
/// the site-symmetry operations).
Vec3 on_special_position(const gemmi::GroupOps& ops, const Vec3& x, double tolerance) {
  const std::vector<SiteOp> site_ops = site_symmetry(ops, x, tolerance);
  if (site_ops.empty()) return x;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  const Eigen::Vector3d p(x[0], x[1], x[2]);
  for (const SiteOp& s : site_ops) sum += s.rot * p + s.shift;
  sum /= static_cast<double>(site_ops.size());
  return {wrap01(sum(0)), wrap01(sum(1)), wrap01(sum(2))};
}

}  // namespace

SiteGroupResult raise_to_site_group(Phase& phase, double tolerance) {
  SiteGroupResult result;
  const gemmi::SpaceGroup* given = find_default_spacegroup(phase.spacegroup);
  result.given = given ? given->hm : phase.spacegroup;
  if (!given || tolerance <= 0 || phase.sites.empty()) return result;
  if (std::any_of(phase.sites.begin(), phase.sites.end(), [](const Site& s) { return s.n_t != 0; }))
    return result;
  const gemmi::GroupOps ops = given->operations();
  const double order = static_cast<double>(ops.order());

  // Every atom of the cell; the type tells element and chemical occupancy apart.
  std::vector<CellAtom> atoms;
  std::vector<double> chemical_occ(phase.sites.size());
  std::map<std::pair<std::string, long>, int> types;
  for (size_t k = 0; k < phase.sites.size(); ++k) {
    const Site& s = phase.sites[k];
    const std::vector<Vec3> images = orbit(ops, {s.x, s.y, s.z}, kSiteTolerance);
    chemical_occ[k] = s.occ * order / static_cast<double>(images.size());
    const auto key = std::make_pair(s.type, std::lround(chemical_occ[k] * 1000));
    const int type = types.emplace(key, static_cast<int>(types.size()) + 1).first->second;
    for (const Vec3& x : images) atoms.push_back({x, k, type});
  }

  const gemmi::UnitCell uc(phase.cell[0], phase.cell[1], phase.cell[2], phase.cell[3], phase.cell[4],
                           phase.cell[5]);
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = uc.orth.mat[i][j];
  std::vector<double> position(3 * atoms.size());
  std::vector<int> type_of(atoms.size());
  for (size_t n = 0; n < atoms.size(); ++n) {
    for (int i = 0; i < 3; ++i) position[3 * n + i] = atoms[n].x[i];
    type_of[n] = atoms[n].type;
  }
  auto* pos = reinterpret_cast<double(*)[3]>(position.data());
  const int count = static_cast<int>(atoms.size());

  const Dataset found(spg_get_dataset(lattice, pos, type_of.data(), count, tolerance));
  if (!found || found->spacegroup_number < 1) {
    result.outcome = SiteGroupResult::Outcome::Failed;
    result.reason = spglib_error();
    return result;
  }
  const gemmi::SpaceGroup* target = nullptr;
  const int hall = default_hall_number(found->spacegroup_number, target);
  result.found = target ? target->hm : found->international_symbol;
  if (!contains_all(*found, ops)) {
    result.outcome = SiteGroupResult::Outcome::Contradicts;
    return result;
  }
  if (found->n_operations <= static_cast<int>(ops.order())) return result;
  if (hall == 0) {
    result.outcome = SiteGroupResult::Outcome::Failed;
    result.reason = "no standard setting of space group " + std::to_string(found->spacegroup_number);
    return result;
  }
  const Dataset standard(
      spg_get_dataset_with_hall_number(lattice, pos, type_of.data(), count, hall, tolerance));
  if (!standard || standard->spacegroup_number != found->spacegroup_number || standard->n_std_atoms < 1) {
    result.outcome = SiteGroupResult::Outcome::Failed;
    result.reason = standard ? "the standard cell does not keep the group" : spglib_error();
    return result;
  }

  // One site per orbit of the standard cell, in the order of the sites they came from.
  const std::array<double, 6> cell = cell_of(standard->std_lattice);
  const double shortest = std::min({cell[0], cell[1], cell[2]});
  const double fract_tolerance = std::max(2.0 * tolerance / shortest, kSiteTolerance);
  const gemmi::GroupOps new_ops = target->operations();
  const double new_order = static_cast<double>(new_ops.order());
  const int n_std = standard->n_std_atoms;
  std::vector<bool> covered(static_cast<size_t>(n_std), false);
  struct Orbit {
    size_t first_site;
    Site site;
  };
  std::vector<Orbit> orbits;
  for (int j = 0; j < n_std; ++j) {
    if (covered[static_cast<size_t>(j)]) continue;
    const Vec3 start{standard->std_positions[j][0], standard->std_positions[j][1],
                     standard->std_positions[j][2]};
    const Vec3 x = on_special_position(new_ops, start, fract_tolerance);
    const std::vector<Vec3> images = orbit(new_ops, x, fract_tolerance);
    // The input atoms of this orbit: those whose primitive atom is that of a standard atom covered.
    std::vector<bool> primitive(static_cast<size_t>(count), false);
    for (int m = 0; m < n_std; ++m) {
      if (covered[static_cast<size_t>(m)] || standard->std_types[m] != standard->std_types[j]) continue;
      const Vec3 q{standard->std_positions[m][0], standard->std_positions[m][1],
                   standard->std_positions[m][2]};
      if (std::any_of(images.begin(), images.end(),
                      [&](const Vec3& p) { return fract_distance(p, q) < fract_tolerance; })) {
        covered[static_cast<size_t>(m)] = true;
        primitive[static_cast<size_t>(standard->std_mapping_to_primitive[m])] = true;
      }
    }
    size_t first = phase.sites.size();
    double biso = 0;
    int merged = 0;
    for (int i = 0; i < count; ++i) {
      if (!primitive[static_cast<size_t>(standard->mapping_to_primitive[i])]) continue;
      first = std::min(first, atoms[static_cast<size_t>(i)].site);
      biso += phase.sites[atoms[static_cast<size_t>(i)].site].biso;
      ++merged;
    }
    if (first == phase.sites.size()) {
      result.outcome = SiteGroupResult::Outcome::Failed;
      result.reason = "an atom of the standard cell has no site it came from";
      return result;
    }
    Site site = phase.sites[first];
    site.x = x[0];
    site.y = x[1];
    site.z = x[2];
    site.biso = biso / merged;
    site.occ = chemical_occ[first] * static_cast<double>(images.size()) / new_order;
    orbits.push_back({first, site});
  }
  std::stable_sort(orbits.begin(), orbits.end(),
                   [](const Orbit& a, const Orbit& b) { return a.first_site < b.first_site; });

  phase.spacegroup = target->hm;
  phase.cell = cell;
  phase.sites.clear();
  for (const Orbit& o : orbits) phase.sites.push_back(o.site);
  result.outcome = SiteGroupResult::Outcome::Raised;
  return result;
}

std::string site_group_note(const SiteGroupResult& result, const std::string& name, const std::string& path) {
  switch (result.outcome) {
    case SiteGroupResult::Outcome::Raised:
      return name + ": " + result.given + " given, " + result.found + " found";
    case SiteGroupResult::Outcome::Contradicts:
      return "WARNING: CIF file " + path + ": its sites show " + result.found + ", which does not hold its " +
             "symmetry operations (" + result.given + "); the structure is used as written";
    case SiteGroupResult::Outcome::Failed:
      return "WARNING: CIF file " + path + ": the space group of its sites could not be found (" +
             result.reason + "); the structure is used as written in " + result.given;
    case SiteGroupResult::Outcome::Kept:
      break;
  }
  return {};
}

}  // namespace qxengine
