// Crystal structure read from a CIF file: cell, space group and sites.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "dravon/cell.h"
#include "dravon/space_group.h"

namespace dravon {

struct Site {
  std::string label;
  std::string element;            // element symbol, e.g. "Si"
  std::array<double, 3> fract{};  // fractional coordinates
  double occupancy = 1.0;
  double b_iso = 0.0;  // Å², 0 when not given
};

struct Structure {
  std::string name;
  Cell cell;
  SpaceGroup group;
  std::vector<Site> sites;  // asymmetric unit as listed in the file
};

/// Reads the first data block with atom sites. The operation list decides the
/// space group when present, else the Hermann-Mauguin symbol or number.
/// Throws CifReadError naming the file.
Structure read_cif_structure(const std::string& path);

/// All sites of the unit cell (special positions merged).
std::vector<Site> unit_cell_sites(const Structure& structure);

/// Number of distinct positions in the unit cell equivalent to `fract`
/// (positions closer than 0.1 Å count as one).
int site_multiplicity(const Structure& structure, const std::array<double, 3>& fract);

}  // namespace dravon
