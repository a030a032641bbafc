// Crystal system, family, volume and Laue class queries used by the application.
#pragma once

#include <string>

#include "dravon/cell.h"

namespace dravon {

/// Result of get_crystal_system.
struct CrystalSystemInfo {
  std::string crystal_system;  // [0] e.g. "Trigonal"
  int number = 0;              // space-group number
  std::string symbol;          // Hermann-Mauguin symbol with setting suffix
};

/// Crystal system of a space group given as decimal number text or
/// Hermann-Mauguin symbol. Throws UnknownSpaceGroupError.
CrystalSystemInfo get_crystal_system(const std::string& space_group);

/// Result of get_crystal_family.
struct CrystalFamilyInfo {
  std::string family_of_metric;  // [0] e.g. "Hexagonal" for a rhombohedral cell
  std::string holohedry;         // [1] point group of the lattice, e.g. "-3m"
  std::string system_of_metric;  // [2] e.g. "Trigonal" for a rhombohedral cell
};

/// Crystal family and system of the lattice metric of a cell.
CrystalFamilyInfo get_crystal_family(const Cell& cell);

/// Result of get_crystal_volume.
struct CrystalVolume {
  double volume = 0.0;  // [0] Å³
};

/// Cell volume; throws std::invalid_argument for an impossible cell.
CrystalVolume get_crystal_volume(const Cell& cell);

/// Result of get_laue_num.
struct LaueInfo {
  std::string laue_symbol;       // [0] "-1", "2/m", "mmm", ..., "-3m1", "-31m", ..., "m-3m"
  std::string system_of_group;   // [1] crystal system of the space group
  std::string system_of_metric;  // [2] crystal system of the cell metric
};

/// Laue class of a space-group symbol, with the systems of group and cell.
/// Throws UnknownSpaceGroupError.
LaueInfo get_laue_num(const std::string& symbol, const Cell& cell);

}  // namespace dravon
