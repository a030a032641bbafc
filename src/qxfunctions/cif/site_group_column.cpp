/*
 * Works out the space group symbol for a CIF inside site_space_group: structure_block picks the
 * block, given_group reads the group the file states, the sites are expanded to the whole cell
 * under that group, and dravon::find_site_group looks for a higher one. The stated group is the
 * fallback when no higher one is found. Without a block, a recognised group or positive cell
 * lengths the result is empty, and a std::exception from any step ends the same way.
 */
#include "qxfunctions/cif/site_group_column.h"

#include <cmath>
#include <exception>
#include <map>
#include <utility>
#include <vector>

#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>

#include "dravon/site_group.h"

namespace qx {

namespace {

namespace cif = gemmi::cif;

const cif::Block* structure_block(const cif::Document& doc) {
  for (const cif::Block& b : doc.blocks) {
    auto& block = const_cast<cif::Block&>(b);
    const cif::Column x = block.find_values("_atom_site_fract_x");
    if (block.find_value("_cell_length_a") && x && x.length() > 0) return &b;
  }
  return nullptr;
}

/// The group of the listed operations, else that of the symbol or number.
const gemmi::SpaceGroup* given_group(const cif::Block& b, const gemmi::SmallStructure& st) {
  auto& block = const_cast<cif::Block&>(b);
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                          "_space_group_symop.operation_xyz"}) {
    const cif::Column col = block.find_values(tag);
    // The first tag with values decides; the later tags and the symbol are then not consulted,
    // even if the operations match no known group.
    if (!col || col.length() == 0) continue;
    std::vector<gemmi::Op> ops;
    for (const std::string& v : col) ops.push_back(gemmi::parse_triplet(cif::as_string(v)));
    return gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(ops));
  }
  return st.find_spacegroup();
}

}  // namespace

std::optional<std::string> site_space_group(const cif::Document& doc) {
  try {
    const cif::Block* block = structure_block(doc);
    if (!block) return std::nullopt;
    const gemmi::SmallStructure st = gemmi::make_small_structure_from_block(*block);
    const gemmi::SpaceGroup* given = given_group(*block, st);
    if (!given || !(st.cell.a > 0 && st.cell.b > 0 && st.cell.c > 0)) return std::nullopt;
    std::vector<dravon::GroupAtom> atoms;
    std::map<std::pair<std::string, long>, int> types;
    gemmi::SmallStructure expanded = st;
    // The images must come from the same group whose operations are passed to find_site_group
    // below, or atoms and operations would disagree.
    expanded.cell.set_cell_images_from_spacegroup(given);
    for (const gemmi::SmallStructure::Site& s : expanded.get_all_unit_cell_sites()) {
      // Atoms share a type only when element and occupancy, rounded to thousandths, agree: O at
      // 0.5 (key 500) and O at 1.0 (key 1000) get different numbers, so no symmetry can map one
      // onto the other.
      const auto key = std::make_pair(std::string(s.element.name()), std::lround(s.occ * 1000));
      const int type = types.emplace(key, static_cast<int>(types.size()) + 1).first->second;
      atoms.push_back({{s.fract.x, s.fract.y, s.fract.z}, type});
    }
    const std::array<double, 6> cell{st.cell.a,     st.cell.b,    st.cell.c,
                                     st.cell.alpha, st.cell.beta, st.cell.gamma};
    const dravon::SiteGroup found =
        dravon::find_site_group(cell, given->operations(), atoms, dravon::kDefaultSymmetryTolerance, false);
    if (found.outcome == dravon::SiteGroup::Outcome::Raised && found.group) return found.group->hm;
    return given->hm;
  } catch (const std::exception&) {
    return std::nullopt;  // a file the converter will refuse says so there
  }
}

}  // namespace qx
