// One pattern group of the import dialog: parallel lists, element i of each belonging to file i.
#pragma once

#include <QList>
#include <QStringList>
#include <array>
#include <optional>

namespace qxgui {

struct PatternGroup {
  QStringList patterns;
  QStringList irf;
  QStringList fmt;
  QStringList res;
  QList<std::array<double, 3>> wavelength;
  QStringList radiation;
  QStringList geometry;
  QList<std::optional<double>> option_ilo;

  /// Never received files (or cleared).
  bool empty() const { return patterns.isEmpty(); }
  int size() const { return static_cast<int>(patterns.size()); }
  /// Every list has the length of `patterns`.
  bool lists_aligned() const {
    const auto n = patterns.size();
    return irf.size() == n && fmt.size() == n && res.size() == n && wavelength.size() == n &&
           radiation.size() == n && geometry.size() == n && option_ilo.size() == n;
  }
};

/// Keys of a group record, in column order.
inline const QStringList& pattern_group_keys() {
  static const QStringList keys = {"patterns",   "irf",       "fmt",      "res",
                                   "wavelength", "radiation", "geometry", "option_ilo"};
  return keys;
}

}  // namespace qxgui
