/*
 * Flattens the refinable values of a control file into a list of slots, each pairing a pointer
 * into the Model with a refinement code and token positions. Phase slots come first, then pattern
 * slots, then the microstructure ones. Ties and parameter uses name a slot by its index in that
 * list, so it must not be reordered or shortened once they exist. Codes move from tied slots to
 * their drivers, the codes that remain become free parameters, and the values found in the Model
 * go back into the control file through the stored positions.
 */
#include "qxsuite/engine/params.h"

#include <cmath>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/microstructure.h"

namespace qxengine {

namespace {

using qx::TokenList;

// A position outside the list or a token that is not a number gives 0, the code of a fixed value,
// so a short code line leaves its remaining values fixed.
double code_at(const TokenList& codes, int pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= codes.size()) return 0;
  return qx::token_number(codes[static_cast<size_t>(pos)]).value_or(0.0);
}

struct Builder {
  std::vector<Slot>& out;

  void add(Slot s, double* value, double code) {
    s.value = value;
    s.code = code;
    out.push_back(std::move(s));
  }

  // Values and codes of a value/code line pair inside a phase record.
  void pair_line(const qx::PhaseRecord& rec, const std::string& key, const Slot& base,
                 const std::vector<std::pair<const char*, double*>>& tags, int first_token = 0) {
    const auto* pc = rec.get_if<qx::ParamsCode>(key);
    if (pc == nullptr) return;
    // A null pointer skips its tag but still uses up a token: with shape1 null, bov stays at token
    // 2 of profile1. A value without a code still gets a slot, with code 0, so that it can be tied
    // and written back.
    for (size_t k = 0; k < tags.size(); ++k) {
      if (tags[k].second == nullptr) continue;
      const int tok = first_token + static_cast<int>(k);
      if (static_cast<size_t>(tok) >= pc->params.size()) continue;
      Slot s = base;
      s.tag = tags[k].first;
      s.section = key;
      s.value_token = tok;
      s.code_token = tok;
      add(s, tags[k].second, code_at(pc->code, tok));
    }
  }
};

void phase_slots(Builder& b, const qx::PhaseRecord& rec, Phase& phase, int p, bool multi) {
  const size_t npatt = phase.profile.size();
  for (size_t i = 0; i < npatt; ++i) {
    const std::string sfx = multi ? "patt" + std::to_string(i) : "";
    PhaseProfile& pr = phase.profile[i];
    Slot base;
    base.phase = p;
    base.pattern = static_cast<int>(i);
    base.group = RelaxGroup::Profile;
    // Profile matching (Jbt 2) keeps the scale fixed.
    b.pair_line(rec, "profile1" + sfx, base,
                {{"scale", phase.jbt == 2 ? nullptr : &pr.scale}, {"shape1", nullptr}, {"bov", &pr.bov}});
    b.pair_line(rec, "profile2" + sfx, base,
                {{"u", &pr.u},
                 {"v", &pr.v},
                 {"w", &pr.w},
                 {"x", &pr.x},
                 {"y", &pr.y},
                 {"gsz", &pr.gau_siz},
                 {"lsz", &pr.lor_siz}});
    b.pair_line(rec, "profile4" + sfx, base,
                {{"pref1", &pr.pref1},
                 {"pref2", &pr.pref2},
                 {"asy1", &pr.asym[0]},
                 {"asy2", &pr.asym[1]},
                 {"asy3", &pr.asym[2]},
                 {"asy4", &pr.asym[3]}});
    b.pair_line(rec, "shifts" + sfx, base,
                {{"zeroph", &pr.zero_ph}, {"sycosph", &pr.sycos_ph}, {"sysinph", &pr.sysin_ph}});
  }
  // The cell is shared by the patterns: its code is the first one set among the cell lines.
  {
    const std::string key = multi ? "profile3patt0" : "profile3";
    const auto* pc = rec.get_if<qx::ParamsCode>(key);
    static const char* kCell[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (int k = 0; pc != nullptr && k < 6 && static_cast<size_t>(k) < pc->params.size(); ++k) {
      double code = code_at(pc->code, k);
      // The search stops at the first nonzero code: 0 for a in pattern 0 and 21 in pattern 1 give
      // the slot code 21, while its section and tokens still point at pattern 0.
      for (size_t i = 1; multi && code == 0 && i < npatt; ++i)
        if (const auto* other = rec.get_if<qx::ParamsCode>("profile3patt" + std::to_string(i)))
          code = code_at(other->code, k);
      Slot s;
      s.tag = kCell[k];
      s.phase = p;
      s.group = RelaxGroup::Global;
      s.section = key;
      s.value_token = s.code_token = k;
      b.add(s, &phase.cell[static_cast<size_t>(k)], code);
    }
  }
  // Sites get no slots for Jbt 2 and 3, so the cell has to be handled above this return.
  if (phase.jbt == 2 || phase.jbt == 3) return;
  for (size_t k = 0; k < phase.sites.size(); ++k) {
    const std::string key = "atom" + std::to_string(k);
    const auto* sr = rec.get_if<qx::SiteRecord>(key);
    if (sr == nullptr) continue;
    Site& site = phase.sites[k];
    Slot base;
    base.phase = p;
    base.site = static_cast<int>(k);
    base.site_label = site.label;
    base.section = key;
    base.group = RelaxGroup::Site;
    const std::pair<const char*, double*> tags[5] = {
        {"x", &site.x}, {"y", &site.y}, {"z", &site.z}, {"biso", &site.biso}, {"occ", &site.occ}};
    for (int t = 0; t < 5; ++t) {
      Slot s = base;
      s.tag = tags[t].first;
      // Two tokens precede x in the value list but none in the code list: y (t = 1) has its value
      // at token 3 and its code at token 1.
      s.value_token = t + 2;
      s.code_token = t;
      b.add(s, tags[t].second, code_at(sr->code, t));
    }
    // Betas get slots only when both the value list and the code list are present, since the code
    // list is dereferenced below.
    if (site.n_t == 2 && sr->anisotropy && sr->codeaniso) {
      static const char* kBeta[6] = {"b11", "b22", "b33", "b12", "b13", "b23"};
      for (int t = 0; t < 6; ++t) {
        Slot s = base;
        s.tag = kBeta[t];
        s.group = RelaxGroup::Anisotropic;
        s.anisotropy = true;
        s.value_token = s.code_token = t;
        b.add(s, &site.beta[static_cast<size_t>(t)], code_at(*sr->codeaniso, t));
      }
    }
  }
}

void pattern_slots(Builder& b, const qx::PcrSections& sec, Pattern& pat, int i, bool multi) {
  const std::string sfx = multi ? "patt" + std::to_string(i) : "";
  Slot base;
  base.pattern = i;
  base.group = RelaxGroup::Global;
  if (const auto* p5 = sec.get_if<TokenList>("params5" + sfx)) {
    const std::pair<const char*, double*> tags[3] = {
        {"zero", &pat.inst.zero}, {"sycos", &pat.inst.sycos}, {"sysin", &pat.inst.sysin}};
    for (int t = 0; t < 3; ++t) {
      // Values and codes alternate on this line: zero is token 0 with its code at 1, sycos token 2
      // with its code at 3. A value whose code token is absent gets no slot.
      if (static_cast<size_t>(2 * t + 1) >= p5->size()) break;
      Slot s = base;
      s.tag = tags[t].first;
      s.section = "params5" + sfx;
      s.value_token = 2 * t;
      s.code_token = 2 * t + 1;
      b.add(s, tags[t].second, code_at(*p5, 2 * t + 1));
    }
  }
  const std::string key = multi ? "backgroundpatt" + std::to_string(i) : "background";
  const auto* table = sec.get_if<qx::PcrTable>(key);
  if (table == nullptr) return;
  Background& bg = pat.background;
  if (bg.kind == Background::Kind::Points && table->cols >= 3) {
    // Positions count cells row by row, intensity in column 1 and code in column 2: with 3
    // columns, point 2 has its value at cell 7 and its code at 8. The shorter of table and point
    // list ends the loop.
    for (size_t r = 0; r < table->rows && r < bg.points.size(); ++r) {
      Slot s = base;
      s.tag = "bkg";
      s.index = static_cast<int>(r);
      s.section = key;
      s.value_token = static_cast<int>(r * table->cols + 1);
      s.code_token = static_cast<int>(r * table->cols + 2);
      b.add(s, &bg.points[r].second, table->at(r, 2));
    }
  } else if (bg.kind == Background::Kind::Chebyshev && table->rows == 8 && table->cols == 6) {
    for (size_t j = 0; j < bg.cheb.size(); ++j) {
      Slot s = base;
      s.tag = "cheb";
      s.index = static_cast<int>(j);
      s.section = key;
      // A row of six values is followed by the row of their codes: term 7 has its value at cell 2
      // * 1 * 6 + 1 = 13 and its code at 19. The 48 cells hold 24 terms, the last with its code at
      // 47.
      s.value_token = static_cast<int>(2 * (j / 6) * 6 + j % 6);
      s.code_token = s.value_token + 6;
      b.add(s, &bg.cheb[j], table->values[static_cast<size_t>(s.code_token)]);
    }
  }
}

}  // namespace

std::vector<Slot> enumerate_slots(const qx::PcrIO& pcr, Model& model) {
  std::vector<Slot> slots;
  Builder b{slots};
  const bool multi = pcr.multipattern.value_or(false);
  for (size_t p = 0; p < model.phases.size(); ++p) {
    const auto* rec = pcr.custom_pcr.get_if<qx::PhaseRecord>("phase" + std::to_string(p));
    if (rec != nullptr) phase_slots(b, *rec, model.phases[p], static_cast<int>(p), multi);
  }
  for (size_t i = 0; i < model.patterns.size(); ++i)
    pattern_slots(b, pcr.custom_pcr, model.patterns[i], static_cast<int>(i), multi);
  append_microstructure_slots(pcr, model, slots);
  return slots;
}

// The first dependent with a nonzero code wins: with a fixed, b at 21 and c at 31, a takes 21. A
// code on a value tied to a constant is simply dropped.
void pass_tied_codes(std::vector<Slot>& slots, const std::vector<SlotTie>& ties) {
  for (const SlotTie& t : ties) {
    Slot& dep = slots.at(t.dependent);
    if (t.driver >= 0) {
      Slot& drv = slots.at(static_cast<size_t>(t.driver));
      if (drv.code == 0 && dep.code != 0) drv.code = dep.code;
    }
  }
  // Clearing waits until every code has been passed on, so a slot named in several ties can still
  // offer its code to each driver.
  for (const SlotTie& t : ties) slots.at(t.dependent).code = 0;
}

// Ties run in list order, so a driver that is itself a dependent must be set by an earlier tie.
void apply_ties(std::vector<Slot>& slots, const std::vector<SlotTie>& ties) {
  for (const SlotTie& t : ties) {
    const double driver = t.driver >= 0 ? *slots.at(static_cast<size_t>(t.driver)).value : 0.0;
    *slots.at(t.dependent).value = t.offset + (t.driver >= 0 ? t.mult * driver : 0.0);
  }
}

long ParameterMap::find_number(int p) const {
  // Independent parameters all store number 0, so p = 0 must never match; otherwise unrelated
  // values would be merged.
  for (size_t k = 0; k < number.size(); ++k)
    if (number[k] == p && p > 0) return static_cast<long>(k);
  return -1;
}

// 21 gives parameter 2 with multiplier 1, and -20.5 gives parameter 2 with -0.5. Below 10 the
// whole code is the multiplier. The small tolerance keeps a code rounded to just under 10p with
// parameter p, and a remainder of about 0, as in 20, counts as 1.
std::pair<int, double> split_code(double code) {
  const double a = std::fabs(code);
  if (a < 10) return {0, code};
  const int p = static_cast<int>(std::floor(a / 10 + 1e-9));
  double m = a - 10.0 * p;
  if (m < 1e-9) m = 1.0;
  return {p, code < 0 ? -m : m};
}

// Parameters appear in the order their first slot does. Codes 21, 1 and -20.5 give two: number 2,
// moving the first slot by 1 and the third by -0.5, and an independent one for the second.
ParameterMap map_parameters(const std::vector<Slot>& slots, const std::vector<SlotTie>& ties) {
  std::vector<bool> dependent(slots.size(), false);
  for (const SlotTie& t : ties)
    if (t.dependent < slots.size()) dependent[t.dependent] = true;
  ParameterMap map;
  for (size_t s = 0; s < slots.size(); ++s) {
    if (dependent[s] || slots[s].code == 0) continue;
    const auto [p, mult] = split_code(slots[s].code);
    long k = p > 0 ? map.find_number(p) : -1;
    if (k < 0) {
      map.uses.emplace_back();
      map.number.push_back(p);
      k = static_cast<long>(map.uses.size()) - 1;
    }
    map.uses[static_cast<size_t>(k)].push_back({s, mult});
  }
  return map;
}

void write_slot_values(qx::PcrIO& pcr, const std::vector<Slot>& slots, int n_refined) {
  const bool multi = pcr.multipattern.value_or(false);
  for (const Slot& s : slots) {
    // Fixed and tied slots are written too, with whatever the Model holds, so ties must be applied
    // before this runs.
    if (s.value == nullptr || s.value_token < 0) continue;
    const std::string text = qx::shortest_real_text(*s.value);
    const auto put = [&](TokenList& list) {
      if (static_cast<size_t>(s.value_token) < list.size()) list[static_cast<size_t>(s.value_token)] = text;
    };
    // A pattern section is either a token list, which takes text, or a table, which takes the
    // number itself.
    if (s.phase < 0) {
      if (auto* t = pcr.custom_pcr.get_if<TokenList>(s.section)) put(*t);
      if (auto* table = pcr.custom_pcr.get_if<qx::PcrTable>(s.section))
        if (static_cast<size_t>(s.value_token) < table->values.size())
          table->values[static_cast<size_t>(s.value_token)] = *s.value;
      continue;
    }
    auto* rec = pcr.custom_pcr.get_if<qx::PhaseRecord>("phase" + std::to_string(s.phase));
    if (rec == nullptr) continue;
    if (s.site >= 0) {
      if (auto* sr = rec->get_if<qx::SiteRecord>(s.section)) {
        if (!s.anisotropy)
          put(sr->params);
        else if (sr->anisotropy)
          put(*sr->anisotropy);
      }
      continue;
    }
    // The cell has one slot per phase, recorded under pattern 0, so its value is copied to each
    // pattern's line here.
    const bool cell = s.section.rfind("profile3", 0) == 0;
    if (cell && multi) {
      for (auto& [key, value] : *rec)
        if (key.rfind("profile3patt", 0) == 0)
          if (auto* pc = std::get_if<qx::ParamsCode>(&value)) put(pc->params);
      continue;
    }
    if (auto* pc = rec->get_if<qx::ParamsCode>(s.section)) put(pc->params);
    if (auto* line = rec->get_if<TokenList>(s.section)) put(*line);  // the Lorentzian strain line
  }
  pcr.custom_pcr.set("number", std::to_string(n_refined));
}

}  // namespace qxengine
