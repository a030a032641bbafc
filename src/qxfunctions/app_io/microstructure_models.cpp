/*
 * Holds the fixed tables that link a Laue class to its size and strain models and each model to
 * its coefficient names, with the lookups over them. A class gives model numbers, a model number
 * gives lines of names, and a name leads back to its line and position. The tables are
 * function-local statics built on first use and not changed afterwards, so references to them stay
 * valid while the program runs.
 */
#include "qxfunctions/app_io/microstructure_models.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace qx {

namespace {

using Names = std::vector<std::vector<std::string>>;

// Each row is class, size model, coefficients per size line, strain model, coefficients per strain
// line. The counts must agree with the name lists below: "12/m1" has {6, 3} for size model 15,
// whose lists hold six and three names. Row order is also the order laue_classes() returns.
const std::vector<LaueMicrostructure>& model_table() {
  static const std::vector<LaueMicrostructure> table = {
      {"-1", 22, {6}, 1, {5, 5, 5}}, {"12/m1", 15, {6, 3}, 2, {5, 4}}, {"112/m", 15, {6, 3}, -2, {5, 4}},
      {"mmm", 18, {6}, 3, {6}},      {"4/m", 21, {6, 2}, 4, {4}},      {"4/mmm", 21, {6, 2}, 5, {4}},
      {"-3R", 0, {}, 6, {4}},        {"-3mR", 0, {}, 7, {4}},          {"-3", 20, {5}, 8, {3}},
      {"-3m1", 16, {6, 1}, 9, {3}},  {"-31m", 16, {6, 1}, 10, {3}},    {"6/m", 19, {6}, 11, {3}},
      {"6/mmm", 19, {6}, 12, {3}},   {"m-3", 17, {5}, 13, {2}},        {"m-3m", 17, {5}, 14, {2}},
  };
  return table;
}

// The outer list is the line and the inner one the position in it. find_coefficient returns these
// indices, so reordering names changes where a coefficient is found.
const std::map<int, Names>& size_names() {
  static const std::map<int, Names> names = {
      {15, {{"y00", "y22+", "y22-", "y20", "y44+", "y44-"}, {"y42+", "y42-", "y40"}}},
      {16, {{"y00", "y20", "y40", "y43-", "y60", "y63-"}, {"y66+"}}},
      {17, {{"k00", "k41", "k61", "k62", "k81"}}},
      {18, {{"y00", "y20", "y22+", "y40", "y42+", "y44+"}}},
      {19, {{"y00", "y20", "y40", "y60", "y66+", "y66-"}}},
      {20, {{"y00", "y20", "y40", "y43-", "y43+"}}},
      {21, {{"y00", "y20", "y40", "y44+", "y44-", "y60"}, {"y64+", "y64-"}}},
      {22, {{"y00", "y20", "y21+", "y21-", "y22+", "y22-"}}},
  };
  return names;
}

const std::map<int, Names>& strain_names() {
  static const std::map<int, Names> names = [] {
    const std::vector<std::string> tetragonal = {"s400", "s004", "s220", "s202"};
    const std::vector<std::string> rhombohedral = {"s400", "s004", "s112", "s211"};
    const std::vector<std::string> trigonal = {"s400", "s004", "s112"};
    std::map<int, Names> m = {
        {1,
         {{"s400", "s040", "s004", "s220", "s202"},
          {"s022", "s211", "s121", "s112", "s310"},
          {"s301", "s130", "s103", "s013", "s031"}}},
        {2, {{"s400", "s040", "s004", "s220", "s202"}, {"s022", "s121", "s301", "s103"}}},
        {-2, {{"s400", "s040", "s004", "s220", "s202"}, {"s022", "s112", "s310", "s130"}}},
        {3, {{"s400", "s040", "s004", "s220", "s202", "s022"}}},
        {4, {tetragonal}},
        {5, {tetragonal}},
        {6, {rhombohedral}},
        {7, {rhombohedral}},
        {13, {{"s400", "s220"}}},
        {14, {{"s400", "s220"}}},
    };
    for (int model = 8; model <= 12; ++model) m[model] = {trigonal};
    return m;
  }();
  return names;
}

// An unknown model yields a shared empty list, so the line counts become 0 without a special case.
const Names& lookup(const std::map<int, Names>& table, int model) {
  static const Names none;
  const auto it = table.find(model);
  return it == table.end() ? none : it->second;
}

bool names_contain(const std::map<int, Names>& table, const std::string& tag) {
  std::string base = tag;
  // The length test leaves a bare "code" as it is, while "y22+code" is reduced to "y22+".
  if (base.size() > 4 && base.ends_with("code")) base.resize(base.size() - 4);
  for (const auto& [model, lines] : table)
    for (const auto& line : lines)
      if (std::find(line.begin(), line.end(), base) != line.end()) return true;
  return false;
}

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  // Text of blanks only must return here, since substr would throw for a start of npos.
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

const std::vector<std::string>& laue_classes() {
  static const std::vector<std::string> classes = [] {
    std::vector<std::string> c;
    for (const auto& row : model_table()) c.push_back(row.laue);
    return c;
  }();
  return classes;
}

std::optional<LaueMicrostructure> microstructure_for_laue(const std::string& laue) {
  for (const auto& row : model_table())
    if (row.laue == laue) return row;
  return std::nullopt;
}

const std::vector<std::vector<std::string>>& size_coefficient_names(int size_model) {
  return lookup(size_names(), size_model);
}

const std::vector<std::vector<std::string>>& strain_coefficient_names(int strain_model) {
  return lookup(strain_names(), strain_model);
}

int size_line_count(int size_model) { return static_cast<int>(size_coefficient_names(size_model).size()); }

int strain_line_count(int strain_model) {
  return static_cast<int>(strain_coefficient_names(strain_model).size());
}

bool is_size_anisotropy_tag(const std::string& tag) { return names_contain(size_names(), tag); }

bool is_strain_anisotropy_tag(const std::string& tag) { return names_contain(strain_names(), tag); }

std::optional<CoefficientPlace> find_coefficient(const std::vector<std::vector<std::string>>& names,
                                                 const std::string& tag) {
  for (const bool code : {false, true}) {
    for (std::size_t line = 0; line < names.size(); ++line) {
      for (std::size_t token = 0; token < names[line].size(); ++token) {
        const std::string name = code ? names[line][token] + "code" : names[line][token];
        if (name == tag) return CoefficientPlace{static_cast<int>(line), static_cast<int>(token), code};
      }
    }
  }
  return std::nullopt;
}

std::string laue_class_from_symbol(const std::string& symbol, const std::string& r0, const std::string& r1,
                                   const std::string& r2) {
  const std::string laue = trim(r0);
  // Both texts must contain "Trigonal" for a rhombohedral result; a letter m in the Laue symbol
  // then picks "-3mR".
  if (r1.find("Trigonal") != std::string::npos && r2.find("Trigonal") != std::string::npos)
    return laue.find('m') != std::string::npos ? "-3mR" : "-3R";
  if (r1.find("Monoclinic") != std::string::npos) {
    std::istringstream in(symbol);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    // Counts words from 1 and gives an empty string past the end, so short symbols need no length
    // checks.
    const auto word = [&](std::size_t n) { return n <= words.size() ? words[n - 1] : std::string(); };
    // With the Laue symbol "2/m", "P 1 2/m 1" gives "12/m1" and "P 1 1 2/m" gives "112/m". A short
    // symbol such as "P 2/m" matches neither test and falls through to "12/m1".
    if (!words.empty() && words.back() == "1" && word(2) == "1") return "1" + laue + "1";
    if (word(2) == "1" && word(3) == "1") return "11" + laue;
    return "1" + laue + "1";
  }
  return laue;
}

}  // namespace qx
