// Calculated X-ray powder patterns and their weighted cross-correlation.
#include "dravon/similarity.h"

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <stdexcept>

#include "dravon/reflections.h"

namespace dravon {

namespace {

// Computes Gaussian-broadened powder patterns from crystal structures and scores how alike two of
// them are. simil_pow reads both CIF files and passes each structure with the same options to
// powder_pattern, so the two intensity arrays share one 2θ grid. There gen_hkl supplies the
// reflections, the structure factor is summed over weighted sites and symmetry operations, and
// each peak is added to the grid. weighted_cross_correlation then compares the arrays, tolerating
// small peak shifts.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// One site of the asymmetric unit; `weight` is occupancy × site multiplicity / number of
// operations, so that summing over the operations (without centring) counts each atom once.
struct Scatterer {
  const gemmi::IT92<double>::Coef* coef;
  double weight;
  double b_iso;
  std::array<double, 3> x;
};

// For a general position in a group of 48 operations and 4 centring vectors the weight is 192 / 48
// = 4, so the sum over 48 operations counts 192 atoms. A site of multiplicity 4 gets 4 / 48 and
// counts 4. The coefficient pointers refer to gemmi's static table and are not owned.
std::vector<Scatterer> scatterers(const Structure& st) {
  std::vector<Scatterer> out;
  const double n_ops = static_cast<double>(st.group.operations().size());
  for (const Site& s : st.sites) {
    const gemmi::Element el = gemmi::find_element(s.element.c_str());
    if (!gemmi::IT92<double>::has(el.elem))
      throw std::invalid_argument("no X-ray form factor for element " + s.element);
    const double weight = s.occupancy * site_multiplicity(st, s.fract) / n_ops;
    out.push_back({&gemmi::IT92<double>::get(el.elem), weight, s.b_iso, s.fract});
  }
  return out;
}

// |F|² of an allowed reflection: the centring translations only multiply F by
// their number, which the weights already hold.
double structure_factor_squared(const SpaceGroup& g, const std::vector<Scatterer>& atoms,
                                const std::array<int, 3>& h, double s) {
  std::vector<double> f(atoms.size());
  // Form factor and thermal damping depend on s alone, not on the operation, so they are worked
  // out once per reflection.
  for (size_t j = 0; j < atoms.size(); ++j)
    f[j] = atoms[j].coef->calculate_sf(s * s) * atoms[j].weight * std::exp(-atoms[j].b_iso * s * s);
  double re = 0.0, im = 0.0;
  for (const SymOp& op : g.operations()) {
    // Uses h·(Rx + t) = (hR)·x + h·t: the index row is multiplied by the rotation, hence
    // op.rot[0][i], and the atom positions stay untouched. Both parts are divided by kDen because
    // operations are stored in units of 1/24.
    double hr[3];
    for (int i = 0; i < 3; ++i)
      hr[i] = (h[0] * op.rot[0][i] + h[1] * op.rot[1][i] + h[2] * op.rot[2][i]) / double(SymOp::kDen);
    const double ht = (h[0] * op.tran[0] + h[1] * op.tran[1] + h[2] * op.tran[2]) / double(SymOp::kDen);
    for (size_t j = 0; j < atoms.size(); ++j) {
      const auto& x = atoms[j].x;
      const double phase = 2.0 * kPi * (hr[0] * x[0] + hr[1] * x[1] + hr[2] * x[2] + ht);
      re += f[j] * std::cos(phase);
      im += f[j] * std::sin(phase);
    }
  }
  return re * re + im * im;
}

// An existing literal path wins over the one with ".cif" added. If neither exists the path comes
// back unchanged, so the reader's error names what the caller passed.
std::string existing_path(const std::string& path) {
  if (!std::filesystem::exists(path) && std::filesystem::exists(path + ".cif")) return path + ".cif";
  return path;
}

}  // namespace

std::vector<double> powder_pattern(const Structure& st, const PowderOptions& o) {
  // Writing the tests as !(x > 0) also rejects NaN. Two points are the least for which the step
  // below has a non-zero divisor.
  if (o.points < 2 || !(o.peak_width > 0) || !(o.tth_max > 0) || o.tth_max > 180 || !(o.wavelength > 0))
    throw std::invalid_argument(
        "powder pattern needs at least 2 points, a positive width and 0 < 2theta max <= 180");
  std::vector<double> y(static_cast<size_t>(o.points), 0.0);
  const double step = o.tth_max / (o.points - 1);
  // Peaks centred up to three widths past tth_max still have tails inside the pattern. The cap at
  // 179° stays clear of θ = 90°, where the cosine in the Lorentz-polarization factor vanishes. The
  // defaults give 61.5° and smax = 0.332 Å⁻¹.
  const double tth_reach = std::min(179.0, o.tth_max + 3.0 * o.peak_width);
  const double smax = std::sin(tth_reach / 2 * kDeg) / o.wavelength;
  const ReflectionList refl = gen_hkl(st.cell, st.group, 0.0, smax);
  const std::vector<Scatterer> atoms = scatterers(st);
  // FWHM = 2·sqrt(2 ln 2)·σ, so a width of 0.5° gives σ = 0.212°.
  const double sigma = o.peak_width / (2.0 * std::sqrt(2.0 * std::log(2.0)));
  const double reach = 3.0 * o.peak_width;
  for (size_t r = 0; r < refl.size(); ++r) {
    const double s = refl.sin_theta_over_lambda[r];
    const double sin_t = s * o.wavelength;
    if (sin_t >= 1.0) continue;
    const double theta = std::asin(sin_t);
    const double tth = 2.0 * theta / kDeg;
    const double cos2t = std::cos(2.0 * theta);
    const double lp = (1.0 + cos2t * cos2t) / (sin_t * sin_t * std::cos(theta));
    const double intensity =
        refl.multiplicity[r] * structure_factor_squared(st.group, atoms, refl.miller[r], s) * lp;
    // Only points within three widths of the peak are touched. With the defaults a peak at 20°
    // covers points 617 to 716. For a peak too far past the end, first exceeds last and the loop
    // does not run.
    const int first = std::max(0, static_cast<int>(std::ceil((tth - reach) / step)));
    const int last = std::min(o.points - 1, static_cast<int>(std::floor((tth + reach) / step)));
    // Normalizes by area, so peak_width changes a peak's height but not its integrated intensity.
    const double norm = intensity / (sigma * std::sqrt(2.0 * kPi));
    for (int i = first; i <= last; ++i) {
      const double d = (i * step - tth) / sigma;
      y[i] += norm * std::exp(-0.5 * d * d);
    }
  }
  return y;
}

// Dividing by the geometric mean of the two self-correlations cancels the scale, so patterns
// differing by a positive factor still give 1.
double weighted_cross_correlation(const std::vector<double>& f, const std::vector<double>& g,
                                  int width_points) {
  if (f.size() != g.size()) throw std::invalid_argument("patterns of different lengths");
  const int n = static_cast<int>(f.size());
  auto correlation = [n](const std::vector<double>& p, const std::vector<double>& q, int shift) {
    double sum = 0.0;
    // Keeps both i and i + shift inside [0, n): for n = 5, shift 2 runs i from 0 to 2 and shift -2
    // from 2 to 4.
    const int lo = std::max(0, -shift), hi = std::min(n, n - shift);
    for (int i = lo; i < hi; ++i) sum += p[i] * q[i + shift];
    return sum;
  };
  double fg = 0.0, ff = 0.0, gg = 0.0;
  const int l = std::max(1, width_points);
  for (int r = -l + 1; r < l; ++r) {
    // For l = 3 the shifts -2 to 2 weigh 1/3, 2/3, 1, 2/3, 1/3. With l = 1 only the unshifted
    // product remains.
    const double w = 1.0 - std::abs(r) / static_cast<double>(l);
    fg += w * correlation(f, g, r);
    ff += w * correlation(f, f, r);
    gg += w * correlation(g, g, r);
  }
  // A pattern of zeros has no self-correlation; returning 0 avoids dividing by zero.
  if (ff <= 0.0 || gg <= 0.0) return 0.0;
  return fg / std::sqrt(ff * gg);
}

Similarity simil_pow(const std::string& cif_a, const std::string& cif_b, double points, double peak_width,
                     double tth_max) {
  PowderOptions o;
  o.points = static_cast<int>(std::lround(points));
  o.peak_width = peak_width;
  o.tth_max = tth_max;
  const Structure a = read_cif_structure(existing_path(cif_a));
  const Structure b = read_cif_structure(existing_path(cif_b));
  const std::vector<double> pa = powder_pattern(a, o);
  const std::vector<double> pb = powder_pattern(b, o);
  const double step = o.tth_max / (o.points - 1);
  // The triangle is fixed in degrees, so its width in points follows the grid: with the defaults
  // 2.0 / 0.0300 rounds to 67.
  const int width = static_cast<int>(std::lround(kSimilarityTriangleWidth / step));
  return {100.0 * weighted_cross_correlation(pa, pb, width)};
}

}  // namespace dravon
