// Size and strain anisotropy coefficients of a phase, addressed by coefficient name.
#include "qxfunctions/controlfile/pcr.h"

namespace qx {

namespace {

using Lines = std::vector<std::vector<std::string>>;

/// Section, list and token of a coefficient or code name in a model's lines.
struct CoeffPos {
  // Key prefix plus line index, such as "strainaniso1"; coeff_token still passes it through
  // patt_key to reach the section of one pattern.
  std::string section;
  std::string list;
  // Counts from 1, so coeff_token subtracts one before indexing the list.
  int token = 0;
};

std::optional<CoeffPos> find_coeff(const Lines& lines, const std::string& prefix, const std::string& name) {
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (std::size_t k = 0; k < lines[l].size(); ++k)
      if (lines[l][k] == name) return CoeffPos{prefix + std::to_string(l), "params", static_cast<int>(k) + 1};
  for (std::size_t l = 0; l < lines.size(); ++l)
    for (std::size_t k = 0; k < lines[l].size(); ++k)
      if (lines[l][k] + "code" == name)
        return CoeffPos{prefix + std::to_string(l), "code", static_cast<int>(k) + 1};
  return std::nullopt;
}

/// The model number read through a profile tag (constant-wavelength phases only).
std::optional<int> model_number(const PcrIO& pcr, const std::string& identifier, const std::string& tag,
                                PattIndex patt) {
  // A negative job ends the lookup before the tag is read, so such a pattern has no size or strain
  // coefficients here.
  if (pcr.pattern_job(patt) < 0) return std::nullopt;
  PcrValue v = pcr.get_profile_phase(identifier, tag, patt);
  // A tag without an integer value counts as no model rather than as an error.
  if (!v.is_int()) return std::nullopt;
  return static_cast<int>(v.as_int());
}

/// The token of a strain (`strain` true) or size coefficient, or null when the model lacks it.
std::string* coeff_token(PcrIO& pcr, const std::string& identifier, const std::string& name, PattIndex patt,
                         bool strain) {
  // A PcrError raised by any lookup in this block becomes null, so the getters answer with an
  // empty value and the editors with false instead of throwing.
  try {
    std::optional<int> model;
    if (strain) {
      PcrValue str = pcr.get_flags_phase(identifier, "str", patt);
      // Strain coefficients are reachable only while the "str" flag is exactly 1; the size branch
      // has no such switch.
      if (!str.is_int() || str.as_int() != 1) return nullptr;
      model = model_number(pcr, identifier, "straintag", patt);
    } else {
      model = model_number(pcr, identifier, "sizetag", patt);
    }
    if (!model) return nullptr;
    Lines lines = strain ? PcrIO::strain_model_names(*model) : PcrIO::size_model_names(*model);
    std::optional<CoeffPos> pos = find_coeff(lines, strain ? "strainaniso" : "sizeharmonics", name);
    if (!pos) return nullptr;
    // The name table says only where the token belongs. The phase may still lack that section, or
    // hold another type under the key, and then the result is null.
    ParamsCode* pc = pcr.get_phase(identifier).get_if<ParamsCode>(pcr.patt_key(pos->section, patt));
    if (!pc) return nullptr;
    TokenList& list = pos->list == "params" ? pc->params : pc->code;
    // A list shorter than the model's name line gives null instead of an access past its end.
    if (pos->token > static_cast<int>(list.size())) return nullptr;
    // Points into the phase's own list, so assigning through it edits the model. Use it at once:
    // resizing the list or erasing the section leaves it dangling.
    return &list[pos->token - 1];
  } catch (const PcrError&) {
    return nullptr;
  }
}

}  // namespace

// The outer index becomes the number in the section key and the inner position becomes the token
// number, so the order of names is part of the data layout. In model 15, "y42-" is token 2 of
// "sizeharmonics1"; moving a name would send reads and edits to another coefficient.
std::vector<std::vector<std::string>> PcrIO::size_model_names(int model) {
  switch (model) {
    case 15:
      return {{"y00", "y22+", "y22-", "y20", "y44+", "y44-"}, {"y42+", "y42-", "y40"}};
    case 16:
      return {{"y00", "y20", "y40", "y43-", "y60", "y63-"}, {"y66+"}};
    case 17:
      return {{"k00", "k41", "k61", "k62", "k81"}};
    case 18:
      return {{"y00", "y20", "y22+", "y40", "y42+", "y44+"}};
    case 19:
      return {{"y00", "y20", "y40", "y60", "y66+", "y66-"}};
    case 20:
      return {{"y00", "y20", "y40", "y43-", "y43+"}};
    case 21:
      return {{"y00", "y20", "y40", "y44+", "y44-", "y60"}, {"y64+", "y64-"}};
    case 22:
      return {{"y00", "y20", "y21+", "y21-", "y22+", "y22-"}};
    default:
      return {};
  }
}

// Same layout rule as size_model_names, with "strainaniso" as the key prefix. Models 2 and -2
// share their first line and differ in the second: "s121" exists only in 2, "s112" only in -2.
std::vector<std::vector<std::string>> PcrIO::strain_model_names(int model) {
  switch (model) {
    case 1:
      return {{"s400", "s040", "s004", "s220", "s202"},
              {"s022", "s211", "s121", "s112", "s310"},
              {"s301", "s130", "s103", "s013", "s031"}};
    case 2:
      return {{"s400", "s040", "s004", "s220", "s202"}, {"s022", "s121", "s301", "s103"}};
    case -2:
      return {{"s400", "s040", "s004", "s220", "s202"}, {"s022", "s112", "s310", "s130"}};
    case 3:
      return {{"s400", "s040", "s004", "s220", "s202", "s022"}};
    case 4:
    case 5:
      return {{"s400", "s004", "s220", "s202"}};
    case 6:
    case 7:
      return {{"s400", "s004", "s112", "s211"}};
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      return {{"s400", "s004", "s112"}};
    case 13:
    case 14:
      return {{"s400", "s220"}};
    default:
      return {};
  }
}

PcrValue PcrIO::_get_strain_anisotropy(const std::string& identifier, const std::string& tag,
                                       PattIndex patt) const {
  // coeff_token needs a mutable object because it returns a writable pointer; this method only
  // reads through it, so the model stays unchanged.
  std::string* t = coeff_token(const_cast<PcrIO&>(*this), identifier, tag, patt, true);
  return t ? token_value(*t) : PcrValue();
}

// Returns false, with nothing written, when the coefficient cannot be found under the current
// flags and model; callers must check it, since no exception reports the miss.
bool PcrIO::_edit_strain_anisotropy(const std::string& identifier, const std::string& tag,
                                    const PcrValue& value, PattIndex patt) {
  std::string* t = coeff_token(*this, identifier, tag, patt, true);
  if (t) *t = value.text();
  return t != nullptr;
}

// An empty PcrValue stands for a coefficient that the current size model does not have.
PcrValue PcrIO::_get_size_anisotropy(const std::string& identifier, const std::string& tag,
                                     PattIndex patt) const {
  std::string* t = coeff_token(const_cast<PcrIO&>(*this), identifier, tag, patt, false);
  return t ? token_value(*t) : PcrValue();
}

bool PcrIO::_edit_size_anisotropy(const std::string& identifier, const std::string& tag,
                                  const PcrValue& value, PattIndex patt) {
  // The final false selects the size tables and skips the "str" check.
  std::string* t = coeff_token(*this, identifier, tag, patt, false);
  if (t) *t = value.text();
  return t != nullptr;
}

}  // namespace qx
