// Anisotropic size and strain broadening: widths per reflection, reading the models, their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <tuple>

#include "job_folder.h"
#include "model_fixtures.h"
#include "qxfunctions/outputs/micio.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/outputs.h"
#include "qxsuite/engine/run.h"

using namespace qxengine;

namespace {

// Radians per degree: multiplying turns degrees into radians, dividing turns radians into degrees.
// Angles and widths are kept in degrees 2theta throughout, so each trigonometric call needs the
// factor.
constexpr double kDeg = M_PI / 180.0;
// The same value as lambda1 in qxtest::lab_pattern. Widths worked out here can therefore be
// compared with those of a calculated pattern; changing one without the other breaks the peak
// tests.
constexpr double kLambda = 1.54059;

// Solves Bragg's law for 2theta in degrees. It needs d >= lambda / 2, about 0.770, because asin
// gives NaN beyond that. For d = 2.8201 the sine is 0.2731 and the result about 31.7.
double bragg(double d) { return 2 * std::asin(kLambda / (2 * d)) / kDeg; }

// Scherrer width with a shape constant of 1, in degrees 2theta, for a size in the unit of the
// wavelength. A size of 350 gives 1.54059 / 350 = 0.0044 rad, or 0.252 degrees, before the
// division by cos(theta).
double scherrer_fwhm(double size, double two_theta) {
  return kLambda / (size * std::cos(0.5 * two_theta * kDeg)) / kDeg;
}

// The metric gives 1/d^2 from the full cell, so this holds for oblique cells too. The indices 0 0
// 0 have no spacing and must not be passed.
double d_of(const Phase& ph, int h, int k, int l) {
  return 1 / std::sqrt(make_metric(ph.cell).inv_d2(h, k, l));
}

// Builds a new AnisotropicBroadening on each call, so a coefficient changed between two calls
// takes effect in the second. The finite-difference test relies on this. The phase needs at least
// one profile, as profile[0] is read.
MicroWidths widths_of(const Phase& ph, int h, int k, int l) {
  const double d = d_of(ph, h, k, l);
  return AnisotropicBroadening(ph, ph.profile[0]).widths(h, k, l, d, bragg(d), kLambda);
}

// Takes the sites and the single profile from corundum and replaces only group and cell. The phase
// name stays "Corundum", which matters to nothing that looks up phases by name here.
Phase hexagonal() {
  Phase p = qxtest::corundum();
  p.spacegroup = "P 63/m m c";
  p.cell = {3.2, 3.2, 5.2, 90, 90, 120};
  return p;
}

// A phase without sites: enough for sizes and widths, which need the cell, the group and the
// profile. The resize supplies the profile[0] that the tests fill.
Phase monoclinic_b() {
  Phase p;
  p.name = "mono";
  p.spacegroup = "P 1 21/c 1";
  p.cell = {5.0, 7.0, 9.0, 90, 105, 90};
  p.profile.resize(1);
  return p;
}

// Splits at any run of whitespace, so column padding yields no empty words and a blank line yields
// an empty list.
std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Reads the fixture anew for each caller, so a test may edit its copy without affecting others.
// The check is an EXPECT because the ASSERT macros return without a value and cannot be used in a
// function that returns one.
qx::PcrIO fixture_pcr() {
  qx::PcrIO pcr(std::string(KALVENOR_FIXTURES) + "/engine", "zno_micro");
  EXPECT_TRUE(pcr.read_custom_pcr());
  return pcr;
}

}  // namespace

// An isotropic expansion (y00 alone, or k00 alone for a cubic phase) gives the same size for every
// reflection and the Scherrer width lambda / (D cos theta).
TEST(EngineMicrostructure, IsotropicSizeGivesScherrerWidth) {
  // Each case pairs a phase with a size model of its symmetry and the name of that model's
  // constant term: k00 in the cubic expansion, y00 in the others.
  const struct {
    Phase phase;
    int model;
    const char* name;
  } cases[] = {{qxtest::rock_salt(), 17, "k00"}, {hexagonal(), 19, "y00"}, {monoclinic_b(), 15, "y00"}};
  for (const auto& c : cases) {
    Phase ph = c.phase;
    ph.profile[0].size_model = c.model;
    ph.profile[0].size_coeffs = {{c.name, 350.0}};
    // Extinction rules play no part in widths_of, so 1 0 0 is usable even in the F-centred phase.
    // The indices are small enough to keep d above lambda / 2 in all three cells.
    for (const auto& [h, k, l] : {std::tuple{1, 0, 0}, {0, 0, 2}, {1, 1, 1}, {2, 1, 3}, {1, -1, 2}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(h) + std::to_string(k) + std::to_string(l));
      EXPECT_NEAR(AnisotropicBroadening(ph, ph.profile[0]).size(h, k, l), 350.0, 1e-9);
      const MicroWidths w = widths_of(ph, h, k, l);
      EXPECT_NEAR(w.size, scherrer_fwhm(350.0, bragg(d_of(ph, h, k, l))), 1e-12);
      // Exact comparison is intended: no strain model is set, so the strain parts must be zero and
      // not merely small.
      EXPECT_EQ(w.strain_gauss + w.strain_lorentz, 0.0);
    }
  }
}

// The size width reaches the calculated peaks: with a Gaussian-free profile, the Lorentzian FWHM
// of each peak is the instrument's plus the Scherrer width; switched-on zero coefficients (a model
// just added) change nothing.
TEST(EngineMicrostructure, SizeWidthEntersCalculatedPeaks) {
  Model m;
  m.phases = {qxtest::rock_salt()};
  // A reference into the model, so each later edit of prof is seen by the next calculate_pattern
  // call.
  PhaseProfile& prof = m.phases[0].profile[0];
  // This term contributes y / cos(theta) to the Lorentzian width. It has the same angular
  // dependence as the size width, and the two add linearly in the check below.
  prof.y = 0.02;
  m.patterns = {qxtest::lab_pattern(20, 100, 4000)};
  const PatternCalc plain = calculate_pattern(m, 0);
  prof.size_model = 17;
  prof.size_coeffs = {{"k00", 0.0}, {"k41", 0.0}, {"k61", 0.0}, {"k62", 0.0}, {"k81", 0.0}};
  const PatternCalc zeros = calculate_pattern(m, 0);
  // Compares all intensities bit for bit: an all-zero expansion has to act as no size model at
  // all, and must not lead to a division by a zero size.
  EXPECT_EQ(plain.ycalc, zeros.ycalc);
  // Entry 0 is k00, so the size becomes 500 in every direction while the other harmonics stay at
  // zero.
  prof.size_coeffs[0].second = 500.0;
  const PatternCalc sized = calculate_pattern(m, 0);
  // The loop pairs reflections of both results by index, which needs lists of equal length.
  ASSERT_EQ(sized.phases[0].reflections.size(), plain.phases[0].reflections.size());
  for (size_t n = 0; n < sized.phases[0].reflections.size(); ++n) {
    const CalcReflection& r = sized.phases[0].reflections[n];
    const double c = std::cos(0.5 * bragg(r.d) * kDeg);
    // Takes the angle from the reflection's own d, so the expected width does not depend on the
    // position the engine stored.
    EXPECT_NEAR(r.shape.hl, 0.02 / c + scherrer_fwhm(500.0, bragg(r.d)), 1e-9);
    EXPECT_GT(r.shape.fwhm, plain.phases[0].reflections[n].shape.fwhm);
  }
}

// y20 > 0 in a hexagonal phase makes crystallites longer along c: 00l peaks narrower than hk0 peaks,
// every hk0 direction alike (axial symmetry about c); in a b-unique monoclinic cell the axis is b.
TEST(EngineMicrostructure, AxialHarmonicBroadensByDirection) {
  Phase hex = hexagonal();
  hex.profile[0].size_model = 19;
  hex.profile[0].size_coeffs = {{"y00", 300.0}, {"y20", 60.0}};
  const AnisotropicBroadening hb(hex, hex.profile[0]);
  const double along_c = hb.size(0, 0, 2), in_plane = hb.size(1, 0, 0);
  // The harmonics are scaled to a mean square of 1 over the sphere, so y20 is sqrt(5) (3 cos^2 -
  // 1) / 2. It equals sqrt(5) along the axis and -sqrt(5) / 2 across it: 300 + 134.2 = 434.2
  // against 300 - 67.1 = 232.9.
  EXPECT_NEAR(along_c, 300 + 60 * std::sqrt(5.0), 1e-9);
  EXPECT_NEAR(in_plane, 300 - 30 * std::sqrt(5.0), 1e-9);
  // Directions such as 1 1 0 and 3 1 0 are not symmetry equivalents of 1 0 0, so equal sizes here
  // come from the axial form of y20 and not from the hexagonal group.
  for (const auto& [h, k] : {std::pair{1, 1}, {2, 0}, {1, -2}, {3, 1}})
    EXPECT_NEAR(hb.size(h, k, 0), in_plane, 1e-9);
  // 1 0 1 is inclined to c with cos^2 of about 0.221, which gives a size near 277, between the two
  // extremes.
  EXPECT_GT(hb.size(1, 0, 1), in_plane);
  EXPECT_LT(hb.size(1, 0, 1), along_c);
  // Width goes as 1 / size, so the ratio is about 232.9 / 434.2 = 0.54 after a small cos(theta)
  // correction, well below the 0.8 asked for.
  EXPECT_LT(widths_of(hex, 0, 0, 2).size, widths_of(hex, 1, 0, 0).size * 0.8);

  Phase mono = monoclinic_b();
  mono.profile[0].size_model = 15;
  // The order follows the size model's own list, with the y22 pair before y20. The pair is zero,
  // so what remains is axial about the unique axis.
  mono.profile[0].size_coeffs = {{"y00", 300.0}, {"y22+", 0.0}, {"y22-", 0.0}, {"y20", 60.0}};
  const AnisotropicBroadening mb(mono, mono.profile[0]);
  EXPECT_NEAR(mb.size(0, 2, 0), 300 + 60 * std::sqrt(5.0), 1e-9);
  // Both directions are perpendicular to b, although they are not perpendicular to each other in
  // the direct cell. A frame with its polar axis along c would give them different sizes.
  EXPECT_NEAR(mb.size(1, 0, 0), mb.size(0, 0, 1), 1e-9);
  EXPECT_NEAR(mb.size(1, 0, 0), 300 - 30 * std::sqrt(5.0), 1e-9);
}

// With every coefficient its Laue class allows set, symmetry-equivalent reflections get the same size:
// the frame puts each class's symmetry where its harmonics expect it.
TEST(EngineMicrostructure, EquivalentReflectionsGetOneSize) {
  // The listed groups are centrosymmetric, so their operations cover the whole Laue class. The
  // names leave out the constant term, which is added in the loop. Groups that share a model but
  // differ in class, such as 4/m and 4/m m m, list different harmonics.
  const struct {
    const char* group;
    std::array<double, 6> cell;
    int model;
    std::vector<std::string> names;
  } cases[] = {
      {"P -1", {5, 6, 7, 80, 95, 105}, 22, {"y20", "y21+", "y21-", "y22+", "y22-"}},
      {"P 1 21/c 1",
       {5, 6, 7, 90, 105, 90},
       15,
       {"y22+", "y22-", "y20", "y44+", "y44-", "y42+", "y42-", "y40"}},
      {"P 1 1 21/b",
       {5, 6, 7, 90, 90, 110},
       15,
       {"y22+", "y22-", "y20", "y44+", "y44-", "y42+", "y42-", "y40"}},
      {"P m m m", {5, 6, 7, 90, 90, 90}, 18, {"y20", "y22+", "y40", "y42+", "y44+"}},
      {"P 4/m", {5, 5, 7, 90, 90, 90}, 21, {"y20", "y40", "y44+", "y44-", "y60", "y64+", "y64-"}},
      {"P 4/m m m", {5, 5, 7, 90, 90, 90}, 21, {"y20", "y40", "y44+", "y60", "y64+"}},
      {"P -3", {5, 5, 7, 90, 90, 120}, 20, {"y20", "y40", "y43-", "y43+"}},
      {"P -3 m 1", {5, 5, 7, 90, 90, 120}, 16, {"y20", "y40", "y43-", "y60", "y63-", "y66+"}},
      {"P -3 1 m", {5, 5, 7, 90, 90, 120}, 16, {"y20", "y40", "y43-", "y60", "y63-", "y66+"}},
      {"P 6/m", {5, 5, 7, 90, 90, 120}, 19, {"y20", "y40", "y60", "y66+", "y66-"}},
      {"P 6/m m m", {5, 5, 7, 90, 90, 120}, 19, {"y20", "y40", "y60", "y66+"}},
      {"P m -3", {5, 5, 5, 90, 90, 90}, 17, {"k41", "k61", "k62", "k81"}},
      {"P m -3 m", {5, 5, 5, 90, 90, 90}, 17, {"k41", "k61", "k81"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    Phase ph;
    ph.spacegroup = c.group;
    ph.cell = c.cell;
    ph.profile.resize(1);
    PhaseProfile& prof = ph.profile[0];
    prof.size_model = c.model;
    // A constant of 1000 is large against the harmonic coefficients, so the size stays positive in
    // every direction tested.
    prof.size_coeffs = {{c.model == 17 ? "k00" : "y00", 1000}};
    double v = 17;
    // The step is taken before use, so the coefficients run 13.9, 10.8, 7.7 and so on, down to
    // -7.8 for eight names. Distinct nonzero values prevent two wrong terms from cancelling each
    // other.
    for (const std::string& n : c.names) prof.size_coeffs.emplace_back(n, v -= 3.1);
    const AnisotropicBroadening ab(ph, prof);
    const gemmi::SpaceGroup* sg = find_default_spacegroup(c.group);
    // Must stop the test at once, as the pointer is dereferenced in the loop below.
    ASSERT_NE(sg, nullptr);
    for (const auto& hkl : {gemmi::Op::Miller{1, 2, 3}, {3, -1, 2}, {2, 1, 0}, {1, 0, 4}}) {
      const double size = ab.size(hkl[0], hkl[1], hkl[2]);
      double spread = 0;
      // Keeps the largest deviation over the operations, so one reflection yields one failure
      // message and not one per operation. Centring translations are not in sym_ops, but they
      // leave the indices unchanged anyway.
      for (const gemmi::Op& op : sg->operations().sym_ops) {
        const gemmi::Op::Miller e = op.apply_to_hkl(hkl);
        spread = std::max(spread, std::abs(ab.size(e[0], e[1], e[2]) - size));
      }
      EXPECT_LT(spread, 1e-9) << hkl[0] << hkl[1] << hkl[2];
      // Guards against an empty success: if the harmonics were ignored, each size would be exactly
      // 1000 and the spread would be zero too.
      EXPECT_NE(size, 1000.0);
    }
  }
}

// Every harmonic a model lists is invariant under the symmetry of its class, and the cubic
// harmonics are orthonormal over the sphere.
TEST(EngineMicrostructure, HarmonicsFollowTheirSymmetry) {
  // A general direction, close to 1 2 3, with three different components. It lies on no cubic
  // symmetry element, so no check is fulfilled merely by its position. The rounded components are
  // normalised below.
  const std::array<double, 3> u = {0.267, 0.534, 0.802};
  const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double x = u[0] / n, y = u[1] / n, z = u[2] / n;
  for (const char* k : {"k41", "k61", "k81"}) {
    const double v = harmonic_value(k, {x, y, z});
    // The three checks apply the 3-fold axis along the body diagonal, the 4-fold axis about z and
    // the 2-fold axis about x.
    EXPECT_NEAR(harmonic_value(k, {y, z, x}), v, 1e-12) << k;
    EXPECT_NEAR(harmonic_value(k, {-y, x, z}), v, 1e-12) << k;
    EXPECT_NEAR(harmonic_value(k, {x, -y, -z}), v, 1e-12) << k;
  }
  // m-3 keeps the 3-fold and the 2-folds, not the 4-fold.
  const double t = harmonic_value("k62", {x, y, z});
  EXPECT_NEAR(harmonic_value("k62", {y, z, x}), t, 1e-12);
  // Exchanging x and y is a mirror that m-3m has and m-3 lacks; k62 changes sign under it.
  EXPECT_NEAR(harmonic_value("k62", {y, x, z}), -t, 1e-12);
  // Without this, a k62 that returned zero everywhere would pass both checks above.
  EXPECT_GT(std::abs(t), 1e-3);
  // Sphere means of products: Gauss-Legendre in cos(theta) times a uniform grid in phi.
  const std::vector<std::string> names = {"k00", "k41", "k61", "k62", "k81", "y20", "y43-", "y66-"};
  // Keyed by index pairs with the first not above the second. A new entry starts at 0.0, so the
  // sums need no initialisation.
  std::map<std::pair<size_t, size_t>, double> mean;
  // With 24 nodes, Gauss-Legendre is exact for polynomials up to degree 47, and 48 equal steps in
  // phi integrate the low orders exactly. Products of the harmonics named above stay well below
  // both limits, so only rounding error is left.
  const int nt = 24, np = 48;
  std::vector<double> xs(nt), ws(nt);
  for (int i = 0; i < nt; ++i) {
    // A close first guess for root i of the Legendre polynomial of degree nt, for i = 0
    // cos(0.0962) = 0.9954. Newton steps then refine it; 50 are more than enough for convergence.
    double r = std::cos(M_PI * (i + 0.75) / (nt + 0.5)), dp = 0;
    for (int it = 0; it < 50; ++it) {
      double p0 = 1, p1 = r;
      // Three-term recurrence. After the loop p1 holds the polynomial of degree nt and p0 the one
      // of degree nt - 1, and the derivative formula needs both.
      for (int k = 2; k <= nt; ++k) {
        const double p2 = ((2 * k - 1) * r * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      // The derivative expressed through the two polynomials. The roots lie strictly between -1
      // and 1, so the denominator does not vanish.
      dp = nt * (r * p1 - p0) / (r * r - 1);
      r -= p1 / dp;
    }
    xs[i] = r;
    // Uses the derivative from the last Newton step, by which time r no longer moves. The weights
    // add up to 2, the length of the interval.
    ws[i] = 2 / ((1 - r * r) * dp * dp);
  }
  for (int i = 0; i < nt; ++i)
    for (int j = 0; j < np; ++j) {
      // xs[i] is cos(theta) and s is sin(theta), so v is a unit vector. The phi grid stops one
      // step short of 2 pi, since the end point would count phi = 0 twice.
      const double s = std::sqrt(1 - xs[i] * xs[i]), phi = 2 * M_PI * j / np;
      const std::array<double, 3> v{s * std::cos(phi), s * std::sin(phi), xs[i]};
      // Dividing by 2 for the sum of the weights and by np for the phi steps turns the sum into a
      // mean over the sphere, so a normalised harmonic gives 1 with itself.
      for (size_t a = 0; a < names.size(); ++a)
        for (size_t b = a; b < names.size(); ++b)
          mean[{a, b}] += ws[i] / (2.0 * np) * harmonic_value(names[a], v) * harmonic_value(names[b], v);
    }
  for (const auto& [ab, m] : mean)
    EXPECT_NEAR(m, ab.first == ab.second ? 1.0 : 0.0, 1e-9) << names[ab.first] << " " << names[ab.second];
  // Names to be refused: an order above its degree, a sign on order zero, a missing sign, a cubic
  // harmonic that is not defined, and an unknown prefix.
  for (const char* bad : {"y35+", "y20+", "y22", "k42", "x00"})
    EXPECT_THROW(harmonic_value(bad, {0, 0, 1}), EngineError) << bad;
}

// The strain form of each model, all its coefficients set, is the same for symmetry-equivalent
// reflections of its class.
TEST(EngineMicrostructure, StrainFormFollowsItsClass) {
  // The sign of the monoclinic model selects the unique axis: 2 goes with the b-unique group, -2
  // with the c-unique one.
  const std::pair<const char*, int> cases[] = {
      {"P -1", 1},      {"P 1 21/c 1", 2}, {"P 1 1 21/b", -2}, {"P m m m", 3}, {"P 4/m", 4},
      {"P 4/m m m", 5}, {"R -3", 6},       {"R -3 m", 7},      {"P -3", 8},    {"P -3 m 1", 9},
      {"P -3 1 m", 10}, {"P 6/m", 11},     {"P 6/m m m", 12},  {"P m -3", 13}, {"P m -3 m", 14}};
  for (const auto& [group, model] : cases) {
    SCOPED_TRACE(group);
    // The phase keeps its hexagonal cell and group in all cases, so the form has to follow from
    // the model number and the indices alone.
    Phase ph = hexagonal();
    PhaseProfile& prof = ph.profile[0];
    prof.strain_model = model;
    double v = 1.3;
    // Takes the names from the control-file reader, which groups them by line, so the test covers
    // exactly the coefficients a file can hold. The values start at 2.0 and rise by 0.7; being
    // distinct, they expose an exchange of two terms.
    for (const auto& line : qx::PcrIO::strain_model_names(model))
      for (const std::string& n : line) prof.strain_coeffs.emplace_back(n, v += 0.7);
    const AnisotropicBroadening ab(ph, prof);
    const gemmi::SpaceGroup* sg = find_default_spacegroup(group);
    ASSERT_NE(sg, nullptr);
    for (const auto& hkl : {gemmi::Op::Miller{1, 2, 3}, {3, -1, 2}, {2, 1, 0}, {1, 0, 4}}) {
      const double sigma = ab.strain_form(hkl[0], hkl[1], hkl[2]);
      EXPECT_GT(sigma, 0);
      for (const gemmi::Op& op : sg->operations().sym_ops) {
        const gemmi::Op::Miller e = op.apply_to_hkl(hkl);
        // The tolerance is relative because the terms are of fourth order in the indices and grow
        // quickly; sigma > 0 was checked above.
        EXPECT_NEAR(ab.strain_form(e[0], e[1], e[2]), sigma, 1e-9 * sigma) << hkl[0] << hkl[1] << hkl[2];
      }
    }
  }
  // The digits are the powers of h, k and l: s211 at 2 3 5 is 2^2 * 3 * 5 = 60.
  EXPECT_EQ(strain_term(1, "s211", 2, 3, 5), 4.0 * 3 * 5);
  // A term that symmetry ties to another is not a coefficient of the model. In model 4 the k^4
  // term belongs to s400, and in cubic model 13 so does the l^4 term.
  EXPECT_THROW(strain_term(4, "s040", 1, 1, 1), EngineError);
  EXPECT_THROW(strain_term(13, "s004", 1, 1, 1), EngineError);
}

// In a cubic phase, s220 = 2 s400 makes the strain isotropic: width / tan(theta) is the same for all
// reflections, (180/pi) 1e-4 a^2 sqrt(s400); otherwise h00 and hhh differ by their known ratio. The
// Lorentzian strain value splits the width.
TEST(EngineMicrostructure, StrainWidthGrowsWithTanTheta) {
  Phase ph = qxtest::rock_salt();
  PhaseProfile& prof = ph.profile[0];
  prof.strain_model = 14;
  // With these values the form is 0.25 (h^2 + k^2 + l^2)^2. Its root is 0.5 (h^2 + k^2 + l^2),
  // which d^2 = a^2 / (h^2 + k^2 + l^2) cancels, leaving no direction dependence.
  prof.strain_coeffs = {{"s400", 0.25}, {"s220", 0.5}};
  const double a = ph.cell[0];
  // For a = 5.6402 this is 1e-4 * 31.81 * 0.5 rad, about 0.0911 degrees.
  const double expected = 1e-4 * a * a * 0.5 / kDeg;
  for (const auto& [h, k, l] : {std::tuple{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {4, 4, 4}, {6, 0, 0}}) {
    const double d = d_of(ph, h, k, l);
    const MicroWidths w = widths_of(ph, h, k, l);
    EXPECT_NEAR(w.strain_gauss / std::tan(0.5 * bragg(d) * kDeg), expected, 1e-12);
    EXPECT_EQ(w.strain_lorentz, 0.0);
    EXPECT_EQ(w.size, 0.0);
  }
  // Entry 1 is s220. Without it the form is 0.25 (h^4 + k^4 + l^4) and the strain depends on
  // direction.
  prof.strain_coeffs[1].second = 0;
  // Captures the phase by reference, so it sees the coefficient just changed.
  const auto per_tan = [&](int h, int k, int l) {
    return widths_of(ph, h, k, l).strain_gauss / std::tan(0.5 * bragg(d_of(ph, h, k, l)) * kDeg);
  };
  // With s400 alone, the root of the form over h^2 + k^2 + l^2 is sqrt(3) / 3 for 1 1 1 and
  // sqrt(16) / 4 = 1 for 2 0 0, in units of sqrt(s400). The second check compares two orders of
  // one direction, which must agree.
  EXPECT_NEAR(per_tan(1, 1, 1) / per_tan(2, 0, 0), 1 / std::sqrt(3.0), 1e-12);
  EXPECT_NEAR(per_tan(2, 2, 2) / per_tan(1, 1, 1), 1.0, 1e-12);

  // At zero the whole strain width is Gaussian, so this reading serves as the total for the splits
  // below.
  prof.lorentz_strain = 0;
  const double total = widths_of(ph, 2, 0, 0).strain_gauss;
  // The values 1.5 and -0.2 lie outside the range of a fraction and have to act as 1 and 0, so
  // neither part becomes negative.
  for (const double xi : {0.3, 1.0, 1.5, -0.2}) {
    prof.lorentz_strain = xi;
    const MicroWidths w = widths_of(ph, 2, 0, 0);
    const double x = std::clamp(xi, 0.0, 1.0);
    EXPECT_NEAR(w.strain_lorentz, x * total, 1e-12) << xi;
    EXPECT_NEAR(w.strain_gauss, (1 - x) * total, 1e-12) << xi;
  }
}

// The width derivatives match finite differences of the widths, coefficient by coefficient.
TEST(EngineMicrostructure, WidthDerivativesMatchFiniteDifferences) {
  Phase ph = hexagonal();
  PhaseProfile& prof = ph.profile[0];
  prof.size_model = 19;
  // All six coefficients of the model are nonzero, so each derivative is taken at a general point.
  prof.size_coeffs = {{"y00", 300}, {"y20", 40}, {"y40", -10}, {"y60", 5}, {"y66+", 3}, {"y66-", 2}};
  prof.strain_model = 12;
  prof.strain_coeffs = {{"s400", 0.4}, {"s004", 0.3}, {"s112", -0.1}};
  prof.lorentz_strain = 0.35;
  // Pointers into the two coefficient vectors, which must not grow while these are in use. The
  // order is the one width_derivatives returns: size coefficients, strain coefficients, then the
  // Lorentzian fraction, ten in all.
  std::vector<double*> values;
  for (auto& c : prof.size_coeffs) values.push_back(&c.second);
  for (auto& c : prof.strain_coeffs) values.push_back(&c.second);
  values.push_back(&prof.lorentz_strain);
  for (const auto& [h, k, l] : {std::tuple{1, 0, 1}, {2, 1, 3}, {0, 0, 4}, {1, 1, 0}}) {
    const double d = d_of(ph, h, k, l), tt = bragg(d);
    // Evaluated before any value is shifted, so the derivatives belong to the unperturbed model.
    const std::vector<SampleWidths> der =
        AnisotropicBroadening(ph, prof).width_derivatives(h, k, l, d, tt, kLambda);
    ASSERT_EQ(der.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      // The step scales with the value but has a floor: 3e-4 for 300 and 1e-6 for 0.4. The saved
      // value is put back afterwards, otherwise later coefficients would be tested at a shifted
      // point.
      const double keep = *values[i], step = 1e-6 * std::max(1.0, std::abs(keep));
      *values[i] = keep + step;
      // Compares totals, where size and strain are already combined into one Gaussian and one
      // Lorentzian width, because that is what the derivatives describe.
      const SampleWidths up = widths_of(ph, h, k, l).total();
      *values[i] = keep - step;
      const SampleWidths down = widths_of(ph, h, k, l).total();
      *values[i] = keep;
      EXPECT_NEAR(der[i].gauss, (up.gauss - down.gauss) / (2 * step), 1e-6) << i;
      EXPECT_NEAR(der[i].lorentz, (up.lorentz - down.lorentz) / (2 * step), 1e-6) << i;
    }
  }
}

// The job reads the models of the fixture (size model 19, strain model 12 with Str 1); the .mic
// sizes follow the model: 00l reflections larger than hk0.
TEST(EngineMicrostructure, JobReadsModelsAndMicOutputFollowsThem) {
  const Job job = job_from_pcr(fixture_pcr());
  const PhaseProfile& prof = job.model.phases.at(0).profile.at(0);
  EXPECT_EQ(prof.size_model, 19);
  using Coeffs = std::vector<std::pair<std::string, double>>;
  // Coefficients that are zero in the file are kept, so an index in this list matches the token
  // position on the control-file line.
  EXPECT_EQ(prof.size_coeffs,
            (Coeffs{{"y00", 400}, {"y20", 150}, {"y40", 0}, {"y60", 0}, {"y66+", 0}, {"y66-", -20}}));
  EXPECT_EQ(prof.strain_model, 12);
  EXPECT_EQ(prof.strain_coeffs, (Coeffs{{"s400", 0.5}, {"s004", 0.2}, {"s112", 0}}));
  EXPECT_DOUBLE_EQ(prof.lorentz_strain, 0.3);

  Job sim = job;
  // Replaces only the grid; the instrument settings stay those read from the control file.
  sim.model.patterns[0].x = qxtest::lab_pattern(20, 80, 3000).x;
  std::vector<PatternCalc> calc = {calculate_pattern(sim.model, 0)};
  const AnisotropicBroadening ab(sim.model.phases[0], sim.model.phases[0].profile[0]);
  std::map<std::tuple<int, int, int>, double> size;
  for (const CalcReflection& r : calc[0].phases[0].reflections) {
    const Microstructure mic = reflection_microstructure(prof, sim.model.patterns[0].inst, r,
                                                         ab.widths(r.h, r.k, r.l, r.d, r.two_theta, kLambda));
    size[{r.h, r.k, r.l}] = mic.size;
  }
  // Checked first because operator[] on the map would insert a size of 0 for an absent reflection.
  ASSERT_TRUE(size.count({0, 0, 2}) && size.count({1, 0, 0}) && size.count({1, 1, 0}));
  const double along_c = size[{0, 0, 2}], in_plane = size[{1, 0, 0}];
  // From y00 and y20 alone the ratio would be (400 + 335.4) / (400 - 167.7), about 3.2, so the
  // factor 1.3 leaves ample room.
  EXPECT_GT(along_c, 1.3 * in_plane);
  // The .mic file lists the same sizes.
  const auto mic_size = [](const std::string& mic, const std::string& hkl) {
    // The leading newline ties the match to the start of a row, so the same digits further along a
    // line are not found.
    const size_t at = mic.find("\n  " + hkl + " ");
    // Zero stands for a missing row and fails the comparison with the large expected size.
    if (at == std::string::npos) return 0.0;
    // Cuts out one row without its newlines: with newlines at 100 and 160 it takes 59 characters
    // from 101. For a last row without a newline the length is huge and substr stops at the end of
    // the text.
    std::istringstream line(mic.substr(at + 1, mic.find('\n', at + 1) - at - 1));
    double v = 0;
    // Overwrites v with each column and keeps the ninth, the size; h, k and l are the first three.
    for (int i = 0; i < 9; ++i) line >> v;
    return v;
  };
  const std::string mic = format_mic(sim, 0, 0, calc[0]);
  EXPECT_NEAR(mic_size(mic, "  0   0   2"), along_c, 0.01);
  EXPECT_NEAR(mic_size(mic, "  1   0   0"), in_plane, 0.01);

  // Str 0 switches the strain model off even with its lines present.
  qx::PcrIO off = fixture_pcr();
  // Edits this test's own copy, in which the strain coefficient lines stay in place.
  off.edit_flags_phase("ZnO", "str", 0);
  const Job no_strain = job_from_pcr(off);
  EXPECT_EQ(no_strain.model.phases[0].profile[0].strain_model, 0);
  EXPECT_EQ(no_strain.model.phases[0].profile[0].size_model, 19);
}

// The summary lists the coefficients where the application's summary reader finds them by the
// phase's Laue class; monoclinic harmonics go by order l, not by control-file line.
TEST(EngineMicrostructure, SummaryBlocksReadBackByName) {
  const qx::PcrIO pcr = fixture_pcr();
  Job job = job_from_pcr(pcr);
  job.model.patterns[0].x = qxtest::lab_pattern(20, 80, 500).x;
  const std::vector<PatternCalc> calc = {calculate_pattern(job.model, 0)};
  const std::vector<PatternFigures> figures = {pattern_figures(job, calc, 0, 0)};
  const qx::SumResults sum = qx::SumIO::parse_text(format_sum(job, "zno_micro", calc, figures), pcr);
  ASSERT_FALSE(sum.empty());
  const std::pair<std::string, double> expected[] = {{"y00", 400},       {"y20", 150},  {"y66-", -20},
                                                     {"s400", 0.5},      {"s004", 0.2}, {"s112", 0.0},
                                                     {"lorentzstr", 0.3}};
  for (const auto& [name, value] : expected) {
    // Results are keyed by pattern, coefficient and phase name, so the name must be the one in the
    // control file.
    const auto it = sum.find({"Pattern 0", name, "ZnO"});
    ASSERT_NE(it, sum.end()) << name;
    EXPECT_DOUBLE_EQ(it->second.first, value) << name;
  }

  PhaseProfile mono;
  mono.size_model = 15;
  mono.size_coeffs = {{"y00", 1},  {"y22+", 2}, {"y22-", 3}, {"y20", 4}, {"y44+", 5},
                      {"y44-", 6}, {"y42+", 7}, {"y42-", 8}, {"y40", 9}};
  // Each uncertainty is a tenth of its value, so a pair that is torn apart by the reordering shows
  // at once: y20 must still come out as 4 with 0.4.
  const std::string text = microstructure_summary(mono, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9});
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  // The second call overwrites the first line, so the names are checked on line two of the text.
  std::getline(in, line);
  EXPECT_EQ(words_of(line),
            (std::vector<std::string>{"Y00", "Y20", "Y22+", "Y22-", "Y40", "Y42+", "Y42-", "Y44+", "Y44-"}));
  std::vector<double> numbers;
  // Reads at most three more lines and joins them, so the value and uncertainty pairs may be
  // spread over several lines.
  for (int k = 0; k < 3 && std::getline(in, line); ++k)
    for (const std::string& w : words_of(line)) numbers.push_back(std::stod(w));
  EXPECT_EQ(numbers,
            (std::vector<double>{1, 0.1, 4, 0.4, 2, 0.2, 3, 0.3, 9, 0.9, 7, 0.7, 8, 0.8, 5, 0.5, 6, 0.6}));
}

// Slots carry the coefficient names, the codes, and where value and code sit in the control file;
// their pointers reach the model.
TEST(EngineMicrostructure, SlotsNameEveryCoefficientAndItsTokens) {
  const qx::PcrIO pcr = fixture_pcr();
  Job job = job_from_pcr(pcr);
  std::vector<Slot> slots;
  // The slots point into job.model, so the model has to outlive them and its coefficient vectors
  // must not be resized meanwhile.
  append_microstructure_slots(pcr, job.model, slots);
  // Size and strain lines hold values and codes in two parallel lists, so both tokens share an
  // index. The Lorentzian line is one list, with the value at 0 and the code at 1.
  const struct {
    const char* tag;
    const char* section;
    int value_token, code_token;
    double code, value;
  } expected[] = {
      {"y00", "sizeharmonics0", 0, 0, 91, 400}, {"y20", "sizeharmonics0", 1, 1, 101, 150},
      {"y40", "sizeharmonics0", 2, 2, 0, 0},    {"y60", "sizeharmonics0", 3, 3, 0, 0},
      {"y66+", "sizeharmonics0", 4, 4, 0, 0},   {"y66-", "sizeharmonics0", 5, 5, 0, -20},
      {"s400", "strainaniso0", 0, 0, 111, 0.5}, {"s004", "strainaniso0", 1, 1, 0, 0.2},
      {"s112", "strainaniso0", 2, 2, -21.5, 0}, {"lorentzstr", "lorentzstrain", 0, 1, 121, 0.3},
  };
  ASSERT_EQ(slots.size(), std::size(expected));
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    SCOPED_TRACE(s.tag);
    EXPECT_EQ(s.tag, expected[i].tag);
    EXPECT_EQ(s.section, expected[i].section);
    EXPECT_EQ(s.value_token, expected[i].value_token);
    EXPECT_EQ(s.code_token, expected[i].code_token);
    EXPECT_EQ(s.code, expected[i].code);
    EXPECT_EQ(s.phase, 0);
    EXPECT_EQ(s.pattern, 0);
    EXPECT_EQ(s.group, RelaxGroup::Profile);
    ASSERT_NE(s.value, nullptr);
    EXPECT_EQ(*s.value, expected[i].value);
  }
  *slots[1].value = 90;
  // Slot 1 is y20, the second size coefficient. The write through its pointer has to appear in the
  // model itself and not in a copy.
  EXPECT_EQ(job.model.phases[0].profile[0].size_coeffs[1].second, 90);
  // The control-file tokens the slots name hold exactly the values and codes read.
  const auto& rec = pcr.custom_pcr.get<qx::PhaseRecord>("phase0");
  EXPECT_EQ(rec.get<qx::ParamsCode>("strainaniso0").code[2], "-21.50");
  EXPECT_EQ(rec.get<qx::TokenList>("lorentzstrain")[1], "121.00");
  // The refined-parameter count includes the code on the Lorentzian strain line.
  EXPECT_EQ(count_refined_codes(pcr), 5);
}

// Multi-pattern models keep lines and models per pattern ("patt" + index), the strain switch
// belongs to the phase: one pattern with both models, one with none.
TEST(EngineMicrostructure, MultiPatternLinesAndSlotsPerPattern) {
  using qx::ParamsCode;
  using qx::TokenList;
  // The two profile lines differ in length, seven and eight tokens. The last token of the first is
  // the strain model number, that of the second the size model number.
  const TokenList zero7(7, "0.0"), zero8(8, "0.0");
  qx::PhaseRecord rec;
  rec.set("name", std::string("Hex"));
  rec.set("profile1patt0", ParamsCode{zero7, zero7});
  rec.set("profile2patt0", ParamsCode{zero8, zero8});
  TokenList p1 = zero7, p2 = zero8;
  p1.back() = "12";
  p2.back() = "19";
  rec.set("profile1patt1", ParamsCode{p1, zero7});
  rec.set("profile2patt1", ParamsCode{p2, zero8});
  rec.set("sizeharmonics0patt1",
          ParamsCode{{"300", "10", "0", "0", "0", "0"}, {"31.00", "0", "0", "0", "0", "0"}});
  rec.set("strainaniso0patt1", ParamsCode{{"0.1", "0.2", "0.3"}, {"0", "41.00", "0"}});
  rec.set("lorentzstrainpatt1", TokenList{"0.5", "0.00"});
  qx::PcrIO pcr;
  pcr.multipattern = true;
  pcr.custom_pcr.set("phase0", rec);

  Model m;
  m.phases = {hexagonal()};
  m.phases[0].profile.resize(2);
  // The strain switch is on for both patterns. Pattern 0 still gets no model, because its model
  // numbers are zero.
  for (int i = 0; i < 2; ++i)
    read_microstructure(rec, "patt" + std::to_string(i), true, m.phases[0].profile[i]);
  const PhaseProfile &first = m.phases[0].profile[0], &second = m.phases[0].profile[1];
  EXPECT_EQ(first.size_model + first.strain_model, 0);
  EXPECT_FALSE(AnisotropicBroadening(m.phases[0], first).active());
  EXPECT_EQ(second.size_model, 19);
  EXPECT_EQ(second.strain_model, 12);
  EXPECT_DOUBLE_EQ(second.lorentz_strain, 0.5);

  std::vector<Slot> slots;
  append_microstructure_slots(pcr, m, slots);
  // Six size slots at 0 to 5, three strain slots at 6 to 8 and the Lorentzian one at 9. Pattern 0
  // adds none, and the indices used below depend on this order.
  ASSERT_EQ(slots.size(), 6u + 3u + 1u);
  for (const Slot& s : slots) EXPECT_EQ(s.pattern, 1) << s.tag;
  EXPECT_EQ(slots[0].section, "sizeharmonics0patt1");
  EXPECT_EQ(slots[0].code, 31);
  EXPECT_EQ(slots[7].tag, "s004");
  EXPECT_EQ(slots[7].section, "strainaniso0patt1");
  EXPECT_EQ(slots[7].code, 41);
  EXPECT_EQ(slots[9].section, "lorentzstrainpatt1");
  EXPECT_EQ(slots[9].value, &m.phases[0].profile[1].lorentz_strain);

  // Without the Str flag the strain lines are not read, whatever the model number says.
  PhaseProfile off;
  // Reads the same record as pattern 1 above, changing just the switch, so any difference comes
  // from the switch alone.
  read_microstructure(rec, "patt1", false, off);
  EXPECT_EQ(off.strain_model, 0);
  EXPECT_TRUE(off.strain_coeffs.empty());
  EXPECT_EQ(off.size_model, 19);
}

// A model switched on without its coefficient lines is a malformed control file.
TEST(EngineMicrostructure, MissingCoefficientLineIsAnError) {
  qx::PcrIO pcr = fixture_pcr();
  // Cuts the values of model 19 from six to three while the model number stays, so the line no
  // longer matches the model.
  pcr.custom_pcr.get<qx::PhaseRecord>("phase0").get<qx::ParamsCode>("sizeharmonics0").params.resize(3);
  EXPECT_THROW(job_from_pcr(pcr), qx::PcrError);
}

// The engine program run on the fixture writes outputs the application reads back: the .mic table
// with the anisotropic sizes (00l larger than hk0) and the coefficients in the summary.
TEST(EngineMicrostructure, ProgramRunWritesWhatTheApplicationReads) {
  qxtest::JobFolder dir;
  dir.copy_fixture("engine/zno_micro.pcr", "zno.pcr");
  std::ostringstream log;
  ASSERT_EQ(run_qx2k({dir.file("zno.pcr")}, log), 0) << log.str();
  const qx::MicData mic = qx::read_mic_file(dir.file("zno1.mic"));
  ASSERT_TRUE(mic.size && mic.strain);
  std::map<std::tuple<int, int, int>, double> size;
  // The table stores indices as floating-point numbers, so they are converted to int for the key.
  // Column 8, counted from zero, is the size.
  for (Eigen::Index r = 0; r < mic.widths.rows(); ++r)
    size[{int(mic.widths(r, 0)), int(mic.widths(r, 1)), int(mic.widths(r, 2))}] = mic.widths(r, 8);
  const double along_c = size[{0, 0, 2}], in_plane = size[{1, 0, 0}], in_plane2 = size[{1, 1, 0}];
  EXPECT_GT(along_c, 1.3 * in_plane);
  // y66- varies as sin(6 phi), which is zero in both directions, 30 degrees apart. Its coefficient
  // of -20 therefore leaves the two sizes equal.
  EXPECT_NEAR(in_plane2, in_plane, 0.01);

  qx::PcrIO pcr(dir.path().string(), "zno");
  ASSERT_TRUE(pcr.read_custom_pcr());
  const qx::SumResults sum = qx::SumIO(dir.path().string(), "zno").parse_all_info(pcr);
  // Stops here if the key is absent, since at() below would throw.
  ASSERT_TRUE(sum.count({"Pattern 0", "y20", "ZnO"}));
  EXPECT_DOUBLE_EQ(sum.at({"Pattern 0", "y20", "ZnO"}).first, 150);
  EXPECT_DOUBLE_EQ(sum.at({"Pattern 0", "s400", "ZnO"}).first, 0.5);
}
