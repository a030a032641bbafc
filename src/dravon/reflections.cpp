// Reflection generation: allowed reflections, one per equivalent set, sorted by sinθ/λ.
#include "dravon/reflections.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "dravon/space_group.h"

namespace dravon {

namespace {

constexpr double kMaxBox = 5e7;

// The reflection shown for a set: fewest negative indices, then the largest.
bool better_representative(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const auto negatives = [](const std::array<int, 3>& m) { return (m[0] < 0) + (m[1] < 0) + (m[2] < 0); };
  if (negatives(a) != negatives(b)) return negatives(a) < negatives(b);
  return a > b;
}

}  // namespace

ReflectionList gen_hkl(const Cell& cell, const std::string& symbol, double smin, double smax) {
  return gen_hkl(cell, SpaceGroup::from_symbol(symbol, cell), smin, smax);
}

ReflectionList gen_hkl(const Cell& cell, const SpaceGroup& group, double smin, double smax) {
  const Matrix33 gs = reciprocal_metric_tensor(cell);
  ReflectionList out;
  if (!(smax > 0.0) || smax < smin) return out;
  const int hmax = static_cast<int>(std::ceil(2.0 * smax * cell.a));
  const int kmax = static_cast<int>(std::ceil(2.0 * smax * cell.b));
  const int lmax = static_cast<int>(std::ceil(2.0 * smax * cell.c));
  const double box = (2.0 * hmax + 1) * (2.0 * kmax + 1) * (2.0 * lmax + 1);
  if (box > kMaxBox)
    throw std::invalid_argument("Too many reflections up to sin(theta)/lambda = " + std::to_string(smax));
  const int nk = 2 * kmax + 1, nl = 2 * lmax + 1;
  std::vector<char> seen(static_cast<size_t>(box), 0);
  auto index = [&](int h, int k, int l) {
    return (static_cast<size_t>(h + hmax) * nk + (k + kmax)) * nl + (l + lmax);
  };
  const double lo = smin * (1.0 - 1e-12), hi = smax * (1.0 + 1e-12);
  struct Entry {
    std::array<int, 3> hkl;
    double s;
    int m;
  };
  std::vector<Entry> found;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        if (seen[index(h, k, l)] || (h == 0 && k == 0 && l == 0)) continue;
        const double s = sin_theta_over_lambda(gs, h, k, l);
        if (s < lo || s > hi) continue;
        const std::vector<std::array<int, 3>> set = group.equivalent_reflections(h, k, l);
        std::array<int, 3> best = set.front();
        for (const auto& m : set) {
          if (std::abs(m[0]) <= hmax && std::abs(m[1]) <= kmax && std::abs(m[2]) <= lmax)
            seen[index(m[0], m[1], m[2])] = 1;
          if (better_representative(m, best)) best = m;
        }
        if (group.is_absent(h, k, l)) continue;
        found.push_back({best, s, static_cast<int>(set.size())});
      }
  std::sort(found.begin(), found.end(),
            [](const Entry& a, const Entry& b) { return a.s != b.s ? a.s < b.s : a.hkl > b.hkl; });
  for (const Entry& e : found) {
    out.miller.push_back(e.hkl);
    out.sin_theta_over_lambda.push_back(e.s);
    out.multiplicity.push_back(e.m);
  }
  return out;
}

}  // namespace dravon
