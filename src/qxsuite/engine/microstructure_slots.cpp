// Size and strain models of a control file: reading them into the model and listing their slots.
#include <cmath>

#include "qxsuite/engine/microstructure.h"

namespace qxengine {

namespace {

using Lines = std::vector<std::vector<std::string>>;

// The model number is the last token of "profile1" (strain) or "profile2" (size), as the control
// file reader finds the coefficient lines by it.
int model_number(const qx::PhaseRecord& rec, const std::string& key) {
  // A missing or empty line, an unreadable token and a fractional number all give 0, which the
  // callers treat as no model: 15 is returned as 15, but 15.5 as 0.
  const auto* pc = rec.get_if<qx::ParamsCode>(key);
  if (!pc || pc->params.empty()) return 0;
  const auto v = qx::token_number(pc->params.back());
  return v && *v == std::round(*v) ? static_cast<int>(*v) : 0;
}

bool size_model_on(int model) { return model >= 15 && model <= 22; }

std::string line_key(const std::string& prefix, size_t line, const std::string& sfx) {
  return prefix + std::to_string(line) + sfx;
}

// Accepts a line with more than count tokens and ignores the rest. The result refers into rec, so
// it is valid only as long as the record is.
const qx::ParamsCode& coefficient_line(const qx::PhaseRecord& rec, const std::string& key, size_t count) {
  const auto* pc = rec.get_if<qx::ParamsCode>(key);
  if (!pc || pc->params.size() < count)
    throw qx::PcrError("Missing or short coefficient line " + key + " of phase " +
                       std::string(qx::trim(rec.get<std::string>("name"))));
  return *pc;
}

double number(const std::string& token, const std::string& what) {
  const auto v = qx::token_number(token);
  if (!v) throw qx::PcrError("Bad value of " + what + ": " + token);
  return *v;
}

// The name table sets both the number of lines and how many tokens are taken from each.
// Coefficients of all lines end up in one flat list, in table order, which append_lines relies on
// to find them again.
void read_lines(const qx::PhaseRecord& rec, const std::string& prefix, const Lines& names,
                const std::string& sfx, std::vector<std::pair<std::string, double>>& out) {
  out.clear();
  for (size_t li = 0; li < names.size(); ++li) {
    const qx::ParamsCode& pc = coefficient_line(rec, line_key(prefix, li, sfx), names[li].size());
    for (size_t j = 0; j < names[li].size(); ++j)
      out.emplace_back(names[li][j], number(pc.params[j], names[li][j]));
  }
}

// A code list shorter than its values gives 0 for the missing codes instead of an error; a code
// that is present but unreadable still throws.
double code_at(const qx::TokenList& codes, size_t j, const std::string& what) {
  return j < codes.size() ? number(codes[j], what + "code") : 0.0;
}

// Leaves section and token positions to the caller, since these differ between coefficient lines
// and the Lorentzian strain.
Slot profile_slot(const std::string& tag, int phase, int pattern, double* value, double code) {
  Slot s;
  s.tag = tag;
  s.phase = phase;
  s.pattern = pattern;
  s.value = value;
  s.code = code;
  s.group = RelaxGroup::Profile;
  return s;
}

// Walks the name table in the same order as read_lines, with n running on across lines while j
// restarts on each: if the first line has three names, the first name of the second line has j = 0
// and n = 3. The slots point straight into coeffs, so that vector must not be resized while they
// are in use.
void append_lines(const qx::PhaseRecord& rec, const std::string& prefix, const Lines& names,
                  const std::string& sfx, int phase, int pattern,
                  std::vector<std::pair<std::string, double>>& coeffs, std::vector<Slot>& slots) {
  size_t n = 0;
  for (size_t li = 0; li < names.size(); ++li) {
    const std::string key = line_key(prefix, li, sfx);
    const qx::ParamsCode& pc = coefficient_line(rec, key, names[li].size());
    for (size_t j = 0; j < names[li].size() && n < coeffs.size(); ++j, ++n) {
      Slot s =
          profile_slot(names[li][j], phase, pattern, &coeffs[n].second, code_at(pc.code, j, names[li][j]));
      s.section = key;
      // Value and code share one index because they sit in the parallel lists params and code.
      s.value_token = s.code_token = static_cast<int>(j);
      slots.push_back(std::move(s));
    }
  }
}

}  // namespace

void read_microstructure(const qx::PhaseRecord& rec, const std::string& sfx, bool strain_on,
                         PhaseProfile& prof) {
  prof.size_model = model_number(rec, "profile2" + sfx);
  if (size_model_on(prof.size_model))
    read_lines(rec, "sizeharmonics", qx::PcrIO::size_model_names(prof.size_model), sfx, prof.size_coeffs);
  else
    prof.size_model = 0;
  // The strain model counts only when the caller's flag is on, whatever number the line carries.
  prof.strain_model = strain_on ? model_number(rec, "profile1" + sfx) : 0;
  const Lines strain_names = qx::PcrIO::strain_model_names(prof.strain_model);
  // A model number without coefficient names is treated as no model, and the Lorentzian strain is
  // then not read.
  if (strain_names.empty()) {
    prof.strain_model = 0;
    return;
  }
  read_lines(rec, "strainaniso", strain_names, sfx, prof.strain_coeffs);
  // This line is optional: without it, or when it is empty, the value already in prof stays.
  if (const auto* lz = rec.get_if<qx::TokenList>("lorentzstrain" + sfx); lz && !lz->empty())
    prof.lorentz_strain = number(lz->front(), "lorentzstr");
}

// Must run after read_microstructure, whose model numbers and coefficient lists it uses. Within a
// phase and pattern it lists size, then strain, then Lorentzian strain, the order of
// width_derivatives. The slots hold pointers into the model, so its phase and profile vectors must
// not be reallocated afterwards.
void append_microstructure_slots(const qx::PcrIO& pcr, Model& model, std::vector<Slot>& slots) {
  const bool multi = pcr.multipattern.value_or(false);
  for (size_t p = 0; p < model.phases.size(); ++p) {
    const auto* rec = pcr.custom_pcr.get_if<qx::PhaseRecord>("phase" + std::to_string(p));
    if (!rec) continue;
    for (size_t i = 0; i < model.phases[p].profile.size(); ++i) {
      PhaseProfile& prof = model.phases[p].profile[i];
      // Has to equal the suffix that was used for reading, or the coefficient lines will not be
      // found and coefficient_line throws.
      const std::string sfx = multi ? "patt" + std::to_string(i) : "";
      const int phase = static_cast<int>(p), pattern = static_cast<int>(i);
      if (prof.size_model != 0)
        append_lines(*rec, "sizeharmonics", qx::PcrIO::size_model_names(prof.size_model), sfx, phase, pattern,
                     prof.size_coeffs, slots);
      if (prof.strain_model == 0) continue;
      append_lines(*rec, "strainaniso", qx::PcrIO::strain_model_names(prof.strain_model), sfx, phase, pattern,
                   prof.strain_coeffs, slots);
      const std::string key = "lorentzstrain" + sfx;
      if (const auto* lz = rec->get_if<qx::TokenList>(key); lz && !lz->empty()) {
        // Here value and code are neighbours in one plain list, so the code is token 1; a list
        // holding only the value gives code 0.
        Slot s =
            profile_slot("lorentzstr", phase, pattern, &prof.lorentz_strain, code_at(*lz, 1, "lorentzstr"));
        s.section = key;
        s.value_token = 0;
        s.code_token = 1;
        slots.push_back(std::move(s));
      }
    }
  }
}

}  // namespace qxengine
