// Temporary stand-ins for the relation and symmetry pieces until they land; cell metric ties only.
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/params.h"

namespace qxengine {

// Works on the slots made by enumerate_slots and returns ties that refer to them by index, so both
// must be used together. Lengths that equal a are driven by it with multiplier 1, and fixed angles
// become constants without a driver.
std::vector<SlotTie> symmetry_ties(const Model& model, const std::vector<Slot>& slots) {
  std::vector<SlotTie> ties;
  // Matching the section as well as the tag keeps slots from other lines of the phase out of the
  // cell ties.
  const auto find = [&](int phase, const char* tag) -> long {
    for (size_t s = 0; s < slots.size(); ++s)
      if (slots[s].phase == phase && slots[s].site < 0 && slots[s].tag == tag &&
          slots[s].section.rfind("profile3", 0) == 0)
        return static_cast<long>(s);
    return -1;
  };
  for (size_t p = 0; p < model.phases.size(); ++p) {
    const gemmi::SpaceGroup* sg = find_default_spacegroup(model.phases[p].spacegroup);
    if (sg == nullptr) throw EngineError("ERROR: unknown space group of phase " + model.phases[p].name);
    const int ip = static_cast<int>(p);
    // Cell slots are added from a onwards, so b or c never exists without a; a driver of -1 would
    // turn them into the constant 0.
    const long a = find(ip, "a");
    const auto tie = [&](const char* tag, long driver, double mult, double offset) {
      const long d = find(ip, tag);
      // A cell parameter without a slot gets no tie.
      if (d >= 0) ties.push_back({static_cast<size_t>(d), driver, mult, offset});
    };
    switch (sg->crystal_system()) {
      case gemmi::CrystalSystem::Cubic:
        tie("b", a, 1, 0), tie("c", a, 1, 0);
        tie("alpha", -1, 0, 90), tie("beta", -1, 0, 90), tie("gamma", -1, 0, 90);
        break;
      case gemmi::CrystalSystem::Tetragonal:
        tie("b", a, 1, 0);
        tie("alpha", -1, 0, 90), tie("beta", -1, 0, 90), tie("gamma", -1, 0, 90);
        break;
      case gemmi::CrystalSystem::Trigonal:
      case gemmi::CrystalSystem::Hexagonal:
        tie("b", a, 1, 0);
        tie("alpha", -1, 0, 90), tie("beta", -1, 0, 90), tie("gamma", -1, 0, 120);
        break;
      case gemmi::CrystalSystem::Orthorhombic:
        tie("alpha", -1, 0, 90), tie("beta", -1, 0, 90), tie("gamma", -1, 0, 90);
        break;
      // Monoclinic and triclinic cells get no ties, so each of their cell parameters keeps its own
      // code.
      default:
        break;
    }
  }
  return ties;
}

std::vector<std::string> apply_commands(const qx::PcrIO&, std::vector<Slot>&) { return {}; }
std::vector<LinearRestraint> read_restraints(const qx::PcrIO&) { return {}; }
std::vector<ParameterLimit> read_limits(const qx::PcrIO&) { return {}; }

}  // namespace qxengine
