/*
 * Replaces the description of a phase by the one in the higher space group its sites show, and
 * words the outcome for the user. raise_to_site_group expands the sites into all atoms of the
 * cell, hands them to the library search and, if a higher group comes back, rebuilds one site per
 * orbit. The phase is changed only at the very end, so every earlier return leaves it as it came.
 * site_group_note turns the result into a line of text.
 */
#include "qxsuite/engine/site_group.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <gemmi/symmetry.hpp>

#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/symmetry_ties.h"

namespace qxengine {

namespace {

using gemmi::Op;
using Vec3 = std::array<double, 3>;

// Maps a coordinate into [0, 1): -0.25 becomes 0.75. Values within 1e-9 of 1 become 0, so rounding
// does not put an atom at the far cell edge.
double wrap01(double v) {
  v -= std::floor(v);
  return v > 1 - 1e-9 ? 0.0 : v;
}

/// The distinct images of a position under every operation of the group, wrapped into the cell.
std::vector<Vec3> orbit(const gemmi::GroupOps& ops, const Vec3& x) {
  std::vector<Vec3> images;
  for (const Op& op : ops) {
    Vec3 p;
    for (int i = 0; i < 3; ++i)
      p[i] = wrap01((op.rot[i][0] * x[0] + op.rot[i][1] * x[1] + op.rot[i][2] * x[2] + op.tran[i]) /
                    double(Op::DEN));
    const bool seen = std::any_of(images.begin(), images.end(), [&](const Vec3& q) {
      for (int i = 0; i < 3; ++i) {
        // Distance across the cell edge: 0.999 and 0.001 are 0.002 apart, not 0.998. Two images
        // are the same when all three axes are within the tolerance.
        const double t = std::abs(p[i] - q[i]);
        if (std::min(t, 1 - t) >= kSiteTolerance) return false;
      }
      return true;
    });
    if (!seen) images.push_back(p);
  }
  return images;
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
  std::vector<dravon::GroupAtom> atoms;
  // Runs parallel to atoms: site_of[a] is the index of the site that atom a came from, which is
  // how the orbits are traced back to sites.
  std::vector<size_t> site_of;
  std::vector<double> chemical_occ(phase.sites.size());
  std::map<std::pair<std::string, long>, int> types;
  for (size_t k = 0; k < phase.sites.size(); ++k) {
    const Site& s = phase.sites[k];
    const std::vector<Vec3> images = orbit(ops, {s.x, s.y, s.z});
    // The stored occupancy includes the site multiplicity over the group order. With order 8 and 4
    // images, a stored 0.5 is a chemical occupancy of 1.
    chemical_occ[k] = s.occ * order / static_cast<double>(images.size());
    // Occupancies are compared to about three decimals, so 0.9996 and 1.0 share a type, while 0.5
    // and 1.0 of one element do not and cannot be merged as equivalent atoms.
    const auto key = std::make_pair(s.type, std::lround(chemical_occ[k] * 1000));
    const int type = types.emplace(key, static_cast<int>(types.size()) + 1).first->second;
    for (const Vec3& x : images) {
      atoms.push_back({x, type});
      site_of.push_back(k);
    }
  }

  const dravon::SiteGroup found = dravon::find_site_group(phase.cell, ops, atoms, tolerance);
  if (found.group) result.found = found.group->hm;
  result.reason = found.reason;
  switch (found.outcome) {
    case dravon::SiteGroup::Outcome::Kept:
      return result;
    case dravon::SiteGroup::Outcome::Contradicts:
      result.outcome = SiteGroupResult::Outcome::Contradicts;
      return result;
    case dravon::SiteGroup::Outcome::Failed:
      result.outcome = SiteGroupResult::Outcome::Failed;
      return result;
    case dravon::SiteGroup::Outcome::Raised:
      break;
  }

  // One site per orbit: label, element and occupancy of the first site it holds, B averaged.
  const double new_order = static_cast<double>(found.group->operations().order());
  std::vector<Site> sites;
  for (const dravon::GroupOrbit& o : found.orbits) {
    // Starts one past the last site as "none yet". Every orbit must hold at least one atom, for
    // this index and for the division by the atom count below.
    size_t first = phase.sites.size();
    double biso = 0;
    for (size_t a : o.atoms) {
      first = std::min(first, site_of[a]);
      // Summed per atom, so a site counts by the number of its atoms in the orbit: two atoms with
      // B 0.4 and two with 0.6 give 0.5.
      biso += phase.sites[site_of[a]].biso;
    }
    Site site = phase.sites[first];
    site.x = o.fract[0];
    site.y = o.fract[1];
    site.z = o.fract[2];
    site.biso = biso / static_cast<double>(o.atoms.size());
    // Back to the stored convention in the new group: chemical occupancy 1 with 2 images and order
    // 16 gives 0.125.
    site.occ = chemical_occ[first] * o.images / new_order;
    sites.push_back(site);
  }
  // Done after the loop because the old sites are read until then; group, cell and sites have to
  // change together.
  phase.spacegroup = found.group->hm;
  phase.cell = found.cell;
  phase.sites = std::move(sites);
  result.outcome = SiteGroupResult::Outcome::Raised;
  return result;
}

// Kept gives an empty string, which tells the caller there is nothing to report.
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
