// Reader of the engine's summary file (.sum).
#include "qxfunctions/outputs/sumio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/numtext.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

/// Thrown inside the parser when the file does not fit; the parse then gives an empty result.
/// A line that does not have the layout its marker announces; `what` says what was expected.
struct Misfit {
  // This default serves the plain `throw Misfit{}` cases; places that know more pass their own
  // text, which parse_text reports.
  std::string what = "the line does not have the layout of the engine's summary";
};

using Tokens = std::vector<std::string_view>;

// The tokens are views into `line`, so the text behind it must outlive them.
Tokens split(std::string_view line) {
  Tokens out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// Every numeric field passes through here or integer_token, so a field such as "****" stops the
// parse and is never stored as a number.
double number(std::string_view token) {
  const std::optional<double> v = token_number(token);
  if (!v) throw Misfit{"expected a number, found " + quoted_token(token)};
  return *v;
}

/// Decimals of a value written as digits with a decimal point (0.12345 has 5).
int decimals(std::string_view value) {
  // Used to scale an uncertainty given in units of the last decimal. "-0.0312" gives 4, and both
  // "12" and "12." give 0.
  const std::size_t dot = value.find('.');
  if (dot == std::string_view::npos) return 0;
  std::size_t n = 0;
  while (dot + 1 + n < value.size() && std::isdigit(static_cast<unsigned char>(value[dot + 1 + n]))) ++n;
  return static_cast<int>(n);
}

// The names stand in the order in which size_harmonics meets the value pairs, so reordering a list
// assigns values to the wrong coefficients. An unknown Laue text gives null, which the caller
// turns into a Misfit. The map is static, so the pointer stays valid.
const std::vector<std::string>* size_names(const std::string& laue) {
  static const std::map<std::string, std::vector<std::string>> names = {
      {"-1", {"y00", "y20", "y21+", "y21-", "y22+", "y22-"}},
      {"12/m1", {"y00", "y20", "y22+", "y22-", "y40", "y42+", "y42-", "y44+", "y44-"}},
      {"112/m", {"y00", "y20", "y22+", "y22-", "y40", "y42+", "y42-", "y44+", "y44-"}},
      {"mmm", {"y00", "y20", "y22+", "y40", "y42+", "y44+"}},
      {"4/m", {"y00", "y20", "y40", "y44+", "y44-", "y60", "y64+", "y64-"}},
      {"4/mmm", {"y00", "y20", "y40", "y44+", "y44-", "y60", "y64+", "y64-"}},
      {"-3", {"y00", "y20", "y40", "y43-", "y43+"}},
      {"-3m1", {"y00", "y20", "y40", "y43-", "y60", "y63-", "y66+"}},
      {"-31m", {"y00", "y20", "y40", "y43-", "y60", "y63-", "y66+"}},
      {"6/m", {"y00", "y20", "y40", "y60", "y66+", "y66-"}},
      {"6/mmm", {"y00", "y20", "y40", "y60", "y66+", "y66-"}},
      {"m-3", {"k00", "k41", "k61", "k62", "k81"}},
      {"m-3m", {"k00", "k41", "k61", "k62", "k81"}},
  };
  const auto it = names.find(laue);
  return it == names.end() ? nullptr : &it->second;
}

struct StrainNames {
  std::vector<std::string> names;
  // Number of value lines the names are spread over, each with its own line of uncertainties; the
  // 15 names of "-1" take 3.
  int rows = 1;
};

// As with size_names, the order of the names is the order of the columns in the file, read on
// across the rows, and null means an unknown Laue text.
const StrainNames* strain_names(const std::string& laue) {
  // The shared lists must be initialised before the map below, which copies them.
  static const std::vector<std::string> hexagonal = {"s400", "s004", "s112"};
  static const std::vector<std::string> cubic = {"s400", "s220"};
  static const std::vector<std::string> tetragonal = {"s400", "s004", "s220", "s202"};
  static const std::vector<std::string> rhombohedral = {"s400", "s004", "s112", "s211"};
  static const std::map<std::string, StrainNames> names = {
      {"-1",
       {{"s400", "s040", "s004", "s220", "s202", "s022", "s211", "s121", "s112", "s310", "s301", "s130",
         "s103", "s013", "s031"},
        3}},
      {"12/m1", {{"s400", "s040", "s004", "s220", "s202", "s022", "s121", "s301", "s103"}, 2}},
      {"112/m", {{"s400", "s040", "s004", "s220", "s202", "s022", "s112", "s310", "s130"}, 2}},
      {"mmm", {{"s400", "s040", "s004", "s220", "s202", "s022"}, 1}},
      {"4/m", {tetragonal, 1}},
      {"4/mmm", {tetragonal, 1}},
      {"-3R", {rhombohedral, 1}},
      {"-3mR", {rhombohedral, 1}},
      {"-3", {hexagonal, 1}},
      {"-3m1", {hexagonal, 1}},
      {"-31m", {hexagonal, 1}},
      {"6/m", {hexagonal, 1}},
      {"6/mmm", {hexagonal, 1}},
      {"m-3", {cubic, 1}},
      {"m-3m", {cubic, 1}},
  };
  const auto it = names.find(laue);
  return it == names.end() ? nullptr : &it->second;
}

bool has(std::string_view line, std::string_view marker) {
  return line.find(marker) != std::string_view::npos;
}

// Walks the lines once and reacts to marker texts. A heading sets the current phase, pattern or
// site count, and later value lines are stored under whatever is current, so the order of the file
// decides where a value goes. Helpers throw Misfit when a line does not fit, and parse_text
// catches it. An object is good for one run, because run() moves the results out.
class SumParser {
 public:
  // Keeps references to both arguments, so they must outlive the parser. read_ids() may throw
  // here, before there is a parser to ask for a line.
  SumParser(const std::vector<std::string>& lines, const PcrIO& pcr)
      : lines_(lines), pcr_(pcr), ids_(pcr.read_ids()) {}

  SumResults run() {
    // Lines already read as data under a marker are scanned again in their own turn, because the
    // helpers look ahead without moving `i`.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      at_ = i;
      scan(i);
    }
    return std::move(out_);
  }
  /// Index of the line last looked at.
  std::size_t at() const { return at_; }

 private:
  std::string_view line(std::size_t i) {
    if (i >= lines_.size()) {
      at_ = lines_.size() - (lines_.empty() ? 0 : 1);
      throw Misfit{"the file ends before the lines that the marker above announces"};
    }
    at_ = i;
    return lines_[i];
  }
  // The minimum count is what lets callers index the result without their own checks.
  Tokens tokens(std::size_t i, std::size_t at_least) {
    Tokens t = split(line(i));
    if (t.size() < at_least)
      throw Misfit{"expected at least " + std::to_string(at_least) + " fields, found " +
                   std::to_string(t.size())};
    return t;
  }
  // For lines where a label of any length stands before the value and its uncertainty, as counting
  // from the end skips the label.
  std::pair<double, double> last_two(std::size_t i) {
    const Tokens t = tokens(i, 2);
    return {number(t[t.size() - 2]), number(t.back())};
  }
  std::pair<double, double> first_two(std::size_t i) {
    const Tokens t = tokens(i, 2);
    return {number(t[0]), number(t[1])};
  }
  /// 1-based token k as an integer.
  int integer_token(std::size_t i, std::size_t k) {
    const Tokens t = tokens(i, k);
    const double v = number(t[k - 1]);
    // "3.0" passes as 3, while 2.5 is refused. The limit of 1e9 keeps the cast within the range of
    // int.
    if (v != std::trunc(v) || std::fabs(v) > 1e9)
      throw Misfit{"field " + std::to_string(k) + ": expected a whole number, found " +
                   quoted_token(t[k - 1])};
    return static_cast<int>(v);
  }
  int last_token_integer(std::size_t i) {
    // At least field 1 is asked for, so a blank line gives a Misfit and not an index below zero.
    return integer_token(i, std::max<std::size_t>(1, split(line(i)).size()));
  }

  // pattern_ counts from 0, so the first pattern of the file is stored under "Pattern 0".
  // pattern_of reads the same text back, so the two must change together.
  std::string pattern_group() const {
    if (!pattern_) throw Misfit{"a pattern value comes before any \"PROFILE PARAMETERS FOR PATTERN\" line"};
    return "Pattern " + std::to_string(*pattern_);
  }
  const std::string& phase() const {
    if (!phase_) throw Misfit{"a phase value comes before any \"Phase No.\" line"};
    return *phase_;
  }
  const std::string& phase_of_number(int n) const {
    // Phase numbers count from 1: with three identifiers, 3 selects ids_[2] and both 0 and 4 are
    // refused.
    if (n < 1 || n > static_cast<int>(ids_.size()))
      throw Misfit{"phase number " + std::to_string(n) + " is not one of the control file's " +
                   std::to_string(ids_.size()) + " phases"};
    return ids_[static_cast<std::size_t>(n - 1)];
  }
  void put_phase(const std::string& name, std::pair<double, double> v) {
    // The key parts are pattern group, name and phase, the layout by_phase looks for. A later
    // value with the same key replaces the earlier one, so the last one in the file counts.
    out_[{pattern_group(), name, phase()}] = v;
  }
  // Two key parts mark a value that belongs to a pattern and to no phase; by_pattern selects on
  // that length.
  void put_global(const std::string& name, std::pair<double, double> v) { out_[{pattern_group(), name}] = v; }

  const std::string& laue() {
    // The pattern is passed on only when the control file is marked multi-pattern; otherwise the
    // index is empty and -1 takes its place in the cache key. Map entries do not move, so the
    // returned reference stays valid when others are added.
    PattIndex patt = pcr_.multipattern.value_or(false) ? PattIndex(pattern_) : PattIndex();
    const auto key = std::make_pair(phase(), patt.value_or(-1));
    auto it = laue_.find(key);
    if (it == laue_.end()) it = laue_.emplace(key, pcr_.get_laue(phase(), patt)).first;
    return it->second;
  }

  // Reads one line per atom from `at` on, as many as the current phase has according to sites_.
  // Each line is a label followed by x, y, z, B and occupation, each with its uncertainty in
  // parentheses.
  void sites(std::size_t at) {
    const std::string& ph = phase();
    static const char* names[] = {"pos_x", "pos_y", "pos_z", "b_iso", "occupations"};
    for (int s = 0; s < sites_; ++s) {
      const std::string_view text = line(at + static_cast<std::size_t>(s));
      // Words of the line, each with the parenthesised group written right after it.
      std::vector<std::string_view> words;
      // Runs parallel to `words`: groups[n] belongs to words[n] and is empty when no parentheses
      // followed it.
      std::vector<std::optional<std::string>> groups;
      std::size_t i = 0;
      while (i < text.size()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
          ++i;
        } else if (c == '(') {
          const std::size_t close = text.find(')', i);
          // Refuses a group that is not closed, has no word before it, or is the second one for
          // the same word, as in "0.5(1)(2)".
          if (close == std::string_view::npos || words.empty() || groups.back()) throw Misfit{};
          std::string group;
          // Blanks inside the parentheses are padding: "( 12)" gives "12".
          for (char g : text.substr(i + 1, close - i - 1))
            if (!std::isspace(static_cast<unsigned char>(g))) group += g;
          groups.back() = group;
          i = close + 1;
        } else {
          // A word also ends at '(', so "0.25(3)" and "0.25 (3)" both give the word "0.25" with
          // the group "3".
          const std::size_t start = i;
          while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '(') ++i;
          words.push_back(text.substr(start, i - start));
          groups.emplace_back();
        }
      }
      // The label and five values are needed; further words on the line are ignored.
      if (words.size() < 6) throw Misfit{};
      const std::string label(words[0]);
      for (std::size_t k = 0; k < 5; ++k) {
        const std::optional<std::string>& group = groups[k + 1];
        if (!group) throw Misfit{};
        const double value = number(words[k + 1]);
        const double digits = number(*group);
        // The uncertainty counts units of the last decimal place, so it has to be whole.
        if (digits != std::trunc(digits)) throw Misfit{};
        // "0.12345(12)" gives 0.12345 with uncertainty 12 * 10^-5 = 0.00012. The key has four
        // parts, so by_phase and by_pattern pass over it.
        out_[{"Sites", names[k], ph, label}] = {value, digits * std::pow(10.0, -decimals(words[k + 1]))};
      }
    }
  }

  void size_harmonics(std::size_t at) {
    const std::vector<std::string>* names = size_names(laue());
    if (!names) throw Misfit{};
    std::vector<double> numbers;
    // The coefficients stand two to four lines below the marker. They are read as one run of
    // numbers, so a pair may be split over two lines, but each token there must be a number.
    for (std::size_t k = 2; k <= 4; ++k)
      for (std::string_view t : split(line(at + k))) numbers.push_back(number(t));
    // Each name needs a value and an uncertainty: "mmm" has 6 names and needs 12 numbers. Surplus
    // numbers are ignored.
    if (numbers.size() < 2 * names->size()) throw Misfit{};
    for (std::size_t n = 0; n < names->size(); ++n)
      put_phase((*names)[n], {numbers[2 * n], numbers[2 * n + 1]});
  }

  void strain(std::size_t at) {
    const StrainNames* names = strain_names(laue());
    if (!names) throw Misfit{};
    std::vector<std::pair<double, double>> pairs;
    for (int r = 1; r <= names->rows; ++r) {
      // Value lines come every third line, with the uncertainties directly below: at + 3 and at +
      // 4 for the first row, at + 6 and at + 7 for the second.
      const Tokens values = split(line(at + 3 * static_cast<std::size_t>(r)));
      const Tokens sigmas = split(line(at + 3 * static_cast<std::size_t>(r) + 1));
      // Values and uncertainties are paired by column, so both lines must have the same number of
      // fields.
      if (values.size() != sigmas.size()) throw Misfit{};
      for (std::size_t k = 0; k < values.size(); ++k)
        pairs.emplace_back(number(values[k]), number(sigmas[k]));
    }
    if (pairs.size() < names->names.size()) throw Misfit{};
    for (std::size_t n = 0; n < names->names.size(); ++n) put_phase(names->names[n], pairs[n]);
  }

  // Expects a line such as "=> Bragg R-factor: 3.21 Vol: 120.45( 0.01) Fract(%): 97.5( 0.6)".
  // Without its labels and groups it leaves 3.21, 120.45 and 97.5, while the groups give 0.01 and
  // 0.6.
  void bragg(std::size_t at) {
    std::string text(line(at));
    // The labels have to go before parentheses are read, because "(%)" in the last one would count
    // as a group that is not a number.
    for (const std::string_view label : {"=> Bragg R-factor:", "Vol:", "Fract(%):"}) {
      // Labels cut out in one pass (removing one at a time would be quadratic on a long line).
      std::string kept;
      std::size_t from = 0;
      for (std::size_t p; (p = text.find(label, from)) != std::string::npos; from = p + label.size())
        kept.append(text, from, p - from);
      kept.append(text, from);
      text = std::move(kept);
    }
    std::vector<double> groups;
    std::string rest;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '(') {
        rest += text[i];
        continue;
      }
      const std::size_t close = text.find(')', i);
      if (close == std::string::npos) throw Misfit{};
      const Tokens inside = split(std::string_view(text).substr(i + 1, close - i - 1));
      if (inside.size() != 1) throw Misfit{};
      groups.push_back(number(inside[0]));
      // The blank keeps the words on both sides of a removed group apart.
      rest += ' ';
      i = close;
    }
    const Tokens t = split(rest);
    if (t.size() < 3 || groups.size() < 2) throw Misfit{};
    // The R-factor has no group of its own, so its uncertainty is stored as 0 and the first group
    // belongs to the volume.
    put_phase("R-factor", {number(t[0]), 0.0});
    put_phase("cell_vol", {number(t[1]), groups[0]});
    put_phase("weight_fractions", {number(t[2]), groups[1]});
  }

  // The tests are separate ifs, not a chain, so one line can match several markers. Headings that
  // set the phase or pattern must be met before the values that depend on them; otherwise phase()
  // or pattern_group() throws.
  void scan(std::size_t i) {
    const std::string_view l = lines_[i];
    if (has(l, "Phase No.")) {
      // The number is the fourth field, as in "=> Phase No. 1".
      phase_ = phase_of_number(integer_token(i, 4));
      const PcrValue nat = pcr_.get_flags_phase(*phase_, "nat");
      // sites_ drives the number of atom lines read, so a value that is not an integer or is
      // negative stops the parse here.
      if (!nat.is_int() || nat.as_int() < 0) throw Misfit{};
      sites_ = static_cast<int>(nat.as_int());
    }
    // The first atom line stands three lines below the heading.
    if (has(l, "ATOM PARAMETERS")) sites(i + 3);
    // The file counts patterns from 1 and pattern_ from 0: a line ending in 2 sets 1.
    if (has(l, "PROFILE PARAMETERS FOR PATTERN")) pattern_ = last_token_integer(i) - 1;
    if (has(l, "Cell parameters")) {
      static const char* names[] = {"cell_a", "cell_b", "cell_c", "cell_alpha", "cell_beta", "cell_gamma"};
      for (std::size_t k = 0; k < 6; ++k) put_phase(names[k], first_two(i + 1 + k));
    }
    // The marker search is case-sensitive, so both spellings are tested.
    if (has(l, "overall scale factor") || has(l, "Overall scale factor"))
      put_phase("scale_factors", last_two(i));
    if (has(l, "Overall temperature  factor") || has(l, "Overall tem. factor"))
      put_phase("boverall", last_two(i));
    if (has(l, "Halfwidth parameters")) {
      put_phase("u_strain", last_two(i));
      put_phase("v", last_two(i + 1));
    }
    if (has(l, "Asymmetry parameters")) {
      static const char* names[] = {"asym1", "asym2", "asym3", "asym4"};
      // The first value stands on the marker line itself, hence i + k and not i + 1 + k.
      for (std::size_t k = 0; k < 4; ++k) put_phase(names[k], last_two(i + k));
    }
    if (has(l, "X and y parameters")) {
      put_phase("x_strain", last_two(i));
      put_phase("y_size", last_two(i + 1));
    }
    if (has(l, "Size parameters (G,L)")) put_phase("g_size", last_two(i));
    if (has(l, "Phase-dependent shift parameters")) {
      static const char* names[] = {"phzero", "phsycos", "phsysin"};
      for (std::size_t k = 0; k < 3; ++k) {
        // The first field is a label and is skipped; the value and its uncertainty are fields 2
        // and 3.
        const Tokens t = tokens(i + 1 + k, 3);
        put_phase(names[k], {number(t[1]), number(t[2])});
      }
    }
    if (has(l, "Spherical Harmonics coeff.(size)")) size_harmonics(i);
    if (has(l, "Generalized S_HKL strain parameters")) strain(i);
    if (has(l, "Lorentzian-Anisotropic-Strain Mixing Parameter")) put_phase("lorentzstr", first_two(i + 1));
    if (has(l, "T.O.F. Gaussian variances Sig-2, Sig-1, Sig-0")) {
      put_phase("sigma-2", first_two(i + 1));
      put_phase("sigma-1", first_two(i + 2));
      put_phase("sigma-0", first_two(i + 3));
    }
    if (has(l, "T.O.F. Gaussian variance Sig-Q")) put_phase("sigma-q", last_two(i));
    if (has(l, "T.O.F. Isotropic Gaussian Strain parameter (G-strain)"))
      put_phase("iso-gstrain", last_two(i));
    if (has(l, "T.O.F. Isotropic Gaussian Size   parameter (G-size)")) put_phase("iso-gsize", last_two(i));
    if (has(l, "T.O.F. Lorentzian FWHM Gam-2, Gam-1, Gam-0")) {
      put_phase("gamma-2", first_two(i + 1));
      put_phase("gamma-1", first_two(i + 2));
      put_phase("gamma-0", first_two(i + 3));
    }
    if (has(l, "T.O.F. Lorentzian strain and size parameters (LStr,LSiz)")) {
      put_phase("iso-lorstrain", first_two(i + 1));
      put_phase("iso-lorsize", first_two(i + 2));
    }
    if (has(l, "T.O.F. Peak shape parameter alpha0,beta0,beta1,alphaQ,betaQ")) {
      std::vector<double> numbers;
      // Four lines of three numbers form one run of six value and uncertainty pairs. The pairs
      // cross line ends: beta0 takes its value from the third field of the first line and its
      // uncertainty from the first field of the second.
      for (std::size_t k = 1; k <= 4; ++k) {
        const Tokens t = tokens(i + k, 3);
        for (std::size_t j = 0; j < 3; ++j) numbers.push_back(number(t[j]));
      }
      static const char* names[] = {"alpha0", "beta0", "alpha1", "beta1", "alphaq", "betaq"};
      for (std::size_t n = 0; n < 6; ++n) put_phase(names[n], {numbers[2 * n], numbers[2 * n + 1]});
    }
    if (has(l, "GLOBAL PARAMETERS FOR PATTERN")) pattern_ = last_token_integer(i) - 1;
    static const std::pair<const char*, const char*> globals[] = {{"Zero-point", "zero"},
                                                                  {"Cos( theta)-shift parameter", "sycos"},
                                                                  {"Sin(2theta)-shift parameter", "sysin"},
                                                                  {"T.O.F.- dtt1", "ddt1"},
                                                                  {"T.O.F.- dtt2", "ddt2"},
                                                                  {"T.O.F.- dtt_1OverD", "ddt1d"}};
    // Unlike the phase values, these need only a current pattern, and the number pair always ends
    // the marker line.
    for (const auto& [marker, name] : globals)
      if (has(l, marker)) put_global(name, last_two(i));
    if (has(l, "RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS FOR PATTERN"))
      pattern_ = last_token_integer(i) - 1;
    if (has(l, "Conventional Rietveld R-factors for Pattern")) {
      // Labels and values alternate, so the values are fields 3, 5, 7 and 9. They carry no
      // uncertainty, and 0 is stored for it.
      const Tokens t = tokens(i + 1, 9);
      put_global("Rp", {number(t[2]), 0.0});
      put_global("Rwp", {number(t[4]), 0.0});
      put_global("Rexp", {number(t[6]), 0.0});
      put_global("Chi2", {number(t[8]), 0.0});
    }
    if (has(l, "BRAGG R-Factors and weight fractions for Pattern #")) pattern_ = last_token_integer(i) - 1;
    if (has(l, "=> Phase:")) {
      // The phase must be switched before bragg() stores its values. Here the number is the third
      // field, as in "=> Phase: 1". The site count is left alone, since bragg() does not use it.
      phase_ = phase_of_number(integer_token(i, 3));
      bragg(i + 1);
    }
  }

  const std::vector<std::string>& lines_;
  const PcrIO& pcr_;
  std::vector<std::string> ids_;
  std::optional<std::string> phase_;
  int sites_ = 0;
  std::size_t at_ = 0;
  std::optional<int> pattern_;
  // Laue texts already asked for, by phase and pattern index, with -1 for no pattern.
  std::map<std::pair<std::string, int>, std::string> laue_;
  SumResults out_;
};

// Blank lines stay in the list, because the parser finds data by its distance from a marker and
// reports positions as line numbers. Trimming also removes the '\r' of CR LF files.
std::vector<std::string> stripped_lines(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.emplace_back(trim(l));
  return lines;
}

/// Pattern index of a "Pattern " group.
std::optional<int> pattern_of(const std::string& group) {
  static const std::string prefix = "Pattern ";
  if (group.rfind(prefix, 0) != 0) return std::nullopt;
  const std::optional<double> v = token_number(std::string_view(group).substr(prefix.size()));
  // The range test comes before the cast, since converting a double outside the range of int is
  // undefined.
  if (!v || !(*v >= -1e9 && *v <= 1e9)) return std::nullopt;
  return static_cast<int>(*v);
}

// An empty list matches nothing; it does not stand for all phases.
bool listed(const std::vector<std::string>& identifiers, const std::string& id) {
  return std::find(identifiers.begin(), identifiers.end(), id) != identifiers.end();
}

// Picks one quantity from the three-part keys and arranges it by pattern index and phase
// identifier. The uncertainty is dropped.
SumByPhase by_phase(const SumResults& all, const std::string& name,
                    const std::vector<std::string>& identifiers) {
  SumByPhase out;
  for (const auto& [key, value] : all) {
    if (key.size() != 3 || key[1] != name || !listed(identifiers, key[2])) continue;
    if (const std::optional<int> p = pattern_of(key[0])) out[*p][key[2]] = value.first;
  }
  return out;
}

// The counterpart of by_phase for two-part keys; a pattern without the value has no entry in the
// result.
std::map<int, double> by_pattern(const SumResults& all, const std::string& name) {
  std::map<int, double> out;
  for (const auto& [key, value] : all) {
    if (key.size() != 2 || key[1] != name) continue;
    if (const std::optional<int> p = pattern_of(key[0])) out[*p] = value.first;
  }
  return out;
}

}  // namespace

SumIO::SumIO(std::string path_, std::string jobid_) : path(std::move(path_)), jobid(std::move(jobid_)) {
  if (jobid.empty()) {
    std::filesystem::path p(path);
    // A path with a trailing separator has an empty last part: "runs/job1/" becomes "runs/job1"
    // and gives the identifier "job1".
    if (!p.has_filename()) p = p.parent_path();
    jobid = p.filename().string();
  }
}

// Gives all results or none: values gathered before a misfit are discarded with the parser. `why`
// may be null and is written only on failure, so a text without known markers returns an empty map
// and leaves it as it was.
SumResults SumIO::parse_text(const std::string& text, const PcrIO& pcr, std::string* why) {
  std::istringstream in(text);
  const std::vector<std::string> lines = stripped_lines(in);
  std::optional<SumParser> parser;
  try {
    parser.emplace(lines, pcr);
    return parser->run();
  } catch (const Misfit& m) {
    if (why) *why = "line " + std::to_string(parser ? parser->at() + 1 : 1) + ": " + m.what;
  } catch (const std::exception& e) {  // the model cannot answer for a phase (no such flag, unknown group)
    if (why)
      *why = "line " + std::to_string(parser ? parser->at() + 1 : 1) +
             ": the control file cannot answer for it (" + e.what() + ")";
  }
  return {};
}

// File problems throw, while content that does not fit gives an empty map and a reason in `why`.
SumResults SumIO::parse_all_info(const PcrIO& pcr, std::string* why) const {
  const std::filesystem::path file = std::filesystem::path(path) / (jobid + ".sum");
  std::error_code ec;
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
    throw std::filesystem::filesystem_error("Cannot read summary file (not a regular file)", file,
                                            std::make_error_code(std::errc::invalid_argument));
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot open summary file", file,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::ostringstream text;
  text << in.rdbuf();
  return parse_text(text.str(), pcr, why);
}

std::map<int, std::map<std::string, std::map<std::string, double>>> SumIO::parse_cell_params(
    const PcrIO& pcr, const std::vector<std::string>& identifiers) const {
  static const char* names[] = {"cell_a", "cell_b", "cell_c", "cell_alpha", "cell_beta", "cell_gamma"};
  std::map<int, std::map<std::string, std::map<std::string, double>>> out;
  // The file is read once and then filtered for each of the six names. No `why` is passed, so a
  // summary that does not fit shows up here as an empty map.
  const SumResults all = parse_all_info(pcr);
  for (const char* name : names)
    for (const auto& [patt, phases] : by_phase(all, name, identifiers))
      for (const auto& [id, value] : phases) out[patt][id][name] = value;
  return out;
}

// This and the readers below parse the whole file again on each call; to get several quantities,
// call parse_all_info once.
std::map<int, double> SumIO::parse_rwp(const PcrIO& pcr) const {
  return by_pattern(parse_all_info(pcr), "Rwp");
}

std::map<int, double> SumIO::parse_chi2(const PcrIO& pcr) const {
  return by_pattern(parse_all_info(pcr), "Chi2");
}

// Returns the numbers that bragg() stored from the "Fract(%):" field, in percent as the file gives
// them.
SumByPhase SumIO::parse_volume_fractions(const PcrIO& pcr,
                                         const std::vector<std::string>& identifiers) const {
  return by_phase(parse_all_info(pcr), "weight_fractions", identifiers);
}

SumByPhase SumIO::parse_r_bragg(const PcrIO& pcr, const std::vector<std::string>& identifiers) const {
  return by_phase(parse_all_info(pcr), "R-factor", identifiers);
}

}  // namespace qx
