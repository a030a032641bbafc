// Reflection generation: allowed reflections, one per equivalent set, sorted by sinθ/λ.
#include "dravon/reflections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>

#include "dravon/space_group.h"

namespace dravon {

namespace {

// Lists the allowed reflections between two limits of sinθ/λ. gen_hkl walks a box of indices that
// encloses the limiting sphere, and Orbits expands each new reflection into its equivalents. These
// are marked as seen, so one representative and the size of the set are stored. Indices travel as
// packed integers, which makes sorting and removing duplicates cheap.
constexpr double kMaxBox = 5e7;
// Shifts an index to a non-negative 21-bit number; indices must lie between -1048576 and 1048575.
constexpr int kOffset = 1 << 20;

// Miller indices packed into one integer that sorts like (h, k, l).
int64_t pack(int h, int k, int l) {
  return (static_cast<int64_t>(h + kOffset) << 42) | (static_cast<int64_t>(k + kOffset) << 21) |
         static_cast<int64_t>(l + kOffset);
}

std::array<int, 3> unpack(int64_t key) {
  const int64_t mask = (int64_t{1} << 21) - 1;
  return {static_cast<int>((key >> 42) & mask) - kOffset, static_cast<int>((key >> 21) & mask) - kOffset,
          static_cast<int>(key & mask) - kOffset};
}

// The reflection shown for a set: fewest negative indices, then the largest.
bool better_representative(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const auto negatives = [](const std::array<int, 3>& m) { return (m[0] < 0) + (m[1] < 0) + (m[2] < 0); };
  if (negatives(a) != negatives(b)) return negatives(a) < negatives(b);
  return a > b;
}

// Rotation parts acting on row vectors of indices: (hkl)' = (hkl) R.
struct Orbits {
  explicit Orbits(const SpaceGroup& g) {
    for (const SymOp& op : g.operations()) {
      // The indices of `rot` are swapped because hkl multiplies the matrix from the left, and the
      // division by kDen turns its scaled entries into plain integers.
      std::array<int, 9> r{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = op.rot[j][i] / SymOp::kDen;
      rots.push_back(r);
    }
    // Two slots per rotation, for the reflection and its Friedel mate. The buffer is reused, so a
    // result must be read before the next call of of().
    keys.resize(2 * rots.size());
  }

  // Fills `keys` with the distinct equivalents of hkl (Friedel pairs included); returns their number.
  size_t of(int h, int k, int l) {
    size_t n = 0;
    for (const auto& r : rots) {
      const int a = r[0] * h + r[1] * k + r[2] * l;
      const int b = r[3] * h + r[4] * k + r[5] * l;
      const int c = r[6] * h + r[7] * k + r[8] * l;
      keys[n++] = pack(a, b, c);
      keys[n++] = pack(-a, -b, -c);
    }
    std::sort(keys.begin(), keys.begin() + n);
    // With the four rotations of 222, reflection 100 fills 8 slots but leaves only 100 and -100,
    // so the count is 2.
    return std::unique(keys.begin(), keys.begin() + n) - keys.begin();
  }

  std::vector<std::array<int, 9>> rots;
  std::vector<int64_t> keys;
};

}  // namespace

std::vector<std::array<int, 3>> SpaceGroup::equivalent_reflections(int h, int k, int l) const {
  Orbits orbits(*this);
  const size_t n = orbits.of(h, k, l);
  std::vector<std::array<int, 3>> out;
  for (size_t i = 0; i < n; ++i) out.push_back(unpack(orbits.keys[i]));
  return out;
}

ReflectionList gen_hkl(const Cell& cell, const std::string& symbol, double smin, double smax) {
  return gen_hkl(cell, SpaceGroup::from_symbol(symbol, cell), smin, smax);
}

ReflectionList gen_hkl(const Cell& cell, const SpaceGroup& group, double smin, double smax) {
  const Matrix33 gs = reciprocal_metric_tensor(cell);
  ReflectionList out;
  // Written as a negation so that a NaN limit also gives an empty list.
  if (!(smax > 0.0) || smax < smin) return out;
  // An index h cannot exceed a times the length of the reciprocal vector, which is 2 sinθ/λ; this
  // holds for oblique cells too. The small excess guards against rounding: smax 0.5 and a = 4 give
  // hmax 5.
  const double reach = 2.0 * smax * (1.0 + 1e-9);
  const int hmax = static_cast<int>(std::ceil(reach * cell.a));
  const int kmax = static_cast<int>(std::ceil(reach * cell.b));
  const int lmax = static_cast<int>(std::ceil(reach * cell.c));
  // Computed in floating point so that a huge box is rejected before it can overflow an integer or
  // the memory for `seen`.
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
    double s;
    int64_t key;
    int m;
  };
  std::vector<Entry> found;
  Orbits orbits(group);
  // (2 sinθ/λ)² = q(h, k, l) = A l² + B l + C; only l inside the sphere q <= qmax are visited.
  const double qmax = 4.0 * hi * hi;
  const double qa = gs[2][2];
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k) {
      const double qb = 2.0 * (gs[0][2] * h + gs[1][2] * k);
      const double qc = gs[0][0] * h * h + gs[1][1] * k * k + 2.0 * gs[0][1] * h * k;
      const double disc = qb * qb - 4.0 * qa * (qc - qmax);
      // The row of reflections along l misses the sphere altogether.
      if (disc < 0.0) continue;
      const double root = std::sqrt(disc);
      // Rounding outwards may add an l just beyond the sphere; the exact test on s below removes
      // it.
      const int l_first = std::max(-lmax, static_cast<int>(std::floor((-qb - root) / (2.0 * qa))));
      const int l_last = std::min(lmax, static_cast<int>(std::ceil((-qb + root) / (2.0 * qa))));
      for (int l = l_first; l <= l_last; ++l) {
        if (seen[index(h, k, l)] || (h == 0 && k == 0 && l == 0)) continue;
        const double s = sin_theta_over_lambda(gs, h, k, l);
        if (s < lo || s > hi) continue;
        const size_t n = orbits.of(h, k, l);
        std::array<int, 3> best = unpack(orbits.keys[0]);
        for (size_t i = 0; i < n; ++i) {
          const std::array<int, 3> m = unpack(orbits.keys[i]);
          // Equivalents outside the box have no place in `seen` and must not be indexed.
          if (std::abs(m[0]) <= hmax && std::abs(m[1]) <= kmax && std::abs(m[2]) <= lmax)
            seen[index(m[0], m[1], m[2])] = 1;
          if (better_representative(m, best)) best = m;
        }
        // Tested after marking, so the other members of an absent set are skipped without being
        // expanded again.
        if (group.is_absent(h, k, l)) continue;
        found.push_back({s, pack(best[0], best[1], best[2]), static_cast<int>(n)});
      }
    }
  // Equal s is ordered by the larger key first, which makes the order of the list reproducible.
  std::sort(found.begin(), found.end(),
            [](const Entry& a, const Entry& b) { return a.s != b.s ? a.s < b.s : a.key > b.key; });
  out.miller.reserve(found.size());
  out.sin_theta_over_lambda.reserve(found.size());
  out.multiplicity.reserve(found.size());
  for (const Entry& e : found) {
    out.miller.push_back(unpack(e.key));
    out.sin_theta_over_lambda.push_back(e.s);
    out.multiplicity.push_back(e.m);
  }
  return out;
}

}  // namespace dravon
