// PcrIO construction, key renumbering and the section lookups shared by the operations.
#include <filesystem>

#include "qxfunctions/controlfile/pcr.h"

namespace qx {

// The first row sets the column count, and an empty list gives a 0 by 0 table. Each row's length
// is checked before its values are copied, so at() stays inside the storage: {{1,2},{3}} throws at
// the second row.
PcrTable PcrTable::from_rows(const std::vector<std::vector<double>>& rows, bool is_integer) {
  PcrTable t(rows.size(), rows.empty() ? 0 : rows.front().size(), is_integer);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != t.cols) throw PcrError("Rows of a table differ in length");
    for (std::size_t c = 0; c < t.cols; ++c) t.at(r, c) = rows[r][c];
  }
  return t;
}

std::vector<std::vector<double>> PcrTable::to_rows() const {
  std::vector<std::vector<double>> out(rows, std::vector<double>(cols));
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) out[r][c] = at(r, c);
  return out;
}

PcrIO::PcrIO(std::string folder, std::string id) : path(std::move(folder)), jobid(std::move(id)) {
  // An empty id is replaced by the last folder name of the path. "data/run1/" has no file name
  // after its trailing slash, so one step up to the parent gives "run1".
  if (jobid.empty()) {
    std::filesystem::path p = std::filesystem::path(path).lexically_normal();
    if (!p.has_filename() && p.has_parent_path()) p = p.parent_path();
    jobid = p.filename().string();
  }
}

std::string PcrIO::pcr_file() const { return (std::filesystem::path(path) / (jobid + ".pcr")).string(); }

int token_int(const std::string& token) {
  PcrValue v = token_value(token);
  // The accepted range is symmetric, so -2147483648 is refused as well as values above 2147483647.
  if (!v.is_int() || v.as_int() > 2147483647LL || v.as_int() < -2147483647LL)
    throw PcrError("Not an integer: " + token);
  return static_cast<int>(v.as_int());
}

const std::string& token_at(const TokenList& tokens, int k) {
  if (k < 1 || static_cast<std::size_t>(k) > tokens.size())
    throw PcrError("Missing token " + std::to_string(k));
  return tokens[k - 1];
}

std::string& token_at(TokenList& tokens, int k) {
  if (k < 1 || static_cast<std::size_t>(k) > tokens.size())
    throw PcrError("Missing token " + std::to_string(k));
  return tokens[k - 1];
}

int PcrIO::get_patt_num() const {
  if (multipattern.value_or(false)) return token_int(token_at(custom_pcr.get<TokenList>("npatt"), 1));
  return 1;
}

// "npatt" holds the pattern count followed by one flag per pattern, which is why its size must be
// the flag count plus one. Cutting it to one token keeps the count: flags {1, 0} turn "2 1 1" into
// "2 1 0".
void PcrIO::exclude_patterns(const std::vector<int>& flags) {
  if (!multipattern.value_or(false)) throw PcrError("Pattern flags exist only in a multi-pattern model");
  TokenList& npatt = custom_pcr.get<TokenList>("npatt");
  if (flags.size() + 1 != npatt.size()) throw PcrError("One on/off flag per pattern is needed");
  npatt.resize(1);
  for (int f : flags) npatt.push_back(std::to_string(f));
}

namespace {
// Renames keys made of the prefix and digits to consecutive numbers from 0, keeping map order:
// "phase0", "phase2" become "phase0", "phase1". Building a second map means old and new names
// never collide half way.
template <class Map>
void renumber(Map& map, const std::string& prefix) {
  Map out;
  out.reserve(map.size());
  int next = 0;
  for (auto& [key, value] : map) {
    // The size test demands at least one character after the prefix, so a key equal to the bare
    // prefix keeps its name.
    bool numbered = key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
                    key.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
    out.append(numbered ? prefix + std::to_string(next++) : key, std::move(value));
  }
  map = std::move(out);
}
}  // namespace

void PcrIO::reformat_phase_keys() { renumber(custom_pcr, "phase"); }

void PcrIO::reformat_atom_keys(const std::string& identifier) { renumber(get_phase(identifier), "atom"); }

// Looks phases up by number, so "phase0" to "phase(nph-1)" must all exist; a gap throws from get.
// The position of a name in the result is therefore its key number, which phase_key relies on.
std::vector<std::string> PcrIO::read_ids() const {
  int nph = get_flags_global("nph").is_int() ? static_cast<int>(get_flags_global("nph").as_int()) : -1;
  if (nph < 0) throw PcrError("Nph is not an integer");
  std::vector<std::string> ids;
  for (int p = 0; p < nph; ++p) {
    std::string name = custom_pcr.get<PhaseRecord>("phase" + std::to_string(p)).get<std::string>("name");
    // The search restarts from the beginning after each removal, so every ".cif" goes, including
    // one formed by joining the pieces around an earlier one.
    for (std::size_t pos; (pos = name.find(".cif")) != std::string::npos;) name.erase(pos, 4);
    ids.push_back(name);
  }
  return ids;
}

// The suffix is added when the model is multi-pattern and an index is given: "profile1" with index
// 2 gives "profile1patt2". In a single-pattern model the index is ignored.
std::string PcrIO::patt_key(const std::string& key, PattIndex patt) const {
  if (multipattern.value_or(false) && patt) return key + "patt" + std::to_string(*patt);
  return key;
}

int PcrIO::pattern_job(PattIndex patt) const {
  PcrValue job = get_flags_global("job", multipattern.value_or(false) ? patt : PattIndex{});
  if (!job.is_int()) throw PcrError("Job is not an integer");
  return static_cast<int>(job.as_int());
}

// When two phases share a name, the one with the lower number is returned. The identifier must be
// given as read_ids yields it, without ".cif".
std::string PcrIO::phase_key(const std::string& identifier) const {
  std::vector<std::string> ids = read_ids();
  for (std::size_t p = 0; p < ids.size(); ++p)
    if (ids[p] == identifier) return "phase" + std::to_string(p);
  throw PcrError("Phase " + identifier + " not found");
}

PhaseRecord& PcrIO::get_phase(const std::string& identifier) {
  return custom_pcr.get<PhaseRecord>(phase_key(identifier));
}

const PhaseRecord& PcrIO::get_phase(const std::string& identifier) const {
  return custom_pcr.get<PhaseRecord>(phase_key(identifier));
}

// The label is compared with the first parameter token, and sites are told apart by their stored
// kind, not their key. The reference points into the phase's vector, so adding or erasing entries
// there can invalidate it.
SiteRecord& PcrIO::get_site(const std::string& identifier, const std::string& label) {
  for (auto& [key, value] : get_phase(identifier))
    if (auto* site = std::get_if<SiteRecord>(&value))
      if (!site->params.empty() && site->params[0] == label) return *site;
  throw PcrError("Site " + label + " not found in phase " + identifier);
}

const SiteRecord& PcrIO::get_site(const std::string& identifier, const std::string& label) const {
  for (const auto& [key, value] : get_phase(identifier))
    if (const auto* site = std::get_if<SiteRecord>(&value))
      if (!site->params.empty() && site->params[0] == label) return *site;
  throw PcrError("Site " + label + " not found in phase " + identifier);
}

}  // namespace qx
