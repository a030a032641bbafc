// Space groups: parsing of symbols, numbers and operation lists; symmetry operations.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "dravon/cell.h"

namespace dravon {

/// A symmetry operation x' = R x + t; translations are in units of 1/24.
struct SymOp {
  static constexpr int kDen = 24;
  std::array<std::array<int, 3>, 3> rot{};
  std::array<int, 3> tran{};
};

/// One of the 230 space groups in a tabulated setting.
class SpaceGroup {
 public:
  /// P 1.
  SpaceGroup();

  /// Parses a number ("227") or a Hermann-Mauguin symbol with or without
  /// blanks ("P 21/c", "P21/c", "F m -3 m", "Fd3m", "R -3 m:R", "P 42/m 21/n 2/m").
  /// Without a setting suffix the origin choice 2 and hexagonal axes are taken;
  /// when `cell` is given, its angles choose rhombohedral axes for an R group
  /// whose cell has a = b = c and α = β = γ. Throws UnknownSpaceGroupError.
  static SpaceGroup from_symbol(const std::string& symbol, const std::optional<Cell>& cell = std::nullopt);

  /// Builds the group from symmetry operations written as "x,y,z" triplets
  /// (centring translations included); the operations fix the setting. A
  /// group in a setting the tables lack keeps its operations, with number()
  /// 0 and an empty symbol. Throws UnknownSpaceGroupError when a triplet is
  /// malformed or the operations do not form a space group.
  static SpaceGroup from_operations(const std::vector<std::string>& triplets);

  int number() const { return number_; }
  /// Hermann-Mauguin symbol with blanks, e.g. "F d -3 m".
  const std::string& hm() const { return hm_; }
  /// Setting suffix: '1', '2', 'H', 'R' or 0 when the group has a single setting.
  char setting() const { return setting_; }
  /// Symbol with its setting suffix, e.g. "F d -3 m:2".
  std::string symbol() const;
  /// "Triclinic", "Monoclinic", "Orthorhombic", "Tetragonal", "Trigonal",
  /// "Hexagonal" or "Cubic".
  std::string crystal_system() const;
  /// "-1", "2/m", "mmm", "4/m", "4/mmm", "-3", "-3m1", "-31m", "6/m", "6/mmm",
  /// "m-3" or "m-3m".
  std::string laue_symbol() const;
  /// Lattice centring letter of the symbol (P, A, B, C, I, F, R).
  char centring() const { return hm_.empty() ? centring_letter_ : hm_[0]; }
  bool rhombohedral_axes() const { return setting_ == 'R'; }

  /// Operations without centring; the first is the identity.
  const std::vector<SymOp>& operations() const { return ops_; }
  /// Centring translations, the first is (0, 0, 0).
  const std::vector<std::array<int, 3>>& centring_vectors() const { return centring_; }

  /// True when reflection hkl is systematically absent.
  bool is_absent(int h, int k, int l) const;
  /// The distinct reflections equivalent to hkl in the Laue class.
  std::vector<std::array<int, 3>> equivalent_reflections(int h, int k, int l) const;

 private:
  int number_ = 1;
  std::string hm_ = "P 1";
  char setting_ = 0;
  char centring_letter_ = 'P';  // for groups without a symbol
  std::vector<SymOp> ops_;
  std::vector<std::array<int, 3>> centring_;
};

}  // namespace dravon
