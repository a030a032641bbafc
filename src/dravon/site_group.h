// The space group the sites of a structure show (found with spglib), for structures whose file gives
// a lower one: P 1, as computed databases hand them out, or a subgroup.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <gemmi/symmetry.hpp>

namespace dravon {

/// Distance (Angstrom) within which two sites count as images of each other.
constexpr double kDefaultSymmetryTolerance = 0.01;

/// One atom of the unit cell; atoms of different types are never images of each other.
struct GroupAtom {
  std::array<double, 3> fract{};
  int type = 0;
};

/// One orbit of the found group in its standard cell: its representative position (on its special
/// position exactly), the number of its images in that cell and the input atoms it holds.
struct GroupOrbit {
  std::array<double, 3> fract{};
  int images = 0;
  std::vector<size_t> atoms;
};

struct SiteGroup {
  enum class Outcome {
    Kept,         ///< the sites show no higher group than the given one
    Raised,       ///< the sites show a higher group that contains the given one
    Contradicts,  ///< the sites' group does not contain the given operations
    Failed,       ///< no group could be found (`reason` says why)
  };
  Outcome outcome = Outcome::Kept;
  /// The group found, in its default setting (origin choice 2, hexagonal axes); null when none.
  const gemmi::SpaceGroup* group = nullptr;
  std::string reason;
  /// Raised with `standardise`: the cell (idealised to the group's metric) and the orbits of the
  /// standard setting of `group`, in the order of their first input atom.
  std::array<double, 6> cell{};
  std::vector<GroupOrbit> orbits;
};

/// Finds the group of the atoms of one unit cell (a b c alpha beta gamma) that the operations
/// `given` leave invariant. With `standardise` a raised structure also gets its standard cell and
/// orbits. Never throws for a structure it cannot handle: the outcome says what happened.
SiteGroup find_site_group(const std::array<double, 6>& cell, const gemmi::GroupOps& given,
                          const std::vector<GroupAtom>& atoms, double tolerance, bool standardise = true);

/// The space group of a Hermann-Mauguin symbol or number in its default setting (origin choice 2,
/// hexagonal axes); null when unknown.
const gemmi::SpaceGroup* default_setting(int number);

}  // namespace dravon
