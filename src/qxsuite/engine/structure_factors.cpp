/*
 * Computes |F|^2 for the reflections of a phase, at one or two wavelengths, and keeps the costly
 * parts between calls. squared first compares its input with the last call and returns the stored
 * result if nothing changed. Otherwise site_sums updates the geometric sum of each site and
 * reflection, redoing only what moved or is new, and squared combines these sums with occupancies,
 * displacement, scattering factors and dispersion. The caches are tied to the space group symbol,
 * so ops must be the operations of phase.spacegroup.
 */
#include "qxsuite/engine/structure_factors.h"

#include <algorithm>
#include <cmath>

#include "qxsuite/engine/anomalous.h"
#include "qxsuite/engine/crystal.h"

namespace qxengine {

namespace {

using Complex = std::complex<double>;

// gemmi stores rotations and translations as integers in units of 1/DEN, with DEN = 24, so a
// translation of 12 becomes 0.5.
RealOp real_op(const gemmi::Op& op) {
  RealOp ro;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) ro.r[i][j] = static_cast<double>(op.rot[i][j]) / gemmi::Op::DEN;
    ro.t[i] = static_cast<double>(op.tran[i]) / gemmi::Op::DEN;
  }
  return ro;
}

bool same_op(const gemmi::Op& a, const gemmi::Op& b) {
  for (int i = 0; i < 3; ++i) {
    // Translations are equal if they differ by whole cells: 18 and -6 differ by 24 and match. The
    // added DEN handles the negative remainders that % gives in C++.
    if (((a.tran[i] - b.tran[i]) % gemmi::Op::DEN + gemmi::Op::DEN) % gemmi::Op::DEN != 0) return false;
    for (int j = 0; j < 3; ++j)
      if (a.rot[i][j] != b.rot[i][j]) return false;
  }
  return true;
}

// The operations the site sums run over. With a centre of symmetry at the origin each operation
// has the partner -R, -t, whose term is the complex conjugate: one of each pair is summed and the
// real part doubled.
std::vector<RealOp> summed_ops(const gemmi::GroupOps& ops, bool& centric) {
  std::vector<gemmi::Op> all;
  for (const gemmi::Op& op : ops) all.push_back(op);
  gemmi::Op inversion = gemmi::Op::identity();
  for (auto& row : inversion.rot)
    for (int& v : row) v = -v;
  // Only an inversion without translation counts. With a centre elsewhere centric stays false and
  // all operations are summed.
  centric = std::any_of(all.begin(), all.end(), [&](const gemmi::Op& op) { return same_op(op, inversion); });
  std::vector<RealOp> out;
  std::vector<bool> taken(all.size(), false);
  for (size_t a = 0; a < all.size(); ++a) {
    if (taken[a]) continue;
    taken[a] = true;
    out.push_back(real_op(all[a]));
    if (!centric) continue;
    gemmi::Op partner = all[a];
    for (auto& row : partner.rot)
      for (int& v : row) v = -v;
    for (int& v : partner.tran) v = -v;
    // Searching onwards from a is enough, since every earlier operation is already taken. A
    // centric group with 8 operations leaves 4 to sum.
    for (size_t b = a + 1; b < all.size(); ++b)
      if (!taken[b] && same_op(all[b], partner)) {
        taken[b] = true;
        break;
      }
  }
  return out;
}

// Packs three indices into one integer, 21 bits each. The offset 2^20 makes them non-negative, so
// every index must lie between -2^20 and 2^20 - 1 or keys could collide.
std::int64_t hkl_key(int h, int k, int l) {
  constexpr std::int64_t kOff = 1 << 20;
  return ((h + kOff) << 42) | ((k + kOff) << 21) | (l + kOff);
}

// exp(2 pi i n p) for n = -n_max .. n_max, by powers of exp(2 pi i p) (the rounding grows by
// about one unit in the last place per step, far below what any result shows).
void phase_table(double p, int n_max, std::vector<Complex>& out) {
  // Entry n is stored at n + n_max. For p = 0.25 and n_max = 2 the table holds -1, -i, 1, i, -1.
  out.resize(static_cast<size_t>(2 * n_max + 1));
  const double arg = 2 * M_PI * p;
  const Complex step(std::cos(arg), std::sin(arg));
  Complex e(1, 0);
  out[static_cast<size_t>(n_max)] = e;
  for (int n = 1; n <= n_max; ++n) {
    e *= step;
    out[static_cast<size_t>(n_max + n)] = e;
    out[static_cast<size_t>(n_max - n)] = std::conj(e);
  }
}

// Compares just what enters the geometric sums. Element, occupancy and isotropic B are applied
// later in squared, so changing them costs no new sums; beta matters only when n_t is 2. The
// comparison is exact, so the smallest shift leads to a new sum.
bool same_geometry_site(const Site& a, const Site& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.n_t == b.n_t && (a.n_t != 2 || a.beta == b.beta);
}

}  // namespace

Scattering scattering_for(const Phase& phase, const Instrument& inst) {
  Scattering s;
  s.radiation = inst.radiation;
  s.lambda1 = inst.lambda1;
  // Zero means there is no second wavelength; squared tests for it before working out a second set
  // of factors.
  s.lambda2 = inst.ratio > 0 && inst.lambda2 > 0 ? inst.lambda2 : 0.0;
  s.anomalous = inst.radiation == Radiation::XRay && phase.anomalous;
  return s;
}

void StructureFactors::site_sums(const Phase& phase, const gemmi::GroupOps& ops,
                                 const std::vector<Hkl>& refl) {
  const size_t n_sites = phase.sites.size();
  // Sites whose position or anisotropic displacement changed are summed again for every
  // reflection known; every site for the reflections met for the first time.
  std::vector<bool> changed(n_sites, false);
  // Sums are stored in rows of n_sites values and depend on the operations, so a new group or
  // another number of sites makes all of them useless.
  if (phase.spacegroup != spacegroup_ || n_sites != sites_.size()) {
    sum_index_.clear();
    slot_hkl_.clear();
    sums_.clear();
    summed_.clear();
    n_max_ = {0, 0, 0};
  } else {
    for (size_t j = 0; j < n_sites; ++j) changed[j] = !same_geometry_site(phase.sites[j], sites_[j]);
  }
  // Slots from this index on are new in this call. emplace fails for a known reflection, which
  // keeps its slot, so slots are only ever appended and old rows stay in place.
  const size_t first = slot_hkl_.size();
  for (const Hkl& h : refl) {
    if (!sum_index_.emplace(hkl_key(h.h, h.k, h.l), slot_hkl_.size()).second) continue;
    slot_hkl_.push_back({h.h, h.k, h.l});
    n_max_[0] = std::max(n_max_[0], std::abs(h.h));
    n_max_[1] = std::max(n_max_[1], std::abs(h.k));
    n_max_[2] = std::max(n_max_[2], std::abs(h.l));
  }
  const size_t n_slots = slot_hkl_.size();
  // No site moved and no reflection is new: the stored sums are still right.
  if (n_sites == 0 || (first == n_slots && std::find(changed.begin(), changed.end(), true) == changed.end()))
    return;
  if (summed_.empty()) summed_ = summed_ops(ops, centric_);
  sums_.resize(n_slots * n_sites);
  const std::vector<RealOp>& summed = summed_;
  std::vector<std::vector<Complex>> tables(3 * summed.size());
  for (size_t j = 0; j < n_sites; ++j) {
    // With 100 known and 20 new reflections, an unchanged site is summed for the 20 and a moved
    // one for all 120.
    const size_t from = changed[j] ? 0 : first;
    if (from == n_slots) continue;
    const Site& s = phase.sites[j];
    for (size_t o = 0; o < summed.size(); ++o) {
      const RealOp& ro = summed[o];
      // The phase of h(Rx + t) splits into one factor per axis, so three small tables per
      // operation replace a sine and cosine for every reflection. They must reach n_max_, which
      // covers old slots too, as a moved site is summed again for those.
      for (int c = 0; c < 3; ++c)
        phase_table(ro.r[c][0] * s.x + ro.r[c][1] * s.y + ro.r[c][2] * s.z + ro.t[c], n_max_[c],
                    tables[3 * o + static_cast<size_t>(c)]);
    }
    for (size_t m = from; m < n_slots; ++m) {
      const std::array<int, 3>& hk = slot_hkl_[m];
      Complex sum(0, 0);
      for (size_t o = 0; o < summed.size(); ++o) {
        Complex e = tables[3 * o][static_cast<size_t>(hk[0] + n_max_[0])] *
                    tables[3 * o + 1][static_cast<size_t>(hk[1] + n_max_[1])] *
                    tables[3 * o + 2][static_cast<size_t>(hk[2] + n_max_[2])];
        if (s.n_t == 2) {
          // Anisotropic betas act on the index vector rotated into the site's frame: h' = h R.
          const RealOp& ro = summed[o];
          double hp[3];
          for (int c = 0; c < 3; ++c) hp[c] = hk[0] * ro.r[0][c] + hk[1] * ro.r[1][c] + hk[2] * ro.r[2][c];
          const auto& b = s.beta;
          e *= std::exp(-(b[0] * hp[0] * hp[0] + b[1] * hp[1] * hp[1] + b[2] * hp[2] * hp[2] +
                          2 * (b[3] * hp[0] * hp[1] + b[4] * hp[0] * hp[2] + b[5] * hp[1] * hp[2])));
        }
        sum += e;
      }
      // The skipped partner terms are the complex conjugates, so adding them doubles the real part
      // and cancels the imaginary one.
      if (centric_) sum = Complex(2 * sum.real(), 0);
      sums_[m * n_sites + j] = sum;
    }
  }
}

// The returned reference points to a member that the next call with other input overwrites; copy
// it to keep it. The cell is not compared directly but acts through the d of each reflection.
const SquaredFactors& StructureFactors::squared(const Phase& phase, const gemmi::GroupOps& ops,
                                                const std::vector<Hkl>& refl, const Scattering& scattering,
                                                double bov) {
  const auto same_refl = [&] {
    if (refl.size() != refl_.size()) return false;
    for (size_t n = 0; n < refl.size(); ++n)
      if (refl[n].h != refl_[n].h || refl[n].k != refl_[n].k || refl[n].l != refl_[n].l ||
          refl[n].d != refl_[n].d)
        return false;
    return true;
  };
  if (valid_ && bov == bov_ && scattering == scattering_ && phase.sites == sites_ &&
      phase.spacegroup == spacegroup_ && same_refl())
    return result_;
  // Stays false until the result is complete, so an exception on the way cannot leave a
  // half-filled result to be returned as current.
  valid_ = false;
  // Has to run before the members below are updated, because it finds the moved sites by comparing
  // phase with the old sites_ and spacegroup_.
  site_sums(phase, ops, refl);
  spacegroup_ = phase.spacegroup;
  sites_ = phase.sites;
  refl_ = refl;
  scattering_ = scattering;
  bov_ = bov;

  // Distinct elements and displacement values of the sites.
  const size_t n_sites = phase.sites.size();
  std::vector<std::string> elements;
  std::vector<size_t> element_of_site(n_sites), b_of_site(n_sites);
  std::vector<double> bs;
  for (size_t j = 0; j < n_sites; ++j) {
    const Site& s = phase.sites[j];
    const std::string e = element_of(s.type);
    auto it = std::find(elements.begin(), elements.end(), e);
    // If the element is new, the iterator is at the end and the index equals the current size,
    // which is where the next line puts it.
    element_of_site[j] = static_cast<size_t>(it - elements.begin());
    if (it == elements.end()) elements.push_back(e);
    // Anisotropic sites already had their damping applied inside the sums, so they get B = 0 here
    // and the factor exp(0) = 1.
    const double b = s.n_t == 2 ? 0.0 : s.biso;
    auto bt = std::find(bs.begin(), bs.end(), b);
    b_of_site[j] = static_cast<size_t>(bt - bs.begin());
    if (bt == bs.end()) bs.push_back(b);
  }
  const double lambdas[2] = {scattering.lambda1, scattering.lambda2};
  std::vector<Complex> dispersion[2];
  bool imaginary = false;
  for (int w = 0; w < 2; ++w) {
    dispersion[w].assign(elements.size(), Complex(0, 0));
    if (!scattering.anomalous || !(lambdas[w] > 0)) continue;
    for (size_t e = 0; e < elements.size(); ++e) {
      const Anomalous a = anomalous_scattering(elements[e], lambdas[w]);
      dispersion[w][e] = Complex(a.fp, a.fpp);
      imaginary = imaginary || a.fpp != 0;
    }
  }
  // F(h) and F(-h) differ in size only if dispersion has an imaginary part and the structure has
  // no centre at the origin. centric_ was set by site_sums.
  const bool friedel_pairs = imaginary && !centric_;
  // Without dispersion the factors do not depend on the wavelength, so f2_2 is then a copy of f2.
  const bool second = lambdas[1] > 0 && scattering.anomalous;

  result_.f2.assign(refl.size(), 0.0);
  result_.f2_2.assign(refl.size(), 0.0);
  std::vector<double> f0(elements.size()), t(bs.size());
  std::vector<Complex> g(elements.size());
  for (size_t n = 0; n < refl.size(); ++n) {
    const Hkl& hk = refl[n];
    // (sin(theta)/lambda)^2 is 1/(4 d^2): d = 2 gives 0.0625.
    const double stol2 = 0.25 / (hk.d * hk.d);
    for (size_t e = 0; e < elements.size(); ++e)
      f0[e] = scattering_factor(elements[e], scattering.radiation, stol2);
    for (size_t b = 0; b < bs.size(); ++b) t[b] = std::exp(-bs[b] * stol2);
    std::fill(g.begin(), g.end(), Complex(0, 0));
    const Complex* sums = sums_.data() + sum_index_.at(hkl_key(hk.h, hk.k, hk.l)) * n_sites;
    // Grouping by element lets both wavelengths reuse g; only the factor fe changes between them.
    for (size_t j = 0; j < n_sites; ++j)
      g[element_of_site[j]] += phase.sites[j].occ * t[b_of_site[j]] * sums[j];
    // The factor 2 is there because the overall B is applied to the squared amplitude.
    const double overall = std::exp(-2 * bov * stol2);
    for (int w = 0; w < (second ? 2 : 1); ++w) {
      Complex f(0, 0), f_minus(0, 0);
      for (size_t e = 0; e < elements.size(); ++e) {
        const Complex fe = f0[e] + dispersion[w][e];
        f += fe * g[e];
        // Occupancies and damping are real, so the sum for -h is the conjugate of g while fe stays
        // as it is. The mean of both squares is stored.
        if (friedel_pairs) f_minus += fe * std::conj(g[e]);
      }
      const double f2 = friedel_pairs ? 0.5 * (std::norm(f) + std::norm(f_minus)) : std::norm(f);
      (w == 0 ? result_.f2 : result_.f2_2)[n] = f2 * overall;
    }
    if (!second) result_.f2_2[n] = result_.f2[n];
  }
  valid_ = true;
  return result_;
}

// One-off form with a fresh cache, so nothing is reused between calls; keep a StructureFactors
// object for repeated calls on the same phase.
SquaredFactors structure_factors_squared(const Phase& phase, const gemmi::GroupOps& ops,
                                         const std::vector<Hkl>& refl, const Scattering& scattering,
                                         double bov) {
  StructureFactors sf;
  return sf.squared(phase, ops, refl, scattering, bov);
}

}  // namespace qxengine
