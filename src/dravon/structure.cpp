// Reading crystal structures from CIF files.
#include "dravon/structure.h"

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "dravon/errors.h"

namespace dravon {

namespace {

namespace cif = gemmi::cif;

// Parses without rejecting repeated tags, which real files contain; the first
// occurrence of a repeated tag wins.
cif::Document read_tolerant(const std::string& path) {
  // Calls the parser directly because gemmi's usual file reader also checks for duplicate tags and
  // would reject the file.
  tao::pegtl::file_input<> in(path);
  cif::Document doc;
  doc.source = path;
  cif::parse_input(doc, in);
  // Without the usual reader this check has to be made explicitly; a tag with no value is still an
  // error.
  cif::check_for_missing_values(doc);
  return doc;
}

// The first tag with a non-empty column supplies the whole list; columns under different tags are
// not merged. as_string strips the CIF quoting.
std::vector<std::string> operation_list(cif::Block& block) {
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                          "_space_group_symop.operation_xyz"}) {
    cif::Column col = block.find_values(tag);
    if (!col || col.length() == 0) continue;
    std::vector<std::string> ops;
    for (const std::string& v : col) ops.push_back(cif::as_string(v));
    return ops;
  }
  return {};
}

// Symbols are tried before numbers because a number cannot tell which setting is meant. Values of
// "?" or "." count as not given and the search goes on.
std::string symbol_of(cif::Block& block) {
  for (const char* tag :
       {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M", "_space_group.name_H-M_alt",
        "_space_group_IT_number", "_symmetry_Int_Tables_number"})
    if (const std::string* v = block.find_value(tag))
      if (!cif::is_null(*v)) return cif::as_string(*v);
  return "";
}

// Operations are preferred since they fix the setting. If they form no group, a symbol takes over
// when there is one; otherwise the error is rethrown and still names the offending operations.
SpaceGroup group_of(cif::Block& block, const Cell& cell) {
  const std::vector<std::string> ops = operation_list(block);
  const std::string symbol = symbol_of(block);
  if (!ops.empty()) {
    try {
      return SpaceGroup::from_operations(ops);
    } catch (const UnknownSpaceGroupError&) {
      if (symbol.empty()) throw;
    }
  }
  if (symbol.empty()) throw UnknownSpaceGroupError("(none given)");
  return SpaceGroup::from_symbol(symbol, cell);
}

Structure structure_of(cif::Block& block) {
  const gemmi::SmallStructure small = gemmi::make_small_structure_from_block(block);
  Structure st;
  st.name = small.name;
  const gemmi::UnitCell& uc = small.cell;
  st.cell = {uc.a, uc.b, uc.c, uc.alpha, uc.beta, uc.gamma};
  cell_volume(st.cell);  // throws for a missing or impossible cell
  // Needs st.cell to be filled first, because the cell decides between hexagonal and rhombohedral
  // axes when an R group is given by symbol.
  st.group = group_of(block, st.cell);
  constexpr double kUtoB = 8.0 * std::numbers::pi * std::numbers::pi;
  for (const gemmi::SmallStructure::Site& s : small.sites) {
    if (s.element == gemmi::El::X)
      throw std::runtime_error("unknown element '" + s.type_symbol + "' at site " + s.label);
    if (!std::isfinite(s.fract.x) || !std::isfinite(s.fract.y) || !std::isfinite(s.fract.z))
      throw std::runtime_error("site " + s.label + " has no coordinates");
    Site site;
    site.label = s.label;
    site.element = s.element.name();
    site.fract = {s.fract.x, s.fract.y, s.fract.z};
    site.occupancy = s.occ;
    double u = s.u_iso;
    // Without a positive isotropic value, the mean of the diagonal anisotropic terms is used. B =
    // 8π²U, so U = 0.01 Å² gives B = 0.79 Å². A negative result is clamped to 0, as it would make
    // scattering grow with angle.
    if (u <= 0.0) u = (s.aniso.u11 + s.aniso.u22 + s.aniso.u33) / 3.0;
    site.b_iso = std::max(0.0, u * kUtoB);
    st.sites.push_back(site);
  }
  if (st.sites.empty()) throw std::runtime_error("no atom sites");
  return st;
}

}  // namespace

Structure read_cif_structure(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw CifReadError(path, "no such file");
  try {
    cif::Document doc = read_tolerant(path);
    // Only the first block with fractional coordinates is used. If it proves faulty the read fails
    // rather than moving on to a later block.
    for (cif::Block& block : doc.blocks)
      if (block.find_values("_atom_site_fract_x")) return structure_of(block);
    throw std::runtime_error("no block with atom sites");
  } catch (const CifReadError&) {
    throw;
  } catch (const std::exception& e) {
    throw CifReadError(path, e.what());
  }
}

// Applies each operation with each centring vector to each site, wraps the images into the cell
// and keeps one of those that coincide within 0.1 Å.
std::vector<Site> unit_cell_sites(const Structure& st) {
  constexpr double kSamePosition = 0.1;  // Å
  const Matrix33 g = metric_tensor(st.cell);
  const Matrix33 gs = reciprocal_metric_tensor(st.cell);
  // Spacing of lattice planes: a fractional difference d_i is at least |d_i| / |a*_i| long.
  const double max_d[3] = {kSamePosition * std::sqrt(gs[0][0]), kSamePosition * std::sqrt(gs[1][1]),
                           kSamePosition * std::sqrt(gs[2][2])};
  std::vector<Site> all;
  for (const Site& site : st.sites) {
    // Images are compared only with those of the same site, so different sites sharing a position,
    // as in disorder, are all kept.
    const size_t start = all.size();
    for (const auto& c : st.group.centring_vectors())
      for (const SymOp& op : st.group.operations()) {
        std::array<double, 3> x{};
        for (int i = 0; i < 3; ++i) {
          x[i] = (op.rot[i][0] * site.fract[0] + op.rot[i][1] * site.fract[1] + op.rot[i][2] * site.fract[2] +
                  op.tran[i] + c[i]) /
                 SymOp::kDen;
          x[i] -= std::floor(x[i]);
        }
        bool same = false;
        for (size_t n = start; n < all.size() && !same; ++n) {
          double d[3];
          bool near = true;
          for (int i = 0; i < 3 && near; ++i) {
            d[i] = x[i] - all[n].fract[i];
            // Takes the difference to the nearest lattice translation: 0.99 against 0.01 gives
            // 0.98 - 1 = -0.02, not almost a full cell.
            d[i] -= std::round(d[i]);
            near = std::abs(d[i]) <= max_d[i];
          }
          // Skips the metric product for distant pairs. It is also needed because the loop above
          // stops early and leaves the rest of d unset.
          if (!near) continue;
          double d2 = 0;
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) d2 += d[i] * g[i][j] * d[j];
          same = d2 < kSamePosition * kSamePosition;
        }
        if (same) continue;
        all.push_back(site);
        all.back().fract = x;
      }
  }
  return all;
}

// The multiplicity is the group order divided by the number of operations that fix the position:
// with 192 operations, 48 of them fixing it, the result is 4. The tolerance equals that of
// unit_cell_sites, so change both together.
int site_multiplicity(const Structure& st, const std::array<double, 3>& fract) {
  constexpr double kSamePosition = 0.1;  // Å
  const Matrix33 g = metric_tensor(st.cell);
  int fixed = 0;  // operations (with centring) that map the position onto itself
  for (const auto& c : st.group.centring_vectors())
    for (const SymOp& op : st.group.operations()) {
      double d[3];
      for (int i = 0; i < 3; ++i) {
        d[i] = (op.rot[i][0] * fract[0] + op.rot[i][1] * fract[1] + op.rot[i][2] * fract[2] + op.tran[i] +
                c[i]) /
                   SymOp::kDen -
               fract[i];
        // Landing on a lattice-translated copy of the position counts as mapping it onto itself.
        d[i] -= std::round(d[i]);
      }
      double d2 = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) d2 += d[i] * g[i][j] * d[j];
      if (d2 < kSamePosition * kSamePosition) ++fixed;
    }
  const int order = static_cast<int>(st.group.operations().size() * st.group.centring_vectors().size());
  // The identity fixes any finite position, so the lower bound of 1 matters only if the distances
  // are not comparable, as with NaN.
  return order / std::max(1, fixed);
}

}  // namespace dravon
