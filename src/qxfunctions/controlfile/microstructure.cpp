// PcrIO microstructure operations: Laue class of a phase, switching size and strain models on and off.
#include <string>

#include "dravon/crystal.h"
#include "qxfunctions/controlfile/microstructure_models.h"
#include "qxfunctions/controlfile/pcr.h"

namespace qx {

namespace {

constexpr int kSizeKeys = 2;
constexpr int kStrainKeys = 3;

TokenList zeros(int n) { return TokenList(static_cast<std::size_t>(n), "0.0"); }

// The model number is the last token of "profile1" (strain) or "profile2" (size) in both the
// constant-wavelength and the time-of-flight layout; the reader and the writer follow that token.
std::string& model_token(PcrIO& pcr, const std::string& identifier, const char* section, PattIndex patt) {
  TokenList& params = pcr.get_phase(identifier).get<ParamsCode>(pcr.patt_key(section, patt)).params;
  if (params.empty()) throw PcrError(std::string("Empty ") + section + " line of phase " + identifier);
  return params.back();
}

int model_number(const PcrIO& pcr, const std::string& identifier, const char* section, PattIndex patt) {
  const ParamsCode* line = pcr.get_phase(identifier).get_if<ParamsCode>(pcr.patt_key(section, patt));
  if (!line || line->params.empty()) return 0;
  const PcrValue v = token_value(line->params.back());
  return v.is_int() ? static_cast<int>(v.as_int()) : 0;
}

void set_model_number(PcrIO& pcr, const std::string& identifier, const char* section, int model,
                      PattIndex patt) {
  model_token(pcr, identifier, section, patt) = std::to_string(model);
}

void erase_lines(PcrIO& pcr, const std::string& identifier, const std::string& prefix, int count,
                 PattIndex patt) {
  PhaseRecord& phase = pcr.get_phase(identifier);
  for (int k = 0; k < count; ++k) phase.erase(pcr.patt_key(prefix + std::to_string(k), patt));
}

/// Creates zero lines for a model unless they exist already.
void ensure_lines(PcrIO& pcr, const std::string& identifier, const std::string& prefix,
                  const std::vector<int>& counts, PattIndex patt) {
  PhaseRecord& phase = pcr.get_phase(identifier);
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const std::string key = pcr.patt_key(prefix + std::to_string(k), patt);
    if (!phase.contains(key)) phase.set(key, ParamsCode{zeros(counts[k]), zeros(counts[k])});
  }
}

std::vector<int> strain_counts(int model) {
  std::vector<int> counts;
  for (const auto& line : PcrIO::strain_model_names(model)) counts.push_back(static_cast<int>(line.size()));
  return counts;
}

/// The patterns whose lines belong to the phase: every pattern of a multi-pattern model, else one.
std::vector<PattIndex> all_patterns(const PcrIO& pcr) {
  if (!pcr.multipattern.value_or(false)) return {PattIndex{}};
  std::vector<PattIndex> out;
  for (int i = 0; i < pcr.get_patt_num(); ++i) out.emplace_back(i);
  return out;
}

}  // namespace

std::string PcrIO::get_laue(const std::string& identifier, PattIndex patt) const {
  const std::string symbol(trim(read_hm_symbol(identifier)));
  dravon::Cell cell;
  const std::pair<const char*, double*> cell_tags[] = {{"a", &cell.a},       {"b", &cell.b},
                                                       {"c", &cell.c},       {"alpha", &cell.alpha},
                                                       {"beta", &cell.beta}, {"gamma", &cell.gamma}};
  for (const auto& [tag, field] : cell_tags) {
    const PcrValue v = get_profile_phase(identifier, tag, patt);
    if (!v.is_number()) throw PcrError("The cell of phase " + identifier + " cannot be read");
    *field = v.number();
  }
  const dravon::LaueInfo info = dravon::get_laue_num(symbol, cell);
  return laue_class_from_symbol(symbol, info.laue_symbol, info.system_of_group, info.system_of_metric);
}

void PcrIO::add_size_model(const std::string& identifier, PattIndex patt) {
  const auto models = microstructure_for_laue(get_laue(identifier, patt));
  if (!models || models->size_model == 0) return;
  set_model_number(*this, identifier, "profile2", models->size_model, patt);
  erase_lines(*this, identifier, "sizeharmonics", kSizeKeys, patt);
  ensure_lines(*this, identifier, "sizeharmonics", models->size_lines, patt);
}

void PcrIO::remove_size_model(const std::string& identifier, PattIndex patt) {
  set_model_number(*this, identifier, "profile2", 0, patt);
  erase_lines(*this, identifier, "sizeharmonics", kSizeKeys, patt);
}

// Str belongs to the phase while models and lines belong to a pattern. Once Str is 1 the writer
// expects, for every pattern, the lines of its strain model and a Lorentzian line, so those are
// created (as zeros) for the other patterns too when they are missing.
void PcrIO::add_strain_model(const std::string& identifier, PattIndex patt) {
  const auto models = microstructure_for_laue(get_laue(identifier, patt));
  if (!models) return;
  edit_flags_phase(identifier, "str", 1);
  set_model_number(*this, identifier, "profile1", models->strain_model, patt);
  erase_lines(*this, identifier, "strainaniso", kStrainKeys, patt);
  PhaseRecord& phase = get_phase(identifier);
  phase.set(patt_key("lorentzstrain", patt), zeros(2));
  ensure_lines(*this, identifier, "strainaniso", models->strain_lines, patt);
  for (const PattIndex& other : all_patterns(*this)) {
    ensure_lines(*this, identifier, "strainaniso",
                 strain_counts(model_number(*this, identifier, "profile1", other)), other);
    const std::string key = patt_key("lorentzstrain", other);
    if (!phase.contains(key)) phase.set(key, zeros(2));
  }
}

// Str stays 1 while another pattern still refines a strain model; that pattern's writer needs the
// flag, and this pattern then keeps its Lorentzian line, which the writer expects with Str = 1.
void PcrIO::remove_strain_model(const std::string& identifier, PattIndex patt) {
  set_model_number(*this, identifier, "profile1", 0, patt);
  erase_lines(*this, identifier, "strainaniso", kStrainKeys, patt);
  bool still_used = false;
  for (const PattIndex& other : all_patterns(*this))
    if (other != patt && model_number(*this, identifier, "profile1", other) != 0) still_used = true;
  if (still_used) return;
  edit_flags_phase(identifier, "str", 0);
  PhaseRecord& phase = get_phase(identifier);
  for (const PattIndex& other : all_patterns(*this)) phase.erase(patt_key("lorentzstrain", other));
  phase.erase(patt_key("lorentzstrain", patt));
}

}  // namespace qx
