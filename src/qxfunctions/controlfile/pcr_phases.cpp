// PcrIO phase and site operations: lookup, add and remove with their counters.
#include <algorithm>

#include "dravon/crystal.h"

#include "qxfunctions/controlfile/pcr.h"

namespace qx {

namespace {

// Matches "atom" anywhere in the key, a looser test than the prefix-and-digits rule used for
// renumbering.
bool is_site_key(const std::string& key) { return key.find("atom") != std::string::npos; }

}  // namespace

bool PcrIO::check_phase_exists(const std::string& identifier) const {
  std::vector<std::string> ids = read_ids();
  return std::find(ids.begin(), ids.end(), identifier) != ids.end();
}

// Keys count from 0, so the current nph is the next free number: with two phases the record
// becomes "phase2" and nph becomes 3.
void PcrIO::add_phase(const PhaseRecord& record) {
  PcrValue nph = get_flags_global("nph");
  if (!nph.is_int()) throw PcrError("Nph is not an integer");
  custom_pcr.set("phase" + std::to_string(nph.as_int()), record);
  edit_flags_global("nph", nph.as_int() + 1);
}

void PcrIO::remove_phase(const std::string& identifier) {
  // The key and nph are read before the erase, because phase_key walks "phase0" up to nph-1 and
  // would throw once one is gone. Renumbering then closes the gap: removing "phase1" of three
  // turns "phase2" into "phase1", and nph becomes 2.
  std::string key = phase_key(identifier);
  long long nph = get_flags_global("nph").as_int();
  custom_pcr.erase(key);
  reformat_phase_keys();
  edit_flags_global("nph", nph - 1);
}

std::string PcrIO::read_hm_symbol(const std::string& identifier) const {
  return get_phase(identifier).get<std::string>("spacegroup");
}

double PcrIO::get_phase_volume(const std::string& identifier, PattIndex patt) const {
  // Fetches one cell parameter from the phase's profile section for the given pattern; a value
  // that is not a number throws, so no volume is computed from an incomplete cell.
  auto cell_value = [&](const char* tag) {
    PcrValue v = get_profile_phase(identifier, tag, patt);
    if (!v.is_number()) throw PcrError(std::string("Cell parameter ") + tag + " is missing");
    return v.number();
  };
  dravon::Cell cell{cell_value("a"),     cell_value("b"),    cell_value("c"),
                    cell_value("alpha"), cell_value("beta"), cell_value("gamma")};
  return dravon::get_crystal_volume(cell).volume;
}

int PcrIO::count_site_phase(const std::string& identifier) const {
  int n = 0;
  for (const auto& kv : get_phase(identifier)) n += is_site_key(kv.first);
  return n;
}

// Sites are fetched by number, so labels follow "atom0", "atom1" and so on, whatever their place
// in the map. The keys must run without gaps up to the count minus one.
std::vector<std::string> PcrIO::read_site_labels(const std::string& identifier) const {
  const PhaseRecord& phase = get_phase(identifier);
  std::vector<std::string> labels;
  int n = count_site_phase(identifier);
  for (int k = 0; k < n; ++k)
    labels.push_back(token_at(phase.get<SiteRecord>("atom" + std::to_string(k)).params, 1));
  return labels;
}

std::vector<std::string> PcrIO::read_site_elements(const std::string& identifier) const {
  std::vector<std::string> elements;
  PcrValue nat = get_flags_phase(identifier, "nat");
  if (nat.is_int() && nat.as_int() == 0) return elements;
  // Each element type, the second parameter token, is listed once in order of first appearance; a
  // site with fewer than two tokens throws.
  for (const auto& [key, value] : get_phase(identifier)) {
    const auto* site = std::get_if<SiteRecord>(&value);
    if (!site) continue;
    const std::string& type = token_at(site->params, 2);
    if (std::find(elements.begin(), elements.end(), type) == elements.end()) elements.push_back(type);
  }
  return elements;
}

void PcrIO::add_site_phase(const std::string& identifier, const std::string& label) {
  int n = count_site_phase(identifier);
  SiteRecord site;
  // The second token from the end is "2", the value on which read_sites expects the two anisotropy
  // lines, so both anisotropy and codeaniso are filled below.
  site.params = {label, "X", "0.00000", "0.00000", "0.00000", "0.00000", "0.00000", "0", "0", "2", "0"};
  site.code = TokenList(5, "0.00");
  site.anisotropy = split_ws("0.01116  0.00087  0.00501  0.00000  0.00000   0.00040");
  site.codeaniso = TokenList(6, "0.00");
  get_phase(identifier).set("atom" + std::to_string(n), std::move(site));
  // nat is set from the counted sites plus one, not raised from its old value, so it agrees with
  // the keys present.
  edit_flags_phase(identifier, "nat", n + 1);
}

void PcrIO::remove_site_phase(const std::string& identifier, const std::string& label) {
  int n = count_site_phase(identifier);
  PhaseRecord& phase = get_phase(identifier);
  for (const auto& [key, value] : phase) {
    const auto* site = std::get_if<SiteRecord>(&value);
    if (site && !site->params.empty() && site->params[0] == label) {
      // The key is copied so that erase does not hold a view into the element it removes.
      // Returning straight after matters too, since the erase invalidates the loop's iterators.
      phase.erase(std::string(key));
      edit_flags_phase(identifier, "nat", n - 1);
      return;
    }
  }
  throw PcrError("Site " + label + " not found in phase " + identifier);
}

void PcrIO::remove_sites(const std::string& identifier) {
  PhaseRecord& phase = get_phase(identifier);
  // keys() returns a copy, which lets the loop erase from the phase while walking the names.
  for (const std::string& key : phase.keys())
    if (is_site_key(key)) phase.erase(key);
  edit_flags_phase(identifier, "nat", 0);
}

}  // namespace qx
