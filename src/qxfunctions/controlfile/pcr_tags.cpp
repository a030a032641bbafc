// Tag tables and the tag accessors of PcrIO (global flags, shifts, phase flags, profiles, sites).
#include <type_traits>

#include "qxfunctions/controlfile/pcr.h"

namespace qx {

namespace {

using Entry = std::pair<std::string, PcrTag>;

/// A tag at the same place in both layouts; in the multi layout per pattern or global.
PcrTag both(const std::string& section, const std::string& list, int token, bool per_pattern) {
  // The single-layout position is never per pattern; only the multi-layout one carries the flag,
  // so a caller's `per_pattern` has no effect on single-layout models.
  return PcrTag{{section, list, token, false}, {section, list, token, per_pattern}};
}

/// Tags of a params/code section: names of `params` tokens, and of `code` tokens.
void add_pair_tags(PcrTagTable& t, const std::string& section,
                   const std::vector<std::pair<std::string, int>>& params,
                   const std::vector<std::pair<std::string, int>>& codes) {
  // Tokens count from 1, and the true flag means that the multi layout looks for these sections
  // under a key ending in the pattern index.
  for (const auto& [name, k] : params) t[name] = both(section, "params", k, true);
  for (const auto& [name, k] : codes) t[name] = both(section, "code", k, true);
}

/// Tags whose code name is the value name plus "code" at the same token.
void add_pair_tags_coded(PcrTagTable& t, const std::string& section,
                         const std::vector<std::pair<std::string, int>>& params) {
  for (const auto& [name, k] : params) {
    // An entry {"u", 1} yields "u" at token 1 of the params line and "ucode" at token 1 of the
    // code line. Use this only where each value has a named code at the same place.
    t[name] = both(section, "params", k, true);
    t[name + "code"] = both(section, "code", k, true);
  }
}

// Each row gives section and token for the single layout, then for the multi layout. "nba" is
// token 4 of "params1" in one and token 3 of "params1patt0" in the other for pattern 0. The list
// name stays empty because these sections are plain token lists. The writers read job, nph, nba,
// nex, nre and nli at the same places by literal number, so a changed position must be changed
// there too.
PcrTagTable make_flag_tags() {
  PcrTagTable t;
  auto add = [&](const std::string& tag, const std::string& s_sec, int s_tok, const std::string& m_sec,
                 int m_tok, bool per_pattern) {
    t[tag] = PcrTag{{s_sec, "", s_tok, false}, {m_sec, "", m_tok, per_pattern}};
  };
  add("job", "params1", 1, "params1", 1, true);
  add("nph", "params1", 3, "params1global", 1, false);
  add("nba", "params1", 4, "params1", 3, true);
  add("nex", "params1", 5, "params1", 4, true);
  add("ilo", "params1", 10, "params1", 8, true);
  add("res", "params1", 12, "params1", 9, true);
  add("ste", "params1", 13, "params1", 10, true);
  add("nre", "params1", 14, "params1global", 4, false);
  add("ipr", "params2", 1, "params2", 1, true);
  add("ppl", "params2", 2, "params2", 2, true);
  add("pcr", "params2", 5, "params2global", 2, false);
  add("nli", "params2", 9, "params2global", 3, false);
  add("prf", "params2", 10, "params2", 7, true);
  add("ins", "params2", 11, "params2", 8, true);
  add("rpa", "params2", 12, "params2global", 4, false);
  add("hkl", "params2", 14, "params2", 9, true);
  add("wav1", "params3", 1, "params3", 1, true);
  add("wav2", "params3", 2, "params3", 2, true);
  add("ratio", "params3", 3, "params3", 3, true);
  add("polar", "params3", 9, "params3", 9, true);
  const char* refine[] = {"ncy", "eps", "rat", "ran", "rpr", "rgl"};
  // The six names fill tokens 1 to 6 in both layouts. "thmin" then follows at token 7 in the
  // single layout but restarts at 1 in the multi layout, where it sits in a per-pattern section.
  for (int k = 0; k < 6; ++k) add(refine[k], "params4", k + 1, "params4global", k + 1, false);
  add("thmin", "params4", 7, "params4", 1, true);
  add("step", "params4", 8, "params4", 2, true);
  add("thmax", "params4", 9, "params4", 3, true);
  add("psd", "params4", 10, "params4", 4, true);
  return t;
}

// Value and code alternate on one line here, so "zero" is token 1 and "zerocode" token 2, and no
// params/code list is named.
PcrTagTable make_shift_tags_cw() {
  PcrTagTable t;
  const char* p5[] = {"zero", "zerocode", "sycos", "sycoscode", "sysin", "sysincode"};
  for (int k = 0; k < 6; ++k) t[p5[k]] = both("params5", "", k + 1, true);
  t["more_zero"] = both("params5", "", 9, true);
  const char* more[] = {"p0", "p0code", "cp", "cpcode", "tau", "taucode"};
  for (int k = 0; k < 6; ++k) t[more[k]] = both("params5more", "", k + 1, true);
  return t;
}

// The same line is read differently when the job is negative: token 3 is "ddt1" here but "sycos"
// in the other table. Accessors must therefore choose the table by the pattern's job before they
// look up a tag.
PcrTagTable make_shift_tags_tof() {
  PcrTagTable t;
  const char* p5[] = {"zero", "zerocode", "ddt1", "ddt1code", "ddt2", "ddt2code", "ddt1d", "ddt1dcode"};
  for (int k = 0; k < 8; ++k) t[p5[k]] = both("params5", "", k + 1, true);
  return t;
}

// These sections lie inside a phase record, so "params1" here is not the top-level "params1" of
// the flag table. Some flags move to a per-pattern line in the multi layout: "irf" is token 8 of
// "params1" in one and token 1 of "params1-1patt0" in the other.
PcrTagTable make_phase_tags() {
  PcrTagTable t;
  auto add = [&](const std::string& tag, const std::string& s_sec, int s_tok, const std::string& m_sec,
                 int m_tok, bool per_pattern) {
    t[tag] = PcrTag{{s_sec, "", s_tok, false}, {m_sec, "", m_tok, per_pattern}};
  };
  add("nat", "params1", 1, "params1global", 1, false);
  add("jbt", "params1", 7, "params1global", 4, false);
  add("irf", "params1", 8, "params1-1", 1, true);
  add("str", "params1", 10, "params1global", 6, false);
  add("atz", "params1", 12, "params1global", 8, false);
  add("more_phase", "params1", 15, "params1global", 10, false);
  add("jdi", "params1more", 2, "params1more", 2, false);
  add("phshift", "params1more", 13, "params1-1", 5, true);
  return t;
}

// Shared by both profile tables, which place the cell in different sections: "profile3" for one,
// "profile4" for the other.
const std::vector<std::pair<std::string, int>> kCell = {{"a", 1},     {"b", 2},    {"c", 3},
                                                        {"alpha", 4}, {"beta", 5}, {"gamma", 6}};

PcrTagTable make_profile_tags_cw() {
  PcrTagTable t;
  // Values and codes are listed apart because "straintag" has no code name, which the coded helper
  // would create.
  add_pair_tags(t, "profile1", {{"scale", 1}, {"bov", 3}, {"straintag", 7}},
                {{"scalecode", 1}, {"bovcode", 3}});
  add_pair_tags_coded(t, "profile2",
                      {{"u", 1}, {"v", 2}, {"w", 3}, {"x", 4}, {"y", 5}, {"gsz", 6}, {"lsz", 7}});
  t["sizetag"] = both("profile2", "params", 8, true);
  add_pair_tags_coded(t, "profile3", kCell);
  // Codes 1 and 2 have names of their own here, while the values at those tokens have no tag in
  // this table.
  add_pair_tags(t, "profile4", {{"asy1", 3}, {"asy2", 4}, {"asy3", 5}, {"asy4", 6}},
                {{"pref1code", 1},
                 {"pref2code", 2},
                 {"asy1code", 3},
                 {"asy2code", 4},
                 {"asy3code", 5},
                 {"asy4code", 6}});
  add_pair_tags_coded(t, "shifts", {{"zeroph", 1}, {"sycosph", 2}, {"sysinph", 3}});
  // This section is one plain token list with the value first and its code second, unlike the
  // two-line sections above.
  t["lorentzstr"] = both("lorentzstrain", "", 1, true);
  t["lorentzstrcode"] = both("lorentzstrain", "", 2, true);
  return t;
}

PcrTagTable make_profile_tags_tof() {
  PcrTagTable t;
  add_pair_tags(t, "profile1", {{"scale", 1}, {"bov", 3}}, {{"scalecode", 1}, {"bovcode", 3}});
  add_pair_tags_coded(t, "profile2",
                      {{"sig2", 1},
                       {"sig1", 2},
                       {"sig0", 3},
                       {"sigq", 4},
                       {"isogstrain", 5},
                       {"isogsize", 6},
                       {"anilsize", 7}});
  add_pair_tags_coded(t, "profile3",
                      {{"gam2", 1}, {"gam1", 2}, {"gam0", 3}, {"isolstrain", 4}, {"isolsize", 5}});
  add_pair_tags_coded(t, "profile4", kCell);
  add_pair_tags_coded(t, "profile5",
                      {{"alph0", 3}, {"beta0", 4}, {"alph1", 5}, {"beta1", 6}, {"alphq", 7}, {"betaq", 8}});
  return t;
}

// The section name is empty because the site accessors find the record by phase and label; only
// the list name and the token number are used. Sites belong to the phase as a whole, so no tag is
// per pattern.
PcrTagTable make_site_tags() {
  PcrTagTable t;
  const std::pair<const char*, int> params[] = {{"label", 1}, {"type", 2}, {"x", 3},   {"y", 4},   {"z", 5},
                                                {"biso", 6},  {"occ", 7},  {"nt", 10}, {"spc", 11}};
  for (const auto& [name, k] : params) t[name] = both("", "params", k, false);
  const char* codes[] = {"xcode", "ycode", "zcode", "bisocode", "occcode"};
  for (int k = 0; k < 5; ++k) t[codes[k]] = both("", "code", k + 1, false);
  const char* aniso[] = {"b11", "b22", "b33", "b12", "b13", "b23"};
  // Value and code of one component share a token number but sit in two lists, for example "b12"
  // at token 4 of "anisotropy" and "b12code" at token 4 of "codeaniso". Both lists are optional in
  // a site.
  for (int k = 0; k < 6; ++k) {
    t[aniso[k]] = both("", "anisotropy", k + 1, false);
    t[std::string(aniso[k]) + "code"] = both("", "codeaniso", k + 1, false);
  }
  return t;
}

// Throws for an unknown name, so callers need no null test. The reference points into the table
// and stays valid because the tables are constant.
const PcrTag& lookup(const PcrTagTable& table, const std::string& tag) {
  auto it = table.find(tag);
  if (it == table.end()) throw PcrError("Unknown tag " + tag);
  return it->second;
}

/// The token list named `list` inside a section value, or null.
template <class Section>
TokenList* list_in(Section* value, const std::string& list) {
  // Accepting null lets a caller pass the result of a section search straight in.
  if (!value) return nullptr;
  // An empty list name means that the section itself must be the token list; a section of another
  // kind gives null.
  if (list.empty()) return std::get_if<TokenList>(value);
  if (auto* pc = std::get_if<ParamsCode>(value)) {
    if (list == "params") return &pc->params;
    if (list == "code") return &pc->code;
    return nullptr;
  }
  // `std::get_if` compiles only for a type the variant can hold, so the site branch is built for
  // phase sections alone. Removing const first makes the test work for const sections as well.
  if constexpr (std::is_same_v<std::remove_const_t<Section>, PhaseSection>) {
    if (auto* site = std::get_if<SiteRecord>(value)) {
      if (list == "params") return &site->params;
      if (list == "code") return &site->code;
      // A site without this line gives null, which is distinct from a line that is present but
      // empty.
      if (list == "anisotropy") return site->anisotropy ? &*site->anisotropy : nullptr;
      if (list == "codeaniso") return site->codeaniso ? &*site->codeaniso : nullptr;
    }
  }
  return nullptr;
}

// Maps list names as `list_in` does, but starts from a site already found. Null covers both an
// unknown name and an absent optional line, and the site accessors turn it into an exception.
TokenList* site_list(SiteRecord& site, const std::string& list) {
  if (list == "params") return &site.params;
  if (list == "code") return &site.code;
  if (list == "anisotropy") return site.anisotropy ? &*site.anisotropy : nullptr;
  if (list == "codeaniso") return site.codeaniso ? &*site.codeaniso : nullptr;
  return nullptr;
}

}  // namespace

// Objects at namespace scope in one source file are initialised in order of definition. The cell
// list must stay above these tables, because the profile builders read it while they run.
const PcrTagTable PcrIO::_flag_tags = make_flag_tags();
const PcrTagTable PcrIO::_shift_tags_cw = make_shift_tags_cw();
const PcrTagTable PcrIO::_shift_tags_tof = make_shift_tags_tof();
const PcrTagTable PcrIO::_phase_tags = make_phase_tags();
const PcrTagTable PcrIO::_profile_tags_cw = make_profile_tags_cw();
const PcrTagTable PcrIO::_profile_tags_tof = make_profile_tags_tof();
const PcrTagTable PcrIO::_site_tags = make_site_tags();

namespace {

/// Section key of a tag position in the model's layout.
std::string section_key(const PcrIO& pcr, const PcrTag& tag, PattIndex patt, const std::string& name) {
  // An unset layout flag counts as single pattern, and the pattern index is then ignored.
  if (!pcr.multipattern.value_or(false)) return tag.single.section;
  if (!tag.multi.per_pattern) return tag.multi.section;
  // A tag that differs between patterns has no default pattern, so a missing index is an error and
  // not pattern 0.
  if (!patt) throw PcrError("Tag " + name + " needs a pattern index");
  // For "nba" and pattern 1 the key becomes "params1patt1".
  return tag.multi.section + "patt" + std::to_string(*patt);
}

// Must choose the layout by the same test as `section_key`. If the two differed, a token number of
// one layout would be applied to a section of the other.
const PcrTagPos& layout_pos(const PcrIO& pcr, const PcrTag& tag) {
  return pcr.multipattern.value_or(false) ? tag.multi : tag.single;
}

// Returns a reference to the stored token itself, so getters and editors share one path from tag
// to section to token. An unknown tag or a missing pattern index throws before the model is
// touched.
std::string& global_token(PcrIO& pcr, const PcrTagTable& table, const std::string& name, PattIndex patt) {
  const PcrTag& tag = lookup(table, name);
  return token_at(pcr.custom_pcr.get<TokenList>(section_key(pcr, tag, patt, name)),
                  layout_pos(pcr, tag).token);
}

// Same path as `global_token`, except that the section is taken from the phase named by
// `identifier`.
std::string& phase_token(PcrIO& pcr, const std::string& identifier, const std::string& name, PattIndex patt) {
  const PcrTag& tag = lookup(PcrIO::_phase_tags, name);
  PhaseRecord& phase = pcr.get_phase(identifier);
  return token_at(phase.get<TokenList>(section_key(pcr, tag, patt, name)), layout_pos(pcr, tag).token);
}

/// The profile token of a tag, or null when the tag, section or token is missing.
std::string* profile_token(PcrIO& pcr, const std::string& identifier, const std::string& name,
                           PattIndex patt) {
  // Any PcrError raised on the way counts as a missing token, so callers test one pointer and
  // handle no exception.
  try {
    const PcrTagTable& table = pcr.pattern_job(patt) < 0 ? PcrIO::_profile_tags_tof : PcrIO::_profile_tags_cw;
    auto it = table.find(name);
    if (it == table.end()) return nullptr;
    // The single-layout position serves both layouts, because each profile tag is built with the
    // same section and token for both. `patt_key` receives the pattern index to make the key. A
    // profile tag with differing positions would break this.
    const PcrTagPos& pos = it->second.single;
    PhaseRecord& phase = pcr.get_phase(identifier);
    std::string key = pcr.patt_key(pos.section, patt);
    TokenList* list = list_in(phase.find(key), pos.list);
    // Token numbers start at 1, so token 7 needs a list of at least seven and lives at index 6.
    // Shorter lines are accepted and simply lack the tag.
    if (!list || pos.token > static_cast<int>(list->size())) return nullptr;
    return &(*list)[pos.token - 1];
  } catch (const PcrError&) {
    return nullptr;
  }
}

// `profile_token` returns null both for an unknown name and for a missing token. This test
// separates the two, so that only names outside the table go on to the strain and size accessors.
bool is_profile_tag(const PcrIO& pcr, const std::string& name, PattIndex patt) {
  try {
    const PcrTagTable& table = pcr.pattern_job(patt) < 0 ? PcrIO::_profile_tags_tof : PcrIO::_profile_tags_cw;
    return table.count(name) > 0;
  } catch (const PcrError&) {
    return false;
  }
}

}  // namespace

PcrValue PcrIO::get_flags_global(const std::string& tag, PattIndex patt) const {
  // The cast lets one non-const helper serve reading and writing; the token is only read here.
  return token_value(global_token(const_cast<PcrIO&>(*this), _flag_tags, tag, patt));
}

void PcrIO::edit_flags_global(const std::string& tag, const PcrValue& value, PattIndex patt) {
  // Only this one token changes. After an edit of a counter such as "nph", the writers loop up to
  // the new number, so the sections it counts must be there.
  global_token(*this, _flag_tags, tag, patt) = value.text();
}

PcrValue PcrIO::get_shifts_global(const std::string& tag, PattIndex patt) const {
  // The sign of the job selects the table, so a name such as "sycos" is unknown for a negative job
  // and throws.
  const PcrTagTable& table = pattern_job(patt) < 0 ? _shift_tags_tof : _shift_tags_cw;
  return token_value(global_token(const_cast<PcrIO&>(*this), table, tag, patt));
}

void PcrIO::edit_shifts_global(const std::string& tag, const PcrValue& value, PattIndex patt) {
  const PcrTagTable& table = pattern_job(patt) < 0 ? _shift_tags_tof : _shift_tags_cw;
  global_token(*this, table, tag, patt) = value.text();
}

PcrValue PcrIO::get_flags_phase(const std::string& identifier, const std::string& tag, PattIndex patt) const {
  return token_value(phase_token(const_cast<PcrIO&>(*this), identifier, tag, patt));
}

void PcrIO::edit_flags_phase(const std::string& identifier, const std::string& tag, const PcrValue& value,
                             PattIndex patt) {
  phase_token(*this, identifier, tag, patt) = value.text();
}

PcrValue PcrIO::get_profile_phase(const std::string& identifier, const std::string& tag,
                                  PattIndex patt) const {
  // Names outside the profile table are tried as strain anisotropy first and as size anisotropy
  // only when that yields an empty value.
  if (!is_profile_tag(*this, tag, patt)) {
    PcrValue v = _get_strain_anisotropy(identifier, tag, patt);
    return v.empty() ? _get_size_anisotropy(identifier, tag, patt) : v;
  }
  std::string* token = profile_token(const_cast<PcrIO&>(*this), identifier, tag, patt);
  // A known tag whose token is absent gives an empty value, whereas the flag and shift getters
  // throw.
  return token ? token_value(*token) : PcrValue();
}

void PcrIO::edit_profile_phase(const std::string& identifier, const std::string& tag, const PcrValue& value,
                               PattIndex patt) {
  if (!is_profile_tag(*this, tag, patt)) {
    // The strain editor reports whether it took the tag; the size editor is called only when it
    // did not.
    if (!_edit_strain_anisotropy(identifier, tag, value, patt))
      _edit_size_anisotropy(identifier, tag, value, patt);
    return;
  }
  // When the line is too short or missing, the model stays as it was and nothing is thrown.
  if (std::string* token = profile_token(*this, identifier, tag, patt)) *token = value.text();
}

PcrValue PcrIO::get_site_phase(const std::string& identifier, const std::string& label,
                               const std::string& tag) const {
  const PcrTag& t = lookup(_site_tags, tag);
  // The single position is enough for both layouts, since site tags have the same list and token
  // in each.
  TokenList* list = site_list(const_cast<PcrIO&>(*this).get_site(identifier, label), t.single.list);
  if (!list) throw PcrError("Site " + label + " has no " + t.single.list + " line");
  return token_value(token_at(*list, t.single.token));
}

// The value comes before the tag here, unlike in the other editors, so take care with the argument
// order.
void PcrIO::edit_site_phase(const std::string& identifier, const std::string& label, const PcrValue& value,
                            const std::string& tag) {
  const PcrTag& t = lookup(_site_tags, tag);
  TokenList* list = site_list(get_site(identifier, label), t.single.list);
  if (!list) throw PcrError("Site " + label + " has no " + t.single.list + " line");
  // On a site line of eleven tokens "nt" is second from last, the place the writer tests. Setting
  // it to 2 makes both anisotropy lines mandatory at the next write.
  token_at(*list, t.single.token) = value.text();
}

}  // namespace qx
