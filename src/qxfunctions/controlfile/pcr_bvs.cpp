// PcrIO bond-valence ion lines: oxidation states from the atom information table and site ion numbers.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/resources.h"

namespace qx {

namespace {

// A missing file or a JSON error gives an empty table instead of an exception; the failure shows
// later, when get_init_oxistate finds no entry for an element. An element without the oxidation
// list is kept with an empty vector.
std::map<std::string, std::vector<int>> load_atom_info() {
  std::map<std::string, std::vector<int>> table;
  std::ifstream in(resources_dir() / "atom_info.json", std::ios::binary);
  if (!in) return table;
  try {
    const nlohmann::json j = nlohmann::json::parse(in);
    for (const auto& [element, record] : j.items()) {
      std::vector<int> states;
      if (auto list = record.find("Common oxidation states"); list != record.end())
        for (const auto& s : *list) states.push_back(s.get<int>());
      table[element] = std::move(states);
    }
  } catch (const nlohmann::json::exception&) {
    // Drops the elements read before the error, so the table is either complete or empty.
    table.clear();
  }
  return table;
}

BvsIons& ions_of(PhaseRecord& phase) { return phase.get<BvsIons>("bvs_ions"); }

/// Sets the third token of the "bvs" line (the ion switch). A line written with an empty
/// third token reads back with two tokens; the switch is then appended rather than put
/// over the angle value.
void set_bvs_switch(PhaseRecord& phase, const std::string& text) {
  TokenList& bvs = phase.get<TokenList>("bvs");
  // Growing to three tokens first makes back() the switch: {"3.000", "3.000"} becomes {"3.000",
  // "3.000", "BVS"}.
  if (bvs.size() < 3) bvs.resize(3);
  bvs.back() = text;
}

}  // namespace

const std::map<std::string, std::vector<int>>& PcrIO::atom_info() {
  // Loaded on the first call and kept for the life of the process, so a later change of the file
  // is not seen.
  static const std::map<std::string, std::vector<int>> table = load_atom_info();
  return table;
}

std::string PcrIO::format_element_strings(const std::string& element) {
  std::string out = element;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // toupper and tolower are undefined for negative char values, hence the detour through
    // unsigned char. "FE" and "fe" both become "Fe", the spelling used for table lookups and
    // comparisons.
    unsigned char c = static_cast<unsigned char>(out[k]);
    out[k] = static_cast<char>(k == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

// Takes the first listed state of each element and sorts by its sign. A first state of 3 turns
// "FE" into cation "FE+3"; -2 turns "O" into anion "O-2", where to_string supplies the minus. Zero
// falls on the cation side. No site elements gives nullopt, and an element with no known state
// throws.
std::optional<std::pair<std::vector<std::string>, std::vector<std::string>>> PcrIO::get_init_oxistate(
    const std::string& identifier) const {
  std::vector<std::string> elements = read_site_elements(identifier);
  if (elements.empty()) return std::nullopt;
  std::vector<std::string> cations, anions;
  for (const std::string& element : elements) {
    auto it = atom_info().find(format_element_strings(element));
    if (it == atom_info().end() || it->second.empty())
      throw PcrError("Element " + element + " is missing from the atom information table");
    int s = it->second.front();
    if (s < 0)
      anions.push_back(element + std::to_string(s));
    else
      cations.push_back(element + "+" + std::to_string(s));
  }
  return std::make_pair(cations, anions);
}

void PcrIO::add_bvs_ions(const std::string& identifier) {
  auto ions = get_init_oxistate(identifier);  // may fail before anything changes
  PhaseRecord& phase = get_phase(identifier);
  set_bvs_switch(phase, "BVS");
  // With no site elements the switch is already set, but no ion section is created and the site
  // numbers stay as they are.
  if (!ions) return;
  BvsIons b;
  b.nions = {std::to_string(ions->first.size()), std::to_string(ions->second.size())};
  b.cations = join_ws(ions->first);
  b.anions = join_ws(ions->second);
  phase.set("bvs_ions", std::move(b));
  // Must follow the set above, because set_correct_spc reads the ion names from "bvs_ions".
  set_correct_spc(identifier);
}

// Undoes add_bvs_ions in all three places: the switch is blanked, the ion section goes, and the
// site numbers that pointed into it return to 0.
void PcrIO::remove_bvs_ions(const std::string& identifier) {
  PhaseRecord& phase = get_phase(identifier);
  set_bvs_switch(phase, "");
  phase.erase("bvs_ions");
  set_zero_spc(identifier);
}

// Recounts the ions from the text, so "Fe+3 Mn+4" stores "2" as the cation count. Site ion numbers
// are not touched here; set_correct_spc derives them anew.
void PcrIO::replace_bvs_cations(const std::string& identifier, const std::string& text) {
  BvsIons& b = ions_of(get_phase(identifier));
  b.cations = text;
  // Guarantees both counters exist before one is indexed, without shortening a longer list.
  b.nions.resize(std::max<std::size_t>(b.nions.size(), 2), "0");
  b.nions[0] = std::to_string(split_ws(text).size());
}

void PcrIO::replace_bvs_anions(const std::string& identifier, const std::string& text) {
  BvsIons& b = ions_of(get_phase(identifier));
  b.anions = text;
  b.nions.resize(std::max<std::size_t>(b.nions.size(), 2), "0");
  // Anions own the second counter, cations the first.
  b.nions[1] = std::to_string(split_ws(text).size());
}

void PcrIO::set_zero_spc(const std::string& identifier) {
  for (auto& [key, value] : get_phase(identifier))
    if (auto* site = std::get_if<SiteRecord>(&value)) token_at(site->params, 11) = "0";
}

// Gives each site the 1-based number of its ion in the joined list, or 0 when none matches. With
// cations "Fe+2 Fe+3" and anion "O-2", Fe has positions 1 and 2 and O has 3.
void PcrIO::set_correct_spc(const std::string& identifier) {
  PhaseRecord& phase = get_phase(identifier);
  const BvsIons& b = ions_of(phase);
  // Ion names without their charge suffix (Fe+3 -> Fe), cations first; compared by element
  // symbol regardless of letter case, as the site types are often written in capitals.
  std::vector<std::string> ions;
  // Cuts exactly two characters, the sign and one charge digit.
  for (const std::string& w : split_ws(b.cations))
    if (w.find('+') != std::string::npos) ions.push_back(format_element_strings(w.substr(0, w.size() - 2)));
  for (const std::string& w : split_ws(b.anions))
    if (w.find('-') != std::string::npos) ions.push_back(format_element_strings(w.substr(0, w.size() - 2)));

  std::map<std::string, std::size_t> seen;  // element -> sites of it met so far
  for (auto& [key, value] : phase) {
    auto* site = std::get_if<SiteRecord>(&value);
    if (!site) continue;
    std::string element = format_element_strings(token_at(site->params, 2));
    std::vector<int> positions;
    for (std::size_t k = 0; k < ions.size(); ++k)
      if (ions[k] == element) positions.push_back(static_cast<int>(k) + 1);
    // Sites of one element take its ions in turn, wrapping round: three Fe sites with positions 1
    // and 2 get 1, 2, 1. The result therefore depends on the order of sites in the phase.
    int spc = positions.empty() ? 0 : positions[seen[element]++ % positions.size()];
    token_at(site->params, 11) = std::to_string(spc);
  }
}

}  // namespace qx
