// The space group the sites of a phase show, found (spglib) when the structure file gives a lower
// one: a structure written in P 1 or in a subgroup becomes the standard setting of its own group
// with its asymmetric unit, as if the file had said so.
#pragma once

#include <string>

#include "dravon/site_group.h"
#include "qxsuite/engine/model.h"

namespace qxengine {

using dravon::kDefaultSymmetryTolerance;

struct SiteGroupResult {
  enum class Outcome {
    Kept,         ///< the sites show no higher group than the one given (or the check is off)
    Raised,       ///< the phase now stands in the group its sites show
    Contradicts,  ///< the sites' group does not contain the given operations: left as written
    Failed,       ///< the group could not be found: left as written
  };
  Outcome outcome = Outcome::Kept;
  std::string given;   ///< Hermann-Mauguin symbol of the group the phase came with
  std::string found;   ///< that of the group the sites show (empty when none was found)
  std::string reason;  ///< why it failed
};

/// Finds the group of the sites of `phase` (written in the engine's default setting of its group,
/// occupancies in the engine convention) and, when it is higher than the given one and contains
/// it, rewrites the phase in the default setting of that group: cell idealised to its metric, one
/// site per orbit (label, element and occupancy kept; B averaged over the merged sites). Phases with
/// anisotropic sites, and a `tolerance` of 0 or less, are kept as they are. Never throws for a
/// structure it cannot handle: the outcome says what happened.
SiteGroupResult raise_to_site_group(Phase& phase, double tolerance = kDefaultSymmetryTolerance);

/// The converter's line for a result: "NAME: P 1 given, P 42/m n m found", or a WARNING naming the
/// file for a contradiction or a failure; empty when the phase was kept.
std::string site_group_note(const SiteGroupResult& result, const std::string& name, const std::string& path);

}  // namespace qxengine
