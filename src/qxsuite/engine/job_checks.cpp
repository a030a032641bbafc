// Checks of a job's values before the engine allocates or refines anything from them.
#include "qxsuite/engine/job_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/model.h"
#include "qxsuite/engine/profile.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {
namespace {

constexpr double kDeg = M_PI / 180.0;

std::string value_text(double v) { return strprintf("%.6g", v); }

// Prefix for messages: empty for a job with one pattern, otherwise the index counted from 1, so
// index 0 of two gives "pattern 1: ".
std::string pattern_name(const Job& job, std::size_t i) {
  return job.settings.size() > 1 ? "pattern " + std::to_string(i + 1) + ": " : std::string();
}

/// Points of a simulation's range and step; throws for a step that is not positive or a range
/// that gives more than `limit` points (before anything is allocated for them).
void check_points(const Job& job, std::size_t i, std::size_t limit) {
  const PatternSettings& ps = job.settings[i];
  const std::string where = pattern_name(job, i);
  // This has to come first: comparisons with NaN are false, so a NaN limit would pass both the
  // Thmax < Thmin test and the point-limit test below.
  if (!std::isfinite(ps.thmin) || !std::isfinite(ps.thmax))
    throw EngineError("ERROR: " + where + "Thmin and Thmax must be numbers (Thmin = " + value_text(ps.thmin) +
                      ", Thmax = " + value_text(ps.thmax) + ")");
  // Written as !(step > 0) rather than step <= 0 so that NaN is rejected too. It also keeps the
  // division below away from zero.
  if (!(ps.step > 0) || !std::isfinite(ps.step))
    throw EngineError("ERROR: " + where + "Step = " + value_text(ps.step) +
                      ": the step of a calculated pattern must be positive");
  // Equal limits are accepted and count as one point.
  if (ps.thmax < ps.thmin)
    throw EngineError("ERROR: " + where + "Thmax = " + value_text(ps.thmax) +
                      " is below Thmin = " + value_text(ps.thmin));
  // The 1e-6 of a step absorbs rounding in the division: 0 to 0.3 in steps of 0.1 divides to just
  // under 3, which floor alone would turn into 2; with the allowance it gives 3, plus 1 for the
  // starting point, so 4 points. The count stays a double so that a huge one can be compared with
  // the limit without an integer overflow.
  const double points = std::floor((ps.thmax - ps.thmin) / ps.step + 1e-6) + 1;
  if (points > static_cast<double>(limit))
    throw EngineError(
        strprintf("ERROR: %sThmin %g to Thmax %g in steps of %g gives %.4g points, more than "
                  "the %zu allowed (KALVENOR_MAX_POINTS sets the limit)",
                  where.c_str(), ps.thmin, ps.thmax, ps.step, points, limit));
}

void check_wavelengths(const Job& job, std::size_t i) {
  const Instrument& inst = job.model.patterns[i].inst;
  const std::string where = pattern_name(job, i);
  if (!(inst.lambda1 > 0) || !std::isfinite(inst.lambda1))
    throw EngineError("ERROR: " + where + "wavelength Lambda1 = " + value_text(inst.lambda1) +
                      " must be positive");
  // Lambda2 matters only with a nonzero Ratio, so a job with a single wavelength may leave it at
  // any value.
  if (inst.ratio != 0 && (!(inst.lambda2 > 0) || !std::isfinite(inst.lambda2)))
    throw EngineError("ERROR: " + where + "wavelength Lambda2 = " + value_text(inst.lambda2) +
                      " must be positive when Ratio = " + value_text(inst.ratio));
}

/// Gaussian H^2 and Lorentzian width of a phase's peaks at 2theta, as the profile adds them.
std::pair<double, double> widths(const PhaseProfile& prof, const Instrument& inst, double two_theta) {
  const double th = 0.5 * two_theta * kDeg;
  const double t = std::tan(th), c = std::cos(th);
  const auto [u, v, w, x, y] = with_resolution(prof, inst);
  // This is a squared width and can go negative between positive ends. With U = 0.02, V = -0.05, W
  // = 0.02 and no size or resolution terms it is near 0.02 at low angles but -0.01 at 2theta 90,
  // where tan is 1.
  const double hg2 = u * t * t + v * t + w + prof.gau_siz / (c * c);
  const double hl = prof.npr == 5 ? 0.0 : x * t + (y + prof.lor_siz) / c;
  return {hg2, hl};
}

void check_widths(const Job& job, std::size_t i, const Phase& phase, std::vector<std::string>& warnings) {
  // A phase without a profile entry for this pattern has no widths to test.
  if (i >= phase.profile.size()) return;
  const PhaseProfile& prof = phase.profile[i];
  const Instrument& inst = job.model.patterns[i].inst;
  const PatternSettings& ps = job.settings[i];
  // Only simulated patterns have had their range tested by check_points, so the limits may still
  // be non-finite or reversed here.
  double lo = std::isfinite(ps.thmin) ? ps.thmin : 5.0, hi = std::isfinite(ps.thmax) ? ps.thmax : 150.0;
  // Staying between 0.1 and 179 keeps theta below 90 degrees, where tan diverges and 1 / cos is
  // unbounded. lo is clamped first because std::clamp needs its lower bound not to exceed the
  // upper one. A range left at 0 to 0 becomes 0.1 to 0.1, and every sample then falls on that
  // angle.
  lo = std::clamp(lo, 0.1, 179.0);
  hi = std::clamp(hi, lo, 179.0);
  const std::string where = pattern_name(job, i) + "phase " + phase.name + ": ";
  const std::string values = "U = " + value_text(prof.u) + ", V = " + value_text(prof.v) +
                             ", W = " + value_text(prof.w) + ", X = " + value_text(prof.x) +
                             ", Y = " + value_text(prof.y);
  constexpr int kSamples = 16;
  bool any_width = false;
  // -1 means no negative width seen; it cannot be mistaken for an angle because lo is at least
  // 0.1.
  double negative_gauss_at = -1, negative_lorentz_at = -1;
  // Takes 17 evenly spaced angles with both ends included: 10 to 90 is sampled every 5 degrees.
  // The angle given in a warning is the first negative sample, not the exact crossing.
  for (int k = 0; k <= kSamples; ++k) {
    const double tt = lo + (hi - lo) * k / kSamples;
    const auto [hg2, hl] = widths(prof, inst, tt);
    // One positive part at one angle is enough to turn the error below into warnings.
    if (hg2 > 0 || hl > 0) any_width = true;
    if (hg2 < 0 && negative_gauss_at < 0) negative_gauss_at = tt;
    if (hl < 0 && negative_lorentz_at < 0) negative_lorentz_at = tt;
  }
  // Widths of zero everywhere are the engine's narrowest peak; negative ones everywhere are a mistake.
  if (!any_width && (negative_gauss_at >= 0 || negative_lorentz_at >= 0))
    throw EngineError("ERROR: " + where + "the peak width is not positive anywhere from 2theta " +
                      value_text(lo) + " to " + value_text(hi) + " (" + values + ")");
  if (negative_gauss_at >= 0)
    warnings.push_back("WARNING: " + where + "the Gaussian width U tan^2 + V tan + W is negative at 2theta " +
                       value_text(negative_gauss_at) + " (" + values + "); it counts as zero there");
  if (negative_lorentz_at >= 0)
    warnings.push_back("WARNING: " + where + "the Lorentzian width X tan + Y / cos is negative at 2theta " +
                       value_text(negative_lorentz_at) + " (" + values + ")");
}

}  // namespace

std::size_t max_points() {
  if (const char* text = std::getenv("KALVENOR_MAX_POINTS")) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    // The whole text must be digits that strtoull consumes: "5e7" stops at the "e" and empty text
    // consumes nothing, so both fall back to the default, as does 0.
    if (end != text && *end == '\0' && n > 0) return static_cast<std::size_t>(n);
  }
  return kDefaultMaxPoints;
}

// The first error ends the checks by exception, and warnings gathered up to then are lost with it;
// they reach the caller only when every check passes.
std::vector<std::string> check_job_values(const Job& job, std::size_t limit) {
  std::vector<std::string> warnings;
  if (job.ncy < 0)
    throw EngineError("ERROR: NCY = " + std::to_string(job.ncy) +
                      ": the number of refinement cycles cannot be negative");
  // Settings and model patterns are parallel lists; stopping at the shorter one keeps the indexing
  // in the helpers within both.
  for (std::size_t i = 0; i < job.settings.size() && i < job.model.patterns.size(); ++i) {
    if (job.settings[i].simulation()) check_points(job, i, limit);
    check_wavelengths(job, i);
    for (const Phase& phase : job.model.phases) check_widths(job, i, phase, warnings);
  }
  // Occupancies belong to the phase, not to a pattern, so they are checked outside the pattern
  // loop and a negative one is reported once.
  for (const Phase& phase : job.model.phases)
    for (const Site& site : phase.sites)
      if (!std::isfinite(site.occ))
        throw EngineError("ERROR: phase " + phase.name + ", site " + site.label +
                          ": occupancy Occ = " + value_text(site.occ) + " is not a number");
      else if (site.occ < 0)
        warnings.push_back("WARNING: phase " + phase.name + ", site " + site.label + ": occupancy Occ = " +
                           value_text(site.occ) + " is negative; the site takes atoms away");
  return warnings;
}

}  // namespace qxengine
