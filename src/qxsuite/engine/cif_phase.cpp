/*
 * Turns a CIF into a Phase in stages. The text is first repaired line by line, then parsed, and
 * one data block supplies cell, sites and listed operations. From these comes the setting the file
 * uses, a default setting for the same symbol, and the operation between the two. Each site is
 * then moved by that operation, wrapped into the cell and given an occupancy scaled by its
 * multiplicity in the target group. Notes gather in a local list throughout, so a failure leaves
 * the caller's list as it was.
 */
#include "qxsuite/engine/cif_phase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/symmetry.hpp>

#include "qxfunctions/text/text_lines.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/converter_checks.h"
#include "qxsuite/engine/crystal.h"

namespace qxengine {

namespace {

using gemmi::Op;

// Brings a coordinate into [0, 1). Values within 1e-6 below 1 become 0, so rounding such as -1e-9,
// which floor turns into 0.999999999, does not land at the far end of the cell.
double wrap01(double v) {
  v -= std::floor(v);
  return v > 1 - 1e-6 ? 0.0 : v;
}

// An Op stores rotation and translation as integers in units of 1/Op::DEN, so a single division
// scales both. The result is not wrapped; callers do that themselves.
std::array<double, 3> apply(const Op& op, const std::array<double, 3>& x) {
  std::array<double, 3> out;
  for (int i = 0; i < 3; ++i)
    out[i] = (op.rot[i][0] * x[0] + op.rot[i][1] * x[1] + op.rot[i][2] * x[2] + op.tran[i]) / double(Op::DEN);
  return out;
}

// Number of distinct images of a position under every operation of the group.
int site_multiplicity(const gemmi::GroupOps& ops, const std::array<double, 3>& x) {
  std::vector<std::array<double, 3>> images;
  for (const Op& op : ops) {
    std::array<double, 3> p = apply(op, x);
    for (double& v : p) v = wrap01(v);
    bool seen = false;
    for (const auto& q : images) {
      double d = 0;
      // The distance is the largest difference along one axis, measured around the cell edge:
      // 0.9995 and 0.0003 differ by 0.9992, which becomes 0.0008 and counts as the same image. The
      // 1e-3 tolerance also lets rounded special positions such as 0.3333, 0.6667 keep their low
      // multiplicity.
      for (int i = 0; i < 3; ++i) {
        double t = std::abs(p[i] - q[i]);
        d = std::max(d, std::min(t, 1 - t));
      }
      if (d < 1e-3) seen = true;
    }
    if (!seen) images.push_back(p);
  }
  return static_cast<int>(images.size());
}

// The operation T with ops(default) = T ops(found) T^-1, so that positions map by x' = T x.
bool setting_transform(const gemmi::SpaceGroup& found, const gemmi::SpaceGroup& target, Op& t) {
  const Op a = target.basisop(), b = found.basisop();
  const Op candidates[] = {a.combine(b.inverse()), a.inverse().combine(b), b.combine(a.inverse()),
                           b.inverse().combine(a)};
  const gemmi::GroupOps want = target.operations();
  for (const Op& c : candidates) {
    // A fresh copy for each candidate, because change_basis_forward alters the operations in
    // place. The candidates differ in order and direction of composition, and comparing the
    // transformed group with the target decides which fits; t stays untouched when none does.
    gemmi::GroupOps ops = found.operations();
    ops.change_basis_forward(c);
    if (ops.is_same_as(want)) {
      t = c;
      return true;
    }
  }
  return false;
}

// Takes the first tag that has values and does not merge lists, so a file giving its operations
// under both old and new names yields them once. as_string strips the CIF quotes.
std::vector<std::string> listed_operations(const gemmi::cif::Block& block) {
  for (const char* tag : {"_space_group_symop_operation_xyz", "_symmetry_equiv_pos_as_xyz",
                          "_space_group_symop.operation_xyz"}) {
    gemmi::cif::Column col = const_cast<gemmi::cif::Block&>(block).find_values(tag);
    if (col && col.length() > 0) {
      std::vector<std::string> out;
      for (const std::string& v : col) out.push_back(gemmi::cif::as_string(v));
      return out;
    }
  }
  return {};
}

// The hm field leaves out the extension (":1", ":2", ":H", ":R"), which is what lets the caller
// look up the default setting of the same symbol.
std::string symbol_without_suffix(const gemmi::SpaceGroup& sg) { return sg.hm; }

// Tags whose values make the structure: a value of theirs that is not one value is refused.
bool structural_tag(const std::string& tag) {
  // CIF tags are case-insensitive, so the comparison is made in lower case.
  std::string t(tag.size(), ' ');
  std::transform(tag.begin(), tag.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* p : {"_cell_", "_symmetry_", "_space_group", "_atom_site", "_atom_type"})
    if (t.rfind(p, 0) == 0) return true;
  return false;
}

// Picks a delimiter that does not occur in the value. The text field starts with a newline because
// its semicolon counts only as the first character of a line.
std::string cif_quoted(const std::string& v) {
  if (v.find('\'') == std::string::npos) return "'" + v + "'";
  if (v.find('"') == std::string::npos) return "\"" + v + "\"";
  return "\n;" + v + "\n;";
}

// The file's text with the unquoted values that hold blanks quoted, when their tags carry no
// structure (a phase or author name written carelessly); each one leaves a warning in `notes`.
std::string lenient_text(const std::string& path, std::vector<std::string>& notes) {
  std::ifstream in(path, std::ios::binary);
  std::string out, line;
  bool text_field = false;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A semicolon in the first column both opens and closes a text field, so each one flips the
    // state; lines inside a field are copied through unexamined.
    if (!line.empty() && line.front() == ';') text_field = !text_field;
    std::istringstream words(line);
    std::string tag, word;
    std::vector<std::string> values;
    if (!text_field && !line.empty() && line.front() != ';' && (words >> tag) && tag.front() == '_') {
      while (words >> word && word.front() != '#') values.push_back(word);
    }
    // A later word starting with an underscore means several tag-value pairs share the line, which
    // is valid CIF and must not be joined. Loop rows do not begin with a tag, so they never get
    // this far.
    const bool loose =
        values.size() > 1 && values.front().front() != '\'' && values.front().front() != '"' &&
        std::none_of(values.begin(), values.end(), [](const std::string& w) { return w.front() == '_'; });
    if (!loose) {
      out += line + "\n";
      continue;
    }
    std::string value = values.front();
    for (size_t k = 1; k < values.size(); ++k) value += " " + values[k];
    const std::string where = "CIF file " + path + " line " + std::to_string(number);
    // Joining would hide a damaged number: "_cell_length_a 5.43 (2)" splits into two words and is
    // refused here.
    if (structural_tag(tag))
      throw EngineError("ERROR: " + where + ": the value of " + qx::shortened(tag) + " is not one value (" +
                        qx::shortened(value) + ")");
    notes.push_back("WARNING: " + where + ": the value of " + qx::shortened(tag) +
                    " holds blanks without quotes; read as one text");
    // "_tag Iron oxide # note" becomes "_tag 'Iron oxide'": runs of blanks shrink to one and the
    // trailing comment is dropped.
    out += tag + " " + cif_quoted(value) + "\n";
  }
  return out;
}

// Tests that the three length tags are present, not that their values are usable; those are
// checked after the block is chosen.
bool has_cell(gemmi::cif::Block& block) {
  for (const char* tag : {"_cell_length_a", "_cell_length_b", "_cell_length_c"})
    if (!block.find_value(tag)) return false;
  return true;
}

bool has_sites(gemmi::cif::Block& block) {
  const gemmi::cif::Column col = block.find_values("_atom_site_fract_x");
  return col && col.length() > 0;
}

// The block that holds the structure: the first with a cell and sites, else the first with a cell.
gemmi::cif::Block* structure_block(gemmi::cif::Document& doc) {
  for (gemmi::cif::Block& b : doc.blocks)
    if (has_cell(b) && has_sites(b)) return &b;
  for (gemmi::cif::Block& b : doc.blocks)
    if (has_cell(b)) return &b;
  return nullptr;
}

}  // namespace

Phase read_cif_phase(const std::string& path, const std::string& name, std::vector<std::string>* notes_out) {
  if (!std::filesystem::is_regular_file(path))
    throw EngineError("ERROR: CIF file " + path + " does not exist");
  std::vector<std::string> notes;
  gemmi::SmallStructure st;
  std::vector<std::string> triplets;
  try {
    // Parsed without the duplicate-tag check: published files repeat tags now and then.
    gemmi::cif::Document doc;
    const std::string text = lenient_text(path, notes);
    // The input refers to the characters of text without copying them, so text must outlive the
    // parse.
    tao::pegtl::memory_input<> in(text, path);
    doc.source = path;
    gemmi::cif::parse_input(doc, in);
    if (doc.blocks.empty()) throw std::runtime_error("no data block");
    // Points into doc.blocks, which ends with the try block; whatever is needed later is copied
    // into st and triplets.
    gemmi::cif::Block* block = structure_block(doc);
    if (block == nullptr) throw EngineError("ERROR: CIF file " + path + " gives no unit cell");
    if (doc.blocks.size() > 1)
      notes.push_back("CIF file " + path + ": structure from data block '" + block->name + "' (block " +
                      std::to_string(block - doc.blocks.data() + 1) + " of " +
                      std::to_string(doc.blocks.size()) + ")");
    check_cif_cell(*block, path);
    st = gemmi::make_small_structure_from_block(*block);
    triplets = listed_operations(*block);
  } catch (const EngineError&) {
    // EngineError is itself a std::exception, so without this handler the next one would wrap a
    // finished message in a second "ERROR:" prefix.
    throw;
  } catch (const std::exception& e) {
    throw EngineError("ERROR: cannot read CIF file " + path + ": " + qx::shortened(e.what(), 200));
  }
  // Written as a negated test so that NaN lengths are refused too.
  if (!(st.cell.a > 0 && st.cell.b > 0 && st.cell.c > 0))
    throw EngineError("ERROR: CIF file " + path + " gives no unit cell");

  // The setting the file is written in.
  const gemmi::SpaceGroup* found = nullptr;
  // Listed operations win over the symbol, since a bare symbol can leave the origin or axes open.
  if (!triplets.empty()) {
    try {
      std::vector<Op> ops;
      for (const std::string& t : triplets) {
        try {
          ops.push_back(gemmi::parse_triplet(t));
        } catch (const std::exception& e) {
          std::string why = e.what();  // the parser repeats the operation after " in: "
          if (const size_t in = why.find(" in: "); in != std::string::npos) why.resize(in);
          throw EngineError("ERROR: CIF file " + path + ": bad symmetry operation " + qx::quoted_token(t) +
                            ": " + qx::shortened(why));
        }
      }
      // Pure centering translations are split off first, because the group is matched as symmetry
      // operations plus centering vectors.
      found = gemmi::find_spacegroup_by_ops(gemmi::split_centering_vectors(ops));
    } catch (const EngineError&) {
      throw;
    } catch (const std::exception& e) {
      throw EngineError("ERROR: CIF file " + path +
                        ": bad symmetry operations: " + qx::shortened(e.what(), 200));
    }
    if (!found)
      throw EngineError("ERROR: CIF file " + path + ": the symmetry operations form no known space group");
  } else if (!st.spacegroup_hm.empty()) {
    const bool explicit_setting = st.spacegroup_hm.find(':') != std::string::npos;
    found = explicit_setting ? gemmi::find_spacegroup_by_name(st.spacegroup_hm, st.cell.alpha, st.cell.gamma)
                             : find_default_spacegroup(st.spacegroup_hm);
    // A rhombohedral cell given with a bare R symbol is in rhombohedral axes.
    if (found && !explicit_setting && found->ext == 'H' && std::abs(st.cell.gamma - 120) > 1e-3)
      found = gemmi::find_spacegroup_by_name(st.spacegroup_hm + ":R");
    if (!found)
      throw EngineError("ERROR: CIF file " + path + ": unknown space group " +
                        qx::quoted_token(st.spacegroup_hm));
  } else {
    throw EngineError("ERROR: CIF file " + path + " gives no symmetry (space group or operations)");
  }
  const gemmi::SpaceGroup* target = find_default_spacegroup(symbol_without_suffix(*found));
  if (!target) target = found;

  // Stays the identity when the file already uses the target setting; the sites are then merely
  // wrapped.
  Op t = Op::identity();
  if (target != found && !setting_transform(*found, *target, t))
    throw EngineError("ERROR: CIF file " + path + ": cannot move " + found->xhm() + " to " + target->xhm());

  Phase phase;
  phase.name = name;
  phase.spacegroup = target->hm;
  phase.cell = {st.cell.a, st.cell.b, st.cell.c, st.cell.alpha, st.cell.beta, st.cell.gamma};
  if (found->ext == 'R' && target->ext == 'H') {
    // Rhombohedral to hexagonal axes: a = 4 with alpha = 90 gives ah = 5.657 and ch = 6.928. The
    // new cell has three times the volume, 192 against 64.
    const double a = st.cell.a, ca = std::cos(st.cell.alpha * M_PI / 180);
    const double ah = a * std::sqrt(2 * (1 - ca)), ch = a * std::sqrt(3 * (1 + 2 * ca));
    phase.cell = {ah, ah, ch, 90, 90, 120};
  }
  const gemmi::GroupOps ops = target->operations();
  const double order = ops.order();
  for (const gemmi::SmallStructure::Site& s : st.sites) {
    Site site;
    site.label = s.label;
    site.type = s.element.name();
    if (site.type == "X")
      throw EngineError("ERROR: CIF file " + path + ": unknown element of site " + s.label);
    // The move comes before the multiplicity count, because ops belongs to the target setting and
    // would give wrong image counts for coordinates in the old one.
    std::array<double, 3> x = apply(t, {s.fract.x, s.fract.y, s.fract.z});
    for (double& v : x) v = wrap01(v);
    site.x = x[0];
    site.y = x[1];
    site.z = x[2];
    double u = s.u_iso;
    // Without a positive isotropic value the mean of the diagonal terms stands in. B is 8 pi^2 U,
    // so U = 0.01 gives about 0.79; a value still not positive counts as absent.
    if (u <= 0 && s.aniso.nonzero()) u = (s.aniso.u11 + s.aniso.u22 + s.aniso.u33) / 3;
    site.biso = u > 0 ? 8 * M_PI * M_PI * u : 0.5;
    // Scales by multiplicity over group order, centering included: a full site on an inversion
    // centre of P -1 has one image out of two operations and gets 0.5, a general site keeps 1.
    site.occ = s.occ * site_multiplicity(ops, x) / order;
    phase.sites.push_back(site);
  }
  if (phase.sites.empty()) throw EngineError("ERROR: CIF file " + path + " lists no atom sites");
  // Needs the complete site list to find repeats, and must run before the notes are handed over
  // because it can add to them.
  make_labels_unique(phase.sites, path, notes);
  if (notes_out) notes_out->insert(notes_out->end(), notes.begin(), notes.end());
  return phase;
}

}  // namespace qxengine
