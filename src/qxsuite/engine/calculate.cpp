/*
 * Calculates a powder pattern as the background plus the peaks of each contributing phase. For one
 * phase it lists the reflections, keeps those that can reach the measured range, obtains their
 * squared structure factors or given intensities, and adds each peak's profile to the points it
 * covers. An optional cache, with one entry per pattern and phase, carries reflection lists and
 * structure factors from one call to the next. Angles are two-theta in degrees, and the x values
 * of a pattern must ascend, since the first and last are taken as its limits.
 */
#include "qxsuite/engine/calculate.h"

#include <cmath>

#include "qxsuite/engine/crystal.h"
#include "qxsuite/engine/lebail.h"
#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/reflections.h"

namespace qxengine {

namespace {

constexpr double kDeg = M_PI / 180.0;

// Multiplicity x |F|^2 of each reflection of a profile-matching phase from its intensities: jbt 2
// takes the extracted value (a reflection not met yet starts at the mean, or 1 for none), jbt 3 the
// list entry of the reflection or of an equivalent, and drops the reflections the list lacks.
std::vector<double> given_mult_f2(const Phase& phase, const IntensityMap* given, const gemmi::GroupOps& ops,
                                  std::vector<Hkl>& kept) {
  std::vector<double> out;
  if (phase.jbt == 3) {
    // The caller reads the list and the returned values by the same index, so a reflection missing
    // from the intensities has to leave both.
    std::vector<Hkl> listed;
    for (const Hkl& h : kept) {
      const double* v = given ? find_intensity(*given, h.h, h.k, h.l, ops) : nullptr;
      if (v == nullptr) continue;
      listed.push_back(h);
      out.push_back(*v);
    }
    kept = std::move(listed);
    return out;
  }
  out.assign(kept.size(), 0.0);
  double start = 1.0;
  if (given != nullptr && !given->empty()) {
    double sum = 0;
    for (const auto& [key, v] : *given) sum += v;
    // Intensities of 4 and 8 give unseen reflections a start of 6.
    start = sum / static_cast<double>(given->size());
  }
  for (size_t n = 0; n < kept.size(); ++n) {
    out[n] = start;
    if (given == nullptr) continue;
    // Looks for exactly these indices; unlike the jbt 3 branch it does not try equivalents.
    if (auto it = given->find({kept[n].h, kept[n].k, kept[n].l}); it != given->end()) out[n] = it->second;
  }
  return out;
}

// Reflections down to d_min, from the cache when it holds them for this cell.
std::vector<Hkl> phase_reflections(const Phase& phase, const gemmi::SpaceGroup& sg, double d_min,
                                   CalcCache::Entry* entry) {
  // A list that reaches further down than needed can be reused by filtering: one made to 0.8 A
  // serves 1.0 A, but 0.7 A has to be generated anew. The cell is compared for equality, so any
  // change of it also discards the list.
  if (entry != nullptr && entry->valid && entry->spacegroup == phase.spacegroup &&
      entry->cell == phase.cell && entry->d_min <= d_min) {
    std::vector<Hkl> out;
    for (const Hkl& h : entry->reflections)
      if (h.d >= d_min) out.push_back(h);
    return out;
  }
  std::vector<Hkl> hkl;
  try {
    hkl = generate_reflections(sg.xhm(), phase.cell, d_min);
  } catch (const std::invalid_argument& e) {
    throw EngineError("Too many reflections in phase " + phase.name + ": " + e.what());
  }
  // Stored only after generation succeeded; a throw above leaves the entry as it was.
  if (entry != nullptr) {
    entry->valid = true;
    entry->spacegroup = phase.spacegroup;
    entry->cell = phase.cell;
    entry->d_min = d_min;
    entry->reflections = hkl;
  }
  return hkl;
}

PhaseCalc calculate_phase(const Phase& phase, const PhaseProfile& prof, const Pattern& pattern,
                          const IntensityMap* given, CalcCache::Entry* entry) {
  const gemmi::SpaceGroup* sg = find_default_spacegroup(phase.spacegroup);
  if (sg == nullptr)
    throw EngineError("ERROR: unknown space group \"" + phase.spacegroup + "\" of phase " + phase.name);
  const Instrument& inst = pattern.inst;
  PhaseCalc out;
  const Metric metric = make_metric(phase.cell);
  // Written as a negation so that a NaN volume is refused too.
  if (!(metric.volume > 0)) throw EngineError("ERROR: impossible cell of phase " + phase.name);
  out.volume = metric.volume;
  out.mass = cell_mass(phase);
  // Without points there is no range to calculate, so only volume and mass are filled in.
  if (pattern.x.empty()) return out;

  const double xmin = pattern.x.front(), xmax = pattern.x.back();
  // Peaks centred outside the data still reach into it, so the range is widened by wdt half-widths
  // taken at the upper end, plus one degree. A wdt of 8 and an fwhm of 0.5 give a margin of 5
  // degrees.
  const double margin = inst.wdt * peak_shape(prof, inst, std::min(xmax, 170.0)).fwhm + 1.0;
  const bool two_lambda = inst.ratio > 0 && inst.lambda2 > 0;
  const double lambda_max = two_lambda ? std::max(inst.lambda1, inst.lambda2) : inst.lambda1;
  const double tt_max = std::min(xmax + margin, 179.0);
  // Bragg's law solved for d: 1.54 A at 60 degrees two-theta gives 1.54 / (2 x 0.5) = 1.54 A.
  const double d_min = lambda_max / (2 * std::sin(0.5 * tt_max * kDeg));
  const gemmi::GroupOps ops = sg->operations();
  const std::vector<Hkl> hkl = phase_reflections(phase, *sg, d_min, entry);
  if (hkl.size() > kMaxReflections)
    throw EngineError("Too many reflections in phase " + phase.name + " (" + std::to_string(hkl.size()) +
                      ")");
  // Keep those whose peak can reach the pattern at either wavelength.
  const double tt_low = xmin - margin;
  std::vector<Hkl> kept;
  for (const Hkl& h : hkl) {
    // An angle of 0 means that the reflection does not exist at that wavelength, hence the tests
    // for t1 > 0 and t2 > 0.
    const double t1 = bragg_two_theta(h.d, inst.lambda1);
    const double t2 = two_lambda ? bragg_two_theta(h.d, inst.lambda2) : 0.0;
    if ((t1 > 0 && t1 >= tt_low && t1 <= tt_max) || (t2 > 0 && t2 >= tt_low && t2 <= tt_max))
      kept.push_back(h);
  }
  SquaredFactors own;
  // Points either at the local result or straight into the cache entry, which saves copying the
  // factors.
  const SquaredFactors* sq = &own;
  if (phase.profile_matching()) {
    // May shorten kept, so it has to run before anything else is lined up with that list.
    own.f2 = given_mult_f2(phase, given, ops, kept);
    // The given values already contain the multiplicity, and the intensity below multiplies by it
    // again. A value of 24 with multiplicity 8 is therefore stored as 3.
    for (size_t n = 0; n < kept.size(); ++n) own.f2[n] = kept[n].mult > 0 ? own.f2[n] / kept[n].mult : 0.0;
    own.f2_2 = own.f2;
  } else if (entry != nullptr) {
    sq = &entry->factors.squared(phase, ops, kept, scattering_for(phase, inst), prof.bov);
  } else {
    own = structure_factors_squared(phase, ops, kept, scattering_for(phase, inst), prof.bov);
  }

  out.y.assign(pattern.x.size(), 0.0);
  const AnisotropicBroadening micro(phase, prof);
  for (size_t n = 0; n < kept.size(); ++n) {
    const Hkl& h = kept[n];
    CalcReflection r;
    r.h = h.h;
    r.k = h.k;
    r.l = h.l;
    r.mult = h.mult;
    r.d = h.d;
    r.f2 = sq->f2[n];
    r.f2_2 = sq->f2_2[n];
    r.po = preferred_orientation(h, ops, metric, prof, phase.nor);
    const double base = prof.scale * h.mult * r.po;
    const double t1 = bragg_two_theta(h.d, inst.lambda1);
    if (t1 > 0) {
      r.lp = lorentz_polarisation(inst, t1);
      r.two_theta = shifted_two_theta(inst, prof, t1);
      // Width and Lorentz-polarisation factor use the true Bragg angle; only the peak's position
      // carries the instrument shifts.
      r.shape = peak_shape(prof, inst, t1, micro.widths(h.h, h.k, h.l, h.d, t1, inst.lambda1).total());
      r.intensity = base * r.f2 * r.lp;
    }
    if (two_lambda) {
      const double t2 = bragg_two_theta(h.d, inst.lambda2);
      if (t2 > 0) {
        r.two_theta2 = shifted_two_theta(inst, prof, t2);
        r.shape2 = peak_shape(prof, inst, t2, micro.widths(h.h, h.k, h.l, h.d, t2, inst.lambda2).total());
        // The second wavelength has its own squared factor and angle, and ratio scales its
        // strength relative to the first.
        r.intensity2 = base * r.f2_2 * lorentz_polarisation(inst, t2) * inst.ratio;
      }
    }
    // Peaks overlap, so each one adds to what earlier reflections left at a point.
    for_each_peak_point(pattern, prof, r, [&out](size_t i, double v) { out.y[i] += v; });
    out.reflections.push_back(r);
  }
  return out;
}

}  // namespace

double bragg_two_theta(double d, double lambda) {
  const double s = lambda / (2 * d);
  // No angle satisfies Bragg's law here, and asin would give NaN above 1. Zero is the mark for
  // this that calculate_phase tests.
  if (s >= 1.0) return 0.0;
  return 2 * std::asin(s) / kDeg;
}

double shifted_two_theta(const Instrument& inst, const PhaseProfile& prof, double tt) {
  const double th = 0.5 * tt * kDeg;
  // As th is half of tt, the last term is the sine of tt itself. At tt = 90, a total sycos of 0.1
  // adds about 0.071 and a total sysin of 0.1 adds 0.1.
  return tt + inst.zero + prof.zero_ph + (inst.sycos + prof.sycos_ph) * std::cos(th) +
         (inst.sysin + prof.sysin_ph) * std::sin(2 * th);
}

std::vector<double> background_values(const Pattern& pattern) {
  const Background& b = pattern.background;
  const size_t n = pattern.x.size();
  std::vector<double> y(n, 0.0);
  switch (b.kind) {
    case Background::Kind::None:
      break;
    case Background::Kind::Points: {
      const auto& p = b.points;
      if (p.empty()) break;
      // Kept across the loop and only moved forward, which requires both the pattern and the
      // background points to ascend in x.
      size_t seg = 0;
      for (size_t i = 0; i < n; ++i) {
        const double x = pattern.x[i];
        // Outside the points the end values continue flat. These two tests also leave only x
        // strictly between the ends for the code below, so point seg + 1 exists there, and a
        // single point never gets that far.
        if (x <= p.front().first) {
          y[i] = p.front().second;
          continue;
        }
        if (x >= p.back().first) {
          y[i] = p.back().second;
          continue;
        }
        while (seg + 1 < p.size() && p[seg + 1].first < x) ++seg;
        const double x0 = p[seg].first, x1 = p[seg + 1].first;
        // Between (10, 100) and (20, 200), x = 15 gives t = 0.5 and a background of 150.
        const double t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0;
        y[i] = p[seg].second + t * (p[seg + 1].second - p[seg].second);
      }
      break;
    }
    case Background::Kind::Chebyshev: {
      if (n == 0) break;
      const double first = pattern.x.front(), last = pattern.x.back();
      // A span of 1 avoids dividing by zero when the pattern has a single point.
      const double span = last > first ? last - first : 1.0;
      for (size_t i = 0; i < n; ++i) {
        // Maps the pattern's range onto -1 to 1, where Chebyshev polynomials are defined: in a
        // range of 10 to 110, x = 85 gives u = 0.5.
        const double u = std::clamp(2 * (pattern.x[i] - 0.5 * (first + last)) / span, -1.0, 1.0);
        double t0 = 1, t1 = u, sum = b.cheb[0] + b.cheb[1] * u;
        for (size_t j = 2; j < b.cheb.size(); ++j) {
          // Each polynomial follows from the two before it; for u = 0.5 the second order is 2 x
          // 0.5 x 0.5 - 1 = -0.5.
          const double t2 = 2 * u * t1 - t0;
          sum += b.cheb[j] * t2;
          t0 = t1;
          t1 = t2;
        }
        y[i] = sum;
      }
      break;
    }
    case Background::Kind::Curve:
      // Points beyond the end of a shorter curve keep a background of 0.
      for (size_t i = 0; i < n && i < b.curve.size(); ++i) y[i] = b.curve[i];
      break;
  }
  return y;
}

// Grows the table on demand. A later call with a larger index may move the entries, so the
// reference should not be kept across calls.
CalcCache::Entry& CalcCache::entry(size_t pattern, size_t phase) {
  if (entries.size() <= pattern) entries.resize(pattern + 1);
  if (entries[pattern].size() <= phase) entries[pattern].resize(phase + 1);
  return entries[pattern][phase];
}

PatternCalc calculate_pattern(const Model& model, size_t index, CalcCache* cache) {
  const Pattern& pattern = model.patterns.at(index);
  PatternCalc out;
  out.ybkg = background_values(pattern);
  out.ycalc = out.ybkg;
  for (size_t p = 0; p < model.phases.size(); ++p) {
    const Phase& phase = model.phases[p];
    if (index >= phase.profile.size() || !phase.profile[index].contributes) {
      // An empty result holds the place, so that out.phases keeps the same indexes as
      // model.phases.
      out.phases.emplace_back();
      continue;
    }
    // Without intensities a jbt 2 phase starts every reflection at 1, and a jbt 3 phase has no
    // reflections left.
    const IntensityMap* given =
        index < phase.given_intensities.size() ? &phase.given_intensities[index] : nullptr;
    PhaseCalc pc = calculate_phase(phase, phase.profile[index], pattern, given,
                                   cache ? &cache->entry(index, p) : nullptr);
    for (size_t i = 0; i < pc.y.size(); ++i) out.ycalc[i] += pc.y[i];
    out.phases.push_back(std::move(pc));
  }
  // Catches infinities as well as NaN, so a pattern that is returned holds finite values only.
  for (double v : out.ycalc)
    if (!std::isfinite(v)) throw EngineError("NaN detected in the calculated pattern");
  return out;
}

}  // namespace qxengine
