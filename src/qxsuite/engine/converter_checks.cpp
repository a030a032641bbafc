// Checks of the converter's inputs before anything is built from them.
#include "qxsuite/engine/converter_checks.h"

#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include "qxfunctions/text/text_lines.h"
#include "qxsuite/engine/calculate.h"

namespace qxengine {

namespace {

// std::to_string gives six decimals, and the loop strips zeros up to the point: "90.500000"
// becomes "90.5" and "120.000000" becomes "120". Stopping once the point is gone protects the zero
// of 120, and "inf" has no point, so it is left alone.
std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  std::string s = std::to_string(v);
  while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
    const bool dot = s.back() == '.';
    s.pop_back();
    if (dot) break;
  }
  return s;
}

}  // namespace

void check_cif_cell(const gemmi::cif::Block& block, const std::string& path) {
  const gemmi::cif::Block& b = block;
  // Sets given to false for a missing tag and for the CIF placeholders "?" and ".". Text that is
  // no number is given but comes back as NaN, which the range tests then refuse.
  const auto value = [&](const char* tag, bool& given) {
    const std::string* raw = b.find_value(tag);
    given = raw != nullptr && !gemmi::cif::is_null(*raw);
    return given ? gemmi::cif::as_number(*raw) : NAN;
  };
  const auto refuse = [&](const char* tag, double v, const char* why) {
    const std::string* raw = b.find_value(tag);
    throw EngineError("ERROR: CIF file " + path + ": " + tag + " " +
                      (raw ? qx::quoted_token(*raw) : "'" + number_text(v) + "'") + " " + why);
  };
  for (const char* tag : {"_cell_length_a", "_cell_length_b", "_cell_length_c"}) {
    bool given = false;
    const double v = value(tag, given);
    // Written as a negated condition because every comparison with NaN is false; testing v <= 0
    // instead would let NaN through.
    if (given && !(v > 0 && std::isfinite(v))) refuse(tag, v, "is not a positive length");
  }
  double cosines[3];
  int k = 0;
  for (const char* tag : {"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"}) {
    bool given = false;
    const double v = value(tag, given);
    if (given && !(v > 0 && v < 180)) refuse(tag, v, "is not an angle between 0 and 180 degrees");
    // A missing angle counts as 90 degrees here, so the closure test below still works on a partly
    // given cell.
    cosines[k++] = std::cos((given ? v : 90.0) * M_PI / 180.0);
  }
  const double ca = cosines[0], cb = cosines[1], cg = cosines[2];
  // This is the square of the volume divided by a*b*c. Three right angles give 1, while 60, 60 and
  // 120 degrees give 1 - 0.75 - 0.25 = 0, a flat cell. The small limit below keeps rounding from
  // passing such a cell.
  const double volume_factor = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
  if (!(volume_factor > 1e-12))
    throw EngineError("ERROR: CIF file " + path +
                      ": the angles _cell_angle_alpha, _cell_angle_beta and _cell_angle_gamma close no cell "
                      "(its volume is not positive)");
}

int converter_code(const std::string& token, int lo, int hi, const std::string& field, const std::string& tag,
                   const std::string& path) {
  const auto v = qx::parse_integer(token);
  // The range is tested on the parsed value before it is narrowed to int.
  if (!v || *v < lo || *v > hi)
    throw EngineError("ERROR: " + path + ": " + tag + " the " + field + " " + qx::quoted_token(token) +
                      " is not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return static_cast<int>(*v);
}

// Counts the labels, then reserves those used once, and only then renames, so a new name cannot
// collide with a label further down the list. Three O sites labelled O1, O1 and O2 become O1, O3
// and O2.
void make_labels_unique(std::vector<Site>& sites, const std::string& path, std::vector<std::string>& notes) {
  std::unordered_map<std::string, int> uses;
  for (const Site& s : sites) ++uses[s.label];
  std::unordered_set<std::string> taken;
  for (const Site& s : sites)
    if (uses[s.label] == 1) taken.insert(s.label);
  // Each element's running number only grows, so every name is tried at most once in all.
  std::unordered_map<std::string, int> next_number;
  std::map<std::string, std::vector<std::string>> renamed;
  for (Site& s : sites) {
    // An empty label is replaced even when only one site has it.
    if (!s.label.empty() && uses[s.label] == 1) continue;
    int& n = next_number[s.type];
    std::string label;
    do label = s.type + std::to_string(++n);
    while (taken.count(label));
    taken.insert(label);
    // Filed under the old label, so this has to happen before the label is overwritten.
    renamed[s.label].push_back(label);
    s.label = label;
  }
  // One warning per old label, listing at most 20 new names; beyond that the total number of sites
  // is given.
  for (const auto& [old, names] : renamed) {
    std::string list;
    constexpr size_t kListed = 20;
    for (size_t i = 0; i < names.size() && i < kListed; ++i) list += (i ? ", " : "") + names[i];
    if (names.size() > kListed) list += ", ... (" + std::to_string(names.size()) + " sites)";
    notes.push_back("WARNING: CIF file " + path + ": site label " + qx::quoted_token(old) +
                    " is not unique; the sites are named " + list);
  }
}

}  // namespace qxengine
