// A refinement run in process against seeded Poisson data of a known model, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "job_folder.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/lebail.h"
#include "qxsuite/engine/params.h"
#include "qxsuite/engine/refine.h"
#include "refine_jobs.h"

namespace qxtest {

inline qxengine::Job read_job(const std::string& text, qx::PcrIO& pcr) {
  EXPECT_TRUE(pcr.read_custom_pcr_text(text));
  return qxengine::job_from_pcr(pcr);
}

inline void grid(qxengine::Job& job) {
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    const auto& s = job.settings[i];
    auto& x = job.model.patterns[i].x;
    x.clear();
    const size_t n = static_cast<size_t>(std::floor((s.thmax - s.thmin) / s.step + 1e-6)) + 1;
    for (size_t k = 0; k < n; ++k) x.push_back(s.thmin + s.step * static_cast<double>(k));
  }
}

// A refinement of `start` against Poisson data calculated from `truth`.
struct Fit {
  qx::PcrIO pcr;
  qxengine::Job job;
  qxengine::RefineProblem problem;
  qxengine::RefineResult result;
  std::string log;
  bool analytic_peaks = true;

  Fit(const std::string& truth, const std::string& start, unsigned seed = 7) {
    qx::PcrIO tp;
    qxengine::Job tj = read_job(truth, tp);
    grid(tj);
    job = read_job(start, pcr);
    grid(job);
    for (size_t i = 0; i < tj.model.patterns.size(); ++i) {
      auto& pat = job.model.patterns[i];
      pat.yobs = qxtest::poisson_counts(qxengine::calculate_pattern(tj.model, i).ycalc, seed + unsigned(i));
      pat.weight.clear();
      for (double y : pat.yobs) pat.weight.push_back(1.0 / std::max(y, 1.0));
    }
  }

  // Runs the refinement; returns the failure text or "".
  std::string refine() {
    std::ostringstream out;
    try {
      qxengine::prepare_profile_matching(".", "J", job);
      problem.slots = qxengine::enumerate_slots(pcr, job.model);
      for (const std::string& w : qxengine::apply_commands(pcr, problem.slots)) out << w << "\n";
      problem.ties = qxengine::symmetry_ties(job.model, problem.slots);
      qxengine::pass_tied_codes(problem.slots, problem.ties);
      problem.restraints = qxengine::read_restraints(pcr);
      problem.limits = qxengine::read_limits(pcr);
      qxengine::RefineSettings settings = qxengine::refine_settings(pcr);
      settings.analytic_peaks = analytic_peaks;
      result = qxengine::refine(job.model, problem, settings, out);
    } catch (const qxengine::EngineError& e) {
      log = out.str();
      return e.what();
    }
    log = out.str();
    return "";
  }

  // Refined value and esd of the slot with this tag (phase, site as in the slots).
  std::pair<double, double> value(const std::string& tag, int phase = 0, int site = -1) const {
    for (size_t s = 0; s < problem.slots.size(); ++s) {
      const auto& sl = problem.slots[s];
      if (sl.tag == tag && sl.phase == phase && sl.site == site) return {*sl.value, result.esd[s]};
    }
    ADD_FAILURE() << "no slot " << tag;
    return {0, 0};
  }
};

// The data files (x y sigma) with the Poisson counts a Fit of `truth` with this seed uses: J.dat, or
// pattern0.dat, pattern1.dat ... for a multi-pattern job.
inline void write_counts(const JobFolder& dir, const std::string& truth, unsigned seed) {
  qx::PcrIO pcr;
  qxengine::Job job = read_job(truth, pcr);
  grid(job);
  for (size_t p = 0; p < job.model.patterns.size(); ++p) {
    const auto& x = job.model.patterns[p].x;
    const std::vector<double> y =
        poisson_counts(qxengine::calculate_pattern(job.model, p).ycalc, seed + static_cast<unsigned>(p));
    std::string text;
    for (size_t i = 0; i < x.size(); ++i)
      text += fmt("%.4f ", x[i]) + fmt("%.0f ", y[i]) + fmt("%.4f\n", std::sqrt(std::max(y[i], 1.0)));
    dir.write(job.multipattern ? "pattern" + std::to_string(p) + ".dat" : "J.dat", text);
  }
}

inline PhaseSpec corundum(double a, double c, double scale, std::array<double, 5> uvwxy, double biso_o,
                          double z_al) {
  PhaseSpec p;
  p.name = "Corundum";
  p.spacegroup = "R -3 c";
  p.sites = {{"Al Al 0 0 " + fmt("%.8f", z_al) + " 0.3 0.33333", "0 0 0 0 0"},
             {"O O 0.30624 0 0.25 " + fmt("%.6f", biso_o) + " 0.5", "0 0 0 0 0"}};
  p.scale = scale;
  p.uvwxy = uvwxy;
  p.cell = {a, a, c, 90, 90, 120};
  return p;
}

}  // namespace qxtest
