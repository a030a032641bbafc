// Space-group parsing from symbols, numbers and operation lists.
#include "dravon/space_group.h"

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

#include "dravon/errors.h"

namespace dravon {

namespace {

// Turns a symbol, a number or a list of operations into a SpaceGroup with the help of gemmi's
// tables. from_symbol tries several spellings until the table knows one, while from_operations
// completes the listed operations to a group and looks that up, keeping the operations themselves
// if no entry matches. Both store rotations and translations in units of 1/24 through
// copy_operations. The Laue class, the crystal system and the systematic absences are then derived
// from those stored operations.
std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n'\"";
  const size_t start = text.find_first_not_of(blanks);
  if (start == std::string::npos) return "";
  const size_t end = text.find_last_not_of(blanks);
  return text.substr(start, end - start + 1);
}

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::vector<std::string> split_blanks(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string join_blanks(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// "F d 3 m" -> "F d -3 m", "Ia3d" -> "Ia-3d": the bar that older cubic symbols omit.
std::string add_cubic_bar(const std::string& s) {
  std::string out = s;
  // Starts after the centring letter and acts on the first 3 that follows a letter. In "P 4 3 2"
  // the 3 follows a digit and in "F m -3 m" a minus sign, so both stay as they are.
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i] != '3') continue;
    size_t p = i;
    while (p > 0 && out[p - 1] == ' ') --p;
    if (p <= 1) continue;  // the centring letter precedes: "P 3 1 m", "R 3"
    const char prev = out[p - 1];
    if (std::isalpha(static_cast<unsigned char>(prev))) {
      out.insert(i, "-");
      return out;
    }
  }
  return out;
}

// Full symbols to short ones: "P 2/m 2/m 2/m" -> "P m m m". With `first` also
// the first axis is reduced ("F 4/m -3 2/m" -> "F m -3 m").
std::string reduce_full_symbol(const std::string& s, bool first) {
  std::vector<std::string> words = split_blanks(s);
  // Word 0 is the centring letter and word 1 the first axis. Keeping the first axis matters for
  // tetragonal and hexagonal groups: "P 42/m 21/n 2/m" must become "P 42/m n m", not "P m n m".
  for (size_t i = first ? 1 : 2; i < words.size(); ++i) {
    const size_t slash = words[i].find('/');
    if (slash != std::string::npos) words[i] = words[i].substr(slash + 1);
  }
  return join_blanks(words);
}

// The tolerances scale with the cell: for a = 10 Å the lengths may differ by 0.01 Å, and the
// angles by 0.05°. transform_setting_R_to_H applies tighter limits of its own, so a cell accepted
// here can still be refused there.
bool rhombohedral_metric(const Cell& c) {
  auto close = [](double x, double y, double tol) { return std::abs(x - y) <= tol; };
  const double tl = 1e-3 * c.a;
  return close(c.a, c.b, tl) && close(c.a, c.c, tl) && close(c.alpha, c.beta, 0.05) &&
         close(c.alpha, c.gamma, 0.05);
}

// A setting of 0 means no suffix was given and selects the table's reference setting. Otherwise
// the suffix must match exactly, and a group without such a setting yields nullptr.
const gemmi::SpaceGroup* entry_by_number(int number, char setting) {
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main)
    if (sg.number == number && (setting ? sg.ext == setting : sg.is_reference_setting())) return &sg;
  return nullptr;
}

// An R group in hexagonal axes is followed in the table by its rhombohedral setting.
const gemmi::SpaceGroup* choose_axes(const gemmi::SpaceGroup* sg, const std::optional<Cell>& cell) {
  if (sg && sg->ext == 'H' && cell && rhombohedral_metric(*cell)) return sg + 1;
  return sg;
}

// An explicit suffix is final and the cell is ignored. Without one, origin choice 2 is tried
// first; the plain name serves groups that have no such choice, and only then may the cell switch
// an R group to rhombohedral axes.
const gemmi::SpaceGroup* lookup_name(const std::string& base, char suffix, const std::optional<Cell>& cell) {
  if (suffix) return gemmi::find_spacegroup_by_name(base + ":" + suffix);
  if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(base + ":2")) return sg;
  return choose_axes(gemmi::find_spacegroup_by_name(base), cell);
}

// True when a twofold axis along a (hexagonal axes), or the mirror normal to it, is present.
bool twofold_along_a(const std::vector<SymOp>& ops) {
  for (const SymOp& op : ops) {
    std::array<int, 9> r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[3 * i + j] = op.rot[i][j] / SymOp::kDen;
    // Row-major rotation parts, each the negative of the other. Adding inversion therefore gives
    // the same Laue class whichever of the two is present.
    const std::array<int, 9> two{1, -1, 0, 0, -1, 0, 0, 0, -1}, mirror{-1, 1, 0, 0, 1, 0, 0, 0, 1};
    if (r == two || r == mirror) return true;
  }
  return false;
}

// Adding -R for each rotation R supplies the inversion centre, and the set drops duplicates, so
// its size is the order of the Laue group. Orders 8, 12 and 24 are shared by several classes and
// need the extra tests for fourfold and sixfold axes.
std::string laue_from_rotations(const std::vector<SymOp>& ops, const std::string& hm, char setting) {
  std::set<std::array<int, 9>> laue;
  bool four = false, six = false;
  for (const SymOp& op : ops) {
    std::array<int, 9> r{}, m{};
    int det = 0, trace = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        r[3 * i + j] = op.rot[i][j] / SymOp::kDen;
        m[3 * i + j] = -r[3 * i + j];
      }
    det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
          r[2] * (r[3] * r[7] - r[4] * r[6]);
    // Multiplying by the determinant turns a rotoinversion into its proper rotation, whose trace
    // names the axis: 2 for sixfold, 1 for fourfold, 0 for threefold, -1 for twofold.
    trace = det * (r[0] + r[4] + r[8]);  // trace of the proper part
    four = four || trace == 1;
    six = six || trace == 2;
    laue.insert(r);
    laue.insert(m);
  }
  switch (laue.size()) {
    case 2:
      return "-1";
    case 4:
      return "2/m";
    case 8:
      return four ? "4/m" : "mmm";
    case 16:
      return "4/mmm";
    case 6:
      return "-3";
    case 12: {
      if (six) return "6/m";
      // With no symbol to read, as for a setting absent from the tables, the direction of the
      // twofold axes or mirrors decides between the two classes of order 12.
      if (hm.empty()) return twofold_along_a(ops) ? "-3m1" : "-31m";
      const std::vector<std::string> words = split_blanks(hm);
      // "P 3 1 m" splits into four words with "1" in the third place, giving -31m; "P 3 m 1" has
      // "m" there and gives -3m1.
      if (setting != 'R' && hm[0] != 'R' && words.size() == 4 && words[2] == "1") return "-31m";
      return "-3m1";
    }
    case 24:
      return six ? "6/mmm" : "m-3";
    case 48:
      return "m-3m";
    default:
      return "";
  }
}

}  // namespace

// The value 24 stands for 1 in units of 1/24. The identity and the zero translation must come
// first, because is_absent skips index 0 of both lists.
SpaceGroup::SpaceGroup()
    : ops_{SymOp{{{{24, 0, 0}, {0, 24, 0}, {0, 0, 24}}}, {0, 0, 0}}}, centring_{{0, 0, 0}} {}

namespace {

void copy_operations(const gemmi::GroupOps& gops, std::vector<SymOp>& ops,
                     std::vector<std::array<int, 3>>& centring) {
  ops.clear();
  for (const gemmi::Op& op : gops.sym_ops) {
    SymOp s;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) s.rot[i][j] = op.rot[i][j];
      // The remainder of a negative number is negative in C++, so kDen is added and the remainder
      // taken again: -6 becomes 18.
      s.tran[i] = ((op.tran[i] % SymOp::kDen) + SymOp::kDen) % SymOp::kDen;
    }
    ops.push_back(s);
  }
  centring.clear();
  for (const gemmi::Op::Tran& c : gops.cen_ops)
    centring.push_back({((c[0] % 24) + 24) % 24, ((c[1] % 24) + 24) % 24, ((c[2] % 24) + 24) % 24});
}

// "x+0.5" -> "x+12/24": some files write translations as decimals.
std::string decimals_to_fractions(const std::string& triplet) {
  std::string out;
  for (size_t i = 0; i < triplet.size();) {
    const char ch = triplet[i];
    const bool starts_number =
        std::isdigit(static_cast<unsigned char>(ch)) ||
        (ch == '.' && i + 1 < triplet.size() && std::isdigit(static_cast<unsigned char>(triplet[i + 1])));
    if (!starts_number) {
      out += ch;
      ++i;
      continue;
    }
    size_t end = i;
    while (end < triplet.size() &&
           (std::isdigit(static_cast<unsigned char>(triplet[end])) || triplet[end] == '.'))
      ++end;
    const std::string number = triplet.substr(i, end - i);
    if (number.find('.') == std::string::npos) {
      out += number;
    } else {
      // Rounding to the nearest 24th absorbs truncated decimals: 0.3333 · 24 = 7.9992 becomes
      // 8/24, exactly one third.
      const long n = std::lround(std::stod(number) * 24.0);
      out += std::to_string(n) + "/24";
    }
    i = end;
  }
  return out;
}

// Centring translations must be closed under addition.
bool centring_closed(const gemmi::GroupOps& gops) {
  // Translations differing by whole cells must compare equal. For body centring (12, 12, 12) +
  // (12, 12, 12) = (24, 24, 24) wraps to zero, which is in the set.
  auto wrapped = [](gemmi::Op::Tran t) {
    for (int& x : t) x = ((x % gemmi::Op::DEN) + gemmi::Op::DEN) % gemmi::Op::DEN;
    return t;
  };
  std::set<gemmi::Op::Tran> all;
  for (const auto& c : gops.cen_ops) all.insert(wrapped(c));
  for (const auto& a : all)
    for (const auto& b : all)
      if (!all.count(wrapped({a[0] + b[0], a[1] + b[1], a[2] + b[2]}))) return false;
  return true;
}

}  // namespace

SpaceGroup SpaceGroup::from_symbol(const std::string& symbol, const std::optional<Cell>& cell) {
  const std::string text = trim(symbol);
  std::string base = text;
  char suffix = 0;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    const std::string s = trim(text.substr(colon + 1));
    base = trim(text.substr(0, colon));
    if (s.size() != 1) throw UnknownSpaceGroupError(symbol);
    suffix = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  }
  const gemmi::SpaceGroup* found = nullptr;
  if (all_digits(base)) {
    // The length limit keeps std::stoi from overflowing on a long run of digits; such input
    // becomes 0 and ends as an unknown group.
    const int n = base.size() <= 3 ? std::stoi(base) : 0;
    if (n >= 1 && n <= 230)
      found = suffix ? entry_by_number(n, suffix) : choose_axes(entry_by_number(n, 0), cell);
  } else if (!base.empty()) {
    // The order of candidates matters, and the text as given must come first. Reducing "P 1 2/m 1"
    // would give "P 1 m 1", a different group, so shortened forms are only a fallback.
    const std::string barred = add_cubic_bar(base);
    for (const std::string& candidate :
         {base, barred, reduce_full_symbol(barred, false), reduce_full_symbol(barred, true)}) {
      found = lookup_name(candidate, suffix, cell);
      if (found) break;
    }
  }
  // A trailing setting letter set off by a blank is rewritten as a colon suffix and parsed again.
  // The second call has a suffix, so it cannot recurse further.
  if (!found && !suffix && base.size() > 2 && (base.back() == 'H' || base.back() == 'R') &&
      base[base.size() - 2] == ' ')  // "R -3 m H"
    return from_symbol(base.substr(0, base.size() - 2) + ":" + base.back(), cell);
  SpaceGroup g;
  if (!found) throw UnknownSpaceGroupError(symbol);
  g.number_ = found->number;
  g.hm_ = found->hm;
  g.setting_ = found->ext;
  copy_operations(found->operations(), g.ops_, g.centring_);
  return g;
}

SpaceGroup SpaceGroup::from_operations(const std::vector<std::string>& triplets) {
  // The identity is put in up front, so a list may omit it, and the duplicate test below drops it
  // when it is listed.
  std::vector<gemmi::Op> ops{gemmi::Op::identity()};
  std::string listed;
  for (const std::string& t : triplets) {
    listed += (listed.empty() ? "" : "; ") + t;
    gemmi::Op op;
    try {
      op = gemmi::parse_triplet(decimals_to_fractions(trim(t))).wrap();
    } catch (const std::exception&) {
      throw UnknownSpaceGroupError(t);
    }
    if (std::find(ops.begin(), ops.end(), op) == ops.end()) ops.push_back(op);
  }
  // Pure translations are separated from the other operations, then missing products are
  // generated, so a set of generators is enough. Failures from here on concern the list as a whole
  // and report all triplets.
  gemmi::GroupOps gops = gemmi::split_centering_vectors(ops);
  try {
    gops.add_missing_elements();
  } catch (const std::exception&) {
    throw UnknownSpaceGroupError(listed);
  }
  if (!centring_closed(gops)) throw UnknownSpaceGroupError(listed);
  SpaceGroup g;
  // On a match the table's own operations are stored, so the result equals that of from_symbol for
  // the same entry.
  if (const gemmi::SpaceGroup* found = gemmi::find_spacegroup_by_ops(gops)) {
    g.number_ = found->number;
    g.hm_ = found->hm;
    g.setting_ = found->ext;
    copy_operations(found->operations(), g.ops_, g.centring_);
  } else {
    // A setting the tables lack: keep the operations as given.
    g.number_ = 0;
    g.hm_.clear();
    const char c = gops.find_centering();
    // centring() falls back to this letter when hm_ is empty; 'X' marks a set of centring vectors
    // with no standard letter.
    g.centring_letter_ = c ? c : 'X';
    copy_operations(gops, g.ops_, g.centring_);
  }
  return g;
}

std::string SpaceGroup::symbol() const { return setting_ ? hm_ + ":" + setting_ : hm_; }

std::string SpaceGroup::laue_symbol() const { return laue_from_rotations(ops_, hm_, setting_); }

std::string SpaceGroup::crystal_system() const {
  const std::string laue = laue_symbol();
  if (laue == "-1") return "Triclinic";
  if (laue == "2/m") return "Monoclinic";
  if (laue == "mmm") return "Orthorhombic";
  if (laue == "4/m" || laue == "4/mmm") return "Tetragonal";
  if (laue == "-3" || laue == "-3m1" || laue == "-31m") return "Trigonal";
  if (laue == "6/m" || laue == "6/mmm") return "Hexagonal";
  return "Cubic";
}

// A reflection is absent if an operation leaves hkl unchanged but shifts its phase by a fraction
// of a turn. With body centring, 100 gives 12 % 24 ≠ 0 and is absent, while 110 gives 24 and is
// allowed. For a 2₁ axis along b, 010 gives 12 and 020 gives 24. Once the centring loop has
// passed, combining an operation with a centring vector adds only whole turns, so such products
// need no test.
bool SpaceGroup::is_absent(int h, int k, int l) const {
  auto shifted = [&](int tx, int ty, int tz) { return (h * tx + k * ty + l * tz) % SymOp::kDen != 0; };
  for (size_t i = 1; i < centring_.size(); ++i)
    if (shifted(centring_[i][0], centring_[i][1], centring_[i][2])) return true;
  const int hkl[3] = {h, k, l};
  for (size_t n = 1; n < ops_.size(); ++n) {
    const SymOp& op = ops_[n];
    bool fixed = true;
    for (int i = 0; i < 3 && fixed; ++i)
      fixed = op.rot[0][i] * hkl[0] + op.rot[1][i] * hkl[1] + op.rot[2][i] * hkl[2] == SymOp::kDen * hkl[i];
    if (fixed && shifted(op.tran[0], op.tran[1], op.tran[2])) return true;
  }
  return false;
}

}  // namespace dravon
