// PcrIO edits: optional sections switched by a flag, counted tables and lists, resolution file,
// pattern names and command lines.
#include "qxfunctions/controlfile/pcr.h"

namespace qx {

namespace {

// Matches the word anywhere in the key, not just at the start.
bool key_has(const std::string& key, const std::string& word) { return key.find(word) != std::string::npos; }

// Trims line feeds at both ends and keeps inner ones: "\nA\nB\n" gives "A\nB". Text made only of
// line feeds gives an empty string.
std::string strip_line_feeds(const std::string& text) {
  std::size_t b = text.find_first_not_of('\n');
  if (b == std::string::npos) return {};
  std::size_t e = text.find_last_not_of('\n');
  return text.substr(b, e - b + 1);
}

}  // namespace

// --- Optional sections switched by a flag ----------------------------------------------

void PcrIO::replace_zero_more(PattIndex patt) {
  // Flag and section have to change together, since the flag announces whether the extra line is
  // present; the same pairing holds for the other switched sections below.
  edit_shifts_global("more_zero", 1, patt);
  custom_pcr.set(patt_key("params5more", patt), split_ws("0.000 0.0 0.000 0.0 0.000 0.0"));
}

void PcrIO::remove_zero_more(PattIndex patt) {
  edit_shifts_global("more_zero", 0, patt);
  custom_pcr.erase(patt_key("params5more", patt));
}

void PcrIO::add_phase_more(const std::string& identifier) {
  edit_flags_phase(identifier, "more_phase", 1);
  // The line has 7 tokens in a multipattern file and 14 otherwise; an unset multipattern counts as
  // single pattern.
  TokenList more = multipattern.value_or(false) ? split_ws("0   0  0   0   0   0    0")
                                                : split_ws("0 0 0 0 0 0 1.0000 0.0000 0.0000 0.0000 0 0 0 0");
  get_phase(identifier).set("params1more", std::move(more));
}

void PcrIO::remove_phase_more(const std::string& identifier) {
  edit_flags_phase(identifier, "more_phase", 0);
  PhaseRecord& phase = get_phase(identifier);
  phase.erase("params1more");
  // The bond-valence sections are dropped along with the extra line, including any ion lists.
  phase.erase("bvs");
  phase.erase("bvs_ions");
}

void PcrIO::add_phshifts(const std::string& identifier, PattIndex patt) {
  edit_flags_phase(identifier, "phshift", 1, patt);
  // One list of three zeros serves as both values and codes, so the two start with equal length.
  TokenList zeros = split_ws("0.0000 0.0000 0.0000");
  get_phase(identifier).set(patt_key("shifts", patt), ParamsCode{zeros, zeros});
}

void PcrIO::remove_phshifts(const std::string& identifier, PattIndex patt) {
  edit_flags_phase(identifier, "phshift", 0, patt);
  get_phase(identifier).erase(patt_key("shifts", patt));
}

// The empty third token is the slot for the ion switch, which add_bvs_ions fills later.
void PcrIO::add_bvs(const std::string& identifier) {
  edit_flags_phase(identifier, "jdi", 3);
  get_phase(identifier).set("bvs", TokenList{"3.000", "3.000", ""});
}

void PcrIO::remove_bvs(const std::string& identifier) {
  edit_flags_phase(identifier, "jdi", 0);
  PhaseRecord& phase = get_phase(identifier);
  phase.erase("bvs");
  // The ion lines go too, as they belong to the "bvs" line being removed.
  phase.erase("bvs_ions");
}

// Writes six starting values and six matching codes, replacing any the site already had. Token 10
// is the site's own marker for these extra lines and must agree with their presence.
void PcrIO::add_anisotropic_site(const std::string& identifier, const std::string& label) {
  SiteRecord& site = get_site(identifier, label);
  token_at(site.params, 10) = "2";
  site.anisotropy = split_ws("0.01116  0.00087  0.00501  0.00000  0.00000   0.00040");
  site.codeaniso = TokenList(6, "0.00");
}

void PcrIO::remove_anisotropic_site(const std::string& identifier, const std::string& label) {
  SiteRecord& site = get_site(identifier, label);
  token_at(site.params, 10) = "0";
  // Resetting the optionals, rather than emptying the lists, marks the lines as absent; the JSON
  // form then leaves them out as well.
  site.anisotropy.reset();
  site.codeaniso.reset();
}

// --- Tables and lists with a counter ----------------------------------------------------

std::optional<PcrTable> PcrIO::get_excluded(PattIndex patt) const {
  // The counter decides, not the section: a "nex" that is zero, negative or not an integer gives
  // nullopt without looking at the table.
  PcrValue nex = get_flags_global("nex", patt);
  if (!nex.is_int() || nex.as_int() <= 0) return std::nullopt;
  return custom_pcr.get<PcrTable>(patt_key("exclude", patt));
}

void PcrIO::replace_excluded(const PcrTable& table, PattIndex patt) {
  // Checked before anything changes, so a rejected table leaves counter and section as they were.
  // A table with no rows passes whatever its column count and sets "nex" to 0.
  if (table.cols != 2 && table.rows > 0) throw PcrError("Excluded regions need two columns");
  edit_flags_global("nex", static_cast<int>(table.rows), patt);
  custom_pcr.set(patt_key("exclude", patt), table);
}

void PcrIO::remove_excluded(PattIndex patt) {
  edit_flags_global("nex", 0, patt);
  custom_pcr.erase(patt_key("exclude", patt));
}

// Limits are numbered from 0, so k runs from 0 to count_limits() - 1.
TokenList PcrIO::get_limits(int k) const { return custom_pcr.get<TokenList>("limits" + std::to_string(k)); }

int PcrIO::count_limits() const {
  int n = 0;
  // Adds the bool as 0 or 1. The count comes from the keys themselves, not from the "nre" flag.
  for (const auto& kv : custom_pcr) n += key_has(kv.first, "limits");
  return n;
}

// Keys must stay gapless, because the count doubles as the next index: with limits0 and limits1
// present, the new entry is limits2 and "nre" becomes 3. A gap would make this overwrite an
// existing entry.
void PcrIO::add_limits(const TokenList& tokens) {
  int n = count_limits();
  custom_pcr.set("limits" + std::to_string(n), tokens);
  edit_flags_global("nre", n + 1);
}

// Swaps the tokens of one existing entry; the number of entries, and so "nre", stays the same.
void PcrIO::replace_limits(int k, const std::string& text) {
  custom_pcr.get<TokenList>("limits" + std::to_string(k)) = split_ws(text);
}

void PcrIO::remove_limits() {
  for (const std::string& key : custom_pcr.keys())
    if (key_has(key, "limits")) custom_pcr.erase(key);
  edit_flags_global("nre", 0);
}

// Takes away the highest index only, which keeps the numbering gapless for add_limits.
void PcrIO::remove_limits_one() {
  int n = count_limits();
  if (n == 0) throw PcrError("There are no limits to remove");
  custom_pcr.erase("limits" + std::to_string(n - 1));
  edit_flags_global("nre", n - 1);
}

Restraint PcrIO::get_restraint(int k) const {
  return custom_pcr.get<Restraint>("restraint" + std::to_string(k));
}

// Restraints follow the same scheme as limits: keys numbered from 0 without gaps, counted by name,
// with "nli" as the stored counter.
int PcrIO::count_restraint() const {
  int n = 0;
  for (const auto& kv : custom_pcr) n += key_has(kv.first, "restraint");
  return n;
}

void PcrIO::add_restraint(const Restraint& restraint) {
  // Read before the insertion, so n is both the new index and the old count.
  int n = count_restraint();
  custom_pcr.set("restraint" + std::to_string(n), restraint);
  edit_flags_global("nli", n + 1);
}

// Changes the values alone; the coefficients of the same restraint are edited by
// replace_restraint_coeff.
void PcrIO::replace_restraint_vals(int k, const std::string& text) {
  custom_pcr.get<Restraint>("restraint" + std::to_string(k)).values = split_ws(text);
}

void PcrIO::replace_restraint_coeff(int k, const std::string& text) {
  custom_pcr.get<Restraint>("restraint" + std::to_string(k)).coeff = split_ws(text);
}

void PcrIO::remove_restraint() {
  for (const std::string& key : custom_pcr.keys())
    if (key_has(key, "restraint")) custom_pcr.erase(key);
  edit_flags_global("nli", 0);
}

void PcrIO::remove_restraint_one() {
  int n = count_restraint();
  // Guards the index n - 1 below, which would otherwise name "restraint-1" and store a counter of
  // -1.
  if (n == 0) throw PcrError("There are no restraints to remove");
  custom_pcr.erase("restraint" + std::to_string(n - 1));
  edit_flags_global("nli", n - 1);
}

// --- Resolution file, pattern names, commands ---------------------------------------------

std::string PcrIO::get_irf(PattIndex patt) const {
  // A missing entry reads as an empty string, so callers cannot tell it from a stored empty name.
  const std::string* irf = custom_pcr.get_if<std::string>(patt_key("irf", patt));
  return irf ? *irf : std::string();
}

void PcrIO::replace_irf(const std::string& name, PattIndex patt) {
  custom_pcr.set(patt_key("irf", patt), name);
}

std::string PcrIO::get_names(PattIndex patt) const {
  // Pattern names exist only in multipattern mode and for a given pattern; other requests return
  // an empty name.
  if (!multipattern.value_or(false) || !patt) return {};
  const std::string* name = custom_pcr.get_if<std::string>(patt_key("name", patt));
  return name ? *name : std::string();
}

void PcrIO::replace_names(const std::string& name, PattIndex patt) {
  // Same condition as in get_names, so the call is silently ignored where the name could not be
  // read back.
  if (!multipattern.value_or(false) || !patt) return;
  custom_pcr.set(patt_key("name", patt), name);
}

void PcrIO::replace_global_vary(const std::vector<std::string>& words, PattIndex patt) {
  // The word list only gains its keyword here; storage is left to the text overload, which expects
  // the full command line and adds nothing.
  replace_global_vary("VARY " + join_ws(words), patt);
}

void PcrIO::replace_global_vary(const std::string& text, PattIndex patt) {
  custom_pcr.set(patt_key("varyglobal", patt), text);
}

void PcrIO::replace_global_fix(const std::vector<std::string>& words, PattIndex patt) {
  replace_global_fix("FIX " + join_ws(words), patt);
}

// Stored verbatim, so the text must already begin with its keyword.
void PcrIO::replace_global_fix(const std::string& text, PattIndex patt) {
  custom_pcr.set(patt_key("fixglobal", patt), text);
}

void PcrIO::replace_phase_commands(const std::string& identifier, const std::string& text) {
  PhaseRecord& phase = get_phase(identifier);
  // An empty block reads back as no commands, so store it that way.
  if (text.empty())
    phase.erase("commands");
  else
    phase.set("commands", text);
}

// Appends below the existing commands after trimming both: "A\n" plus "B\n" gives "A\nB". An old
// block of bare line feeds counts as empty, and if nothing remains the section is erased, in line
// with replace_phase_commands.
void PcrIO::add_phase_commands(const std::string& identifier, const std::string& text) {
  PhaseRecord& phase = get_phase(identifier);
  const std::string* old = phase.get_if<std::string>("commands");
  // The outer trim removes the joining line feed again when the added text is empty.
  std::string joined = old && !strip_line_feeds(*old).empty()
                           ? strip_line_feeds(strip_line_feeds(*old) + "\n" + text)
                           : strip_line_feeds(text);
  if (joined.empty())
    phase.erase("commands");
  else
    phase.set("commands", joined);
}

void PcrIO::clear_fix_vary_commands() {
  for (const std::string& key : custom_pcr.keys()) {
    // rfind with position 0 is a prefix test, so keys that carry a pattern suffix match as well.
    if (key.rfind("varyglobal", 0) == 0 || key.rfind("fixglobal", 0) == 0) custom_pcr.erase(key);
  }
  // Phases lose their whole command block, whatever commands it holds.
  for (auto& [key, value] : custom_pcr)
    if (auto* phase = std::get_if<PhaseRecord>(&value)) phase->erase("commands");
}

}  // namespace qx
