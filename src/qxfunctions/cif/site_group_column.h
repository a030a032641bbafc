// The space group a CIF's structure will be used in: the file's own, or the higher one its sites
// show (a structure written in P 1 or a subgroup), as the converter will find it.
#pragma once

#include <optional>
#include <string>

#include <gemmi/cifdoc.hpp>

namespace qx {

/// Hermann-Mauguin symbol of the group the sites of the document's structure (its first block with
/// a cell and sites) show, found with the converter's default tolerance; the file's own group when
/// the sites show no higher one (or one that does not contain it). Nothing when the file gives no
/// readable structure or symmetry.
std::optional<std::string> site_space_group(const gemmi::cif::Document& doc);

}  // namespace qx
