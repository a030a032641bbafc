/*
 * Derives a Laue class from a space group and finds the size and strain models of that class. One
 * constant table, built on first use, feeds both the class list and the lookup, so the two agree.
 * The lookup compares names exactly, so strings built by laue_class_from_symbol must keep the
 * table's spelling.
 */
#include "qxfunctions/controlfile/microstructure_models.h"

#include <algorithm>
#include <sstream>

namespace qx {

namespace {

// Row order is the listing order. "12/m1" reads as size model 15 with lines of 6 and 3
// coefficients, then strain model 2 with lines of 5 and 4.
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

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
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

std::string laue_class_from_symbol(const std::string& symbol, const std::string& r0, const std::string& r1,
                                   const std::string& r2) {
  const std::string laue = trim(r0);
  // Both texts must say Trigonal; a trigonal group with another metric keeps its plain symbol.
  if (r1.find("Trigonal") != std::string::npos && r2.find("Trigonal") != std::string::npos)
    return laue.find('m') != std::string::npos ? "-3mR" : "-3R";
  if (r1.find("Monoclinic") != std::string::npos) {
    std::istringstream in(symbol);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    const auto word = [&](std::size_t n) { return n <= words.size() ? words[n - 1] : std::string(); };
    // Word 1 is the lattice letter. With "2/m", "P 1 2/m 1" gives "12/m1" here, while "P 1 1 2/m"
    // fails this test and gives "112/m" below.
    if (!words.empty() && words.back() == "1" && word(2) == "1") return "1" + laue + "1";
    if (word(2) == "1" && word(3) == "1") return "11" + laue;
    return "1" + laue + "1";
  }
  return laue;
}

}  // namespace qx
