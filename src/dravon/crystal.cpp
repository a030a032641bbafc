// Crystal system, family, volume and Laue class queries.
#include "dravon/crystal.h"

#include "dravon/metric.h"
#include "dravon/space_group.h"

namespace dravon {

// Answers four short queries by passing them to SpaceGroup, lattice_symmetry and cell_volume and
// filling the result structs by position.
CrystalSystemInfo get_crystal_system(const std::string& space_group) {
  const SpaceGroup g = SpaceGroup::from_symbol(space_group);
  return {g.crystal_system(), g.number(), g.symbol()};
}

CrystalFamilyInfo get_crystal_family(const Cell& cell) {
  const LatticeSymmetry s = lattice_symmetry(cell);
  // Family comes first here, whereas LatticeSymmetry starts with the holohedry.
  return {s.family, s.holohedry, s.system};
}

CrystalVolume get_crystal_volume(const Cell& cell) { return {cell_volume(cell)}; }

LaueInfo get_laue_num(const std::string& symbol, const Cell& cell) {
  const SpaceGroup g = SpaceGroup::from_symbol(symbol, cell);
  return {g.laue_symbol(), g.crystal_system(), lattice_symmetry(cell).system};
}

}  // namespace dravon
