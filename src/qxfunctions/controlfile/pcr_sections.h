// Section value kinds of a control file model and the ordered map that holds them.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qx {

/// A control-file operation or layout read/write failed (missing key, bad value, missing token).
class PcrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A line's white-space-separated words, kept exactly as written.
using TokenList = std::vector<std::string>;

/// A 2-D numeric table stored row-major (background points, excluded regions, Chebyshev
/// coefficients); `integer` marks integer tables (the Fourier-filter window and cycles).
struct PcrTable {
  std::size_t rows = 0;
  std::size_t cols = 0;
  std::vector<double> values;
  bool integer = false;

  PcrTable() = default;
  PcrTable(std::size_t r, std::size_t c, bool is_integer = false)
      : rows(r), cols(c), values(r * c, 0.0), integer(is_integer) {}
  /// Rows of equal length; throws PcrError on ragged rows.
  static PcrTable from_rows(const std::vector<std::vector<double>>& rows, bool is_integer = false);
  std::vector<std::vector<double>> to_rows() const;

  double& at(std::size_t r, std::size_t c) { return values[r * cols + c]; }
  double at(std::size_t r, std::size_t c) const { return values[r * cols + c]; }
  bool empty() const { return rows == 0; }
  bool operator==(const PcrTable&) const = default;
};

/// A value line and the refinement-code line that follows it.
struct ParamsCode {
  TokenList params;
  TokenList code;
  bool operator==(const ParamsCode&) const = default;
};

/// One atom site: parameter and code lines; anisotropic sites (N_t = 2) also hold
/// the six beta values and their codes.
struct SiteRecord {
  TokenList params;
  TokenList code;
  std::optional<TokenList> anisotropy;
  std::optional<TokenList> codeaniso;
  bool operator==(const SiteRecord&) const = default;
};

/// The three bond-valence ion lines: counts, cation text, anion text.
struct BvsIons {
  TokenList nions;
  std::string cations;
  std::string anions;
  bool operator==(const BvsIons&) const = default;
};

/// A restraint: the value line and the coefficient line.
struct Restraint {
  TokenList values;
  TokenList coeff;
  bool operator==(const Restraint&) const = default;
};

/// Map from text key to value that keeps insertion order.
template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }

  V* find(std::string_view key) {
    for (auto& kv : items_)
      if (kv.first == key) return &kv.second;
    return nullptr;
  }
  const V* find(std::string_view key) const {
    for (const auto& kv : items_)
      if (kv.first == key) return &kv.second;
    return nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  /// The value under `key`; throws PcrError when it is missing.
  V& at(std::string_view key) {
    if (V* v = find(key)) return *v;
    throw PcrError("Missing key " + std::string(key));
  }
  const V& at(std::string_view key) const {
    if (const V* v = find(key)) return *v;
    throw PcrError("Missing key " + std::string(key));
  }

  /// The value under `key` as kind T; throws PcrError when missing or of another kind.
  template <class T>
  T& get(std::string_view key) {
    if (T* t = std::get_if<T>(&at(key))) return *t;
    throw PcrError("Wrong kind of section " + std::string(key));
  }
  template <class T>
  const T& get(std::string_view key) const {
    if (const T* t = std::get_if<T>(&at(key))) return *t;
    throw PcrError("Wrong kind of section " + std::string(key));
  }
  /// The value as kind T, or null when missing or of another kind.
  template <class T>
  T* get_if(std::string_view key) {
    V* v = find(key);
    return v ? std::get_if<T>(v) : nullptr;
  }
  template <class T>
  const T* get_if(std::string_view key) const {
    const V* v = find(key);
    return v ? std::get_if<T>(v) : nullptr;
  }

  /// Replaces the value in place, or appends the key at the end.
  V& set(std::string key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    items_.emplace_back(std::move(key), std::move(value));
    return items_.back().second;
  }
  /// Appends without looking for an existing key (readers, which add each key once).
  V& append(std::string key, V value) {
    items_.emplace_back(std::move(key), std::move(value));
    return items_.back().second;
  }
  bool erase(std::string_view key) {
    for (auto it = items_.begin(); it != items_.end(); ++it)
      if (it->first == key) {
        items_.erase(it);
        return true;
      }
    return false;
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto& kv : items_) out.push_back(kv.first);
    return out;
  }
  bool operator==(const OrderedMap&) const = default;

 private:
  std::vector<value_type> items_;
};

/// Values inside a phase record: token list, line text ("name", "commands",
/// "spacegroup"), params/code pairs, sites and the bond-valence ion lines.
using PhaseSection = std::variant<TokenList, std::string, ParamsCode, SiteRecord, BvsIons>;
using PhaseRecord = OrderedMap<PhaseSection>;

/// Top-level values of `custom_pcr`: token list, line text (also "number"), numeric
/// table, params/code pair, phase record and restraint.
using PcrSection = std::variant<TokenList, std::string, PcrTable, ParamsCode, PhaseRecord, Restraint>;
using PcrSections = OrderedMap<PcrSection>;

}  // namespace qx
