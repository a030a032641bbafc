/*
 * Carries one job from its control file to the written results and turns failures into log lines
 * and an exit code. run reads the control file into a Job, settles the data and resolution files,
 * checks the values and only then loads the points. If cycles are asked for, it refines job.model
 * in place through slots bound to it, then calculates each pattern afresh, derives the figures and
 * writes the outputs. Helpers signal trouble by throwing, and run_qx2k is where the exceptions
 * end.
 */
#include "qxsuite/engine/run.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/errors.h"
#include "qxfunctions/numtext.h"
#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxsuite/engine/anomalous.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/irf.h"
#include "qxsuite/engine/job.h"
#include "qxsuite/engine/job_checks.h"
#include "qxsuite/engine/lebail.h"
#include "qxsuite/engine/outputs.h"
#include "qxsuite/engine/params.h"
#include "qxsuite/engine/refine.h"
#include "qxsuite/engine/text_output.h"

namespace fs = std::filesystem;

namespace qxengine {

namespace {

std::vector<std::string> split_words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Gives the reader key of the first format with this instrument code; load_pattern passes it to
// the reader factory. An unknown code throws.
std::string format_key(int ins) {
  for (const qx::PatternFormat& f : qx::pattern_formats())
    if (f.instrument_code == ins) return f.key;
  throw EngineError("ERROR: data format Ins = " + std::to_string(ins) + " is not supported");
}

// Background curve of a Fourier-filtered pattern from its .bac file, at the raw data points.
std::vector<double> read_bac(const fs::path& path, const std::vector<double>& x) {
  std::ifstream in(path);
  if (!in) throw EngineError("Error opening a BAC-file: " + path.string());
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view t = qx::trim(line);
    // Blank lines and lines starting with '!' or '#' hold no values and do not count as rows.
    if (t.empty() || t[0] == '!' || t[0] == '#') continue;
    std::vector<double> row;
    for (const std::string& w : split_words(std::string(t))) {
      const auto v = qx::token_number(w);
      if (!v) throw EngineError("Error opening a BAC-file: bad value in " + path.string());
      row.push_back(*v);
    }
    rows.push_back(row);
  }
  if (rows.empty()) throw EngineError("Error opening a BAC-file: no values in " + path.string());
  std::vector<double> curve(x.size(), 0.0);
  if (rows.front().size() >= 2) {
    // (x, y) rows: linear interpolation, flat beyond the ends.
    for (size_t i = 0; i < x.size(); ++i) {
      // The two end cases come first, so the search below finds a row on either side of x[i]. Rows
      // are expected in increasing x.
      if (x[i] <= rows.front()[0]) {
        curve[i] = rows.front()[1];
      } else if (x[i] >= rows.back()[0]) {
        curve[i] = rows.back()[1];
      } else {
        size_t j = 1;
        while (j < rows.size() && rows[j][0] < x[i]) ++j;
        const auto& a = rows[j - 1];
        const auto& b = rows[j];
        // Between (10, 100) and (20, 200), x = 15 gives 100 + 0.5 * 100 = 150. Two rows with the
        // same x would divide by zero, so the left value is taken.
        curve[i] = b[0] > a[0] ? a[1] + (x[i] - a[0]) / (b[0] - a[0]) * (b[1] - a[1]) : a[1];
      }
    }
    return curve;
  }
  if (rows.size() != x.size())
    throw EngineError("Error opening a BAC-file: " + path.string() + " holds " + std::to_string(rows.size()) +
                      " values for " + std::to_string(x.size()) + " points");
  for (size_t i = 0; i < x.size(); ++i) curve[i] = rows[i][0];
  return curve;
}

// Fills the points of pattern i: data (range, step, weights) or the simulation grid.
void load_pattern(const fs::path& folder, const std::string& jobid, const Job& job, size_t i,
                  const std::string& data_path, Pattern& pat) {
  // Points are appended to pat, which must come in without any. A simulated pattern gets x values
  // but no yobs, and an empty yobs is what later marks it as having no data.
  const PatternSettings& ps = job.settings[i];
  std::vector<double> x, y;
  if (ps.simulation()) {
    if (!(ps.step > 0) || ps.thmax < ps.thmin)
      throw EngineError("ERROR: bad range Thmin/Step/Thmax for simulation");
    // The 1e-6 keeps the last grid point when rounding leaves the quotient just under a whole
    // number. A range of 10 to 20 with step 0.1 gives 100 steps and so 101 points.
    const size_t n = static_cast<size_t>(std::floor((ps.thmax - ps.thmin) / ps.step + 1e-6)) + 1;
    for (size_t k = 0; k < n; ++k) x.push_back(ps.thmin + ps.step * static_cast<double>(k));
  } else {
    // A relative data path is taken from the folder of the control file; an absolute one replaces
    // that folder when the paths are joined.
    const fs::path file = folder / data_path;
    if (data_path.empty() || !fs::is_regular_file(file))
      throw EngineError("ERROR: the data file " + (data_path.empty() ? std::string("(none)") : data_path) +
                        " does not exist");
    qx::PointTable table;
    try {
      table = qx::IODiffractionFactory::factory_method(format_key(ps.ins))->read_fromfile(file.string());
    } catch (const qx::DiffractionReadError& e) {
      throw EngineError(std::string("ERROR: cannot read data file ") + data_path + ": " + e.what());
    }
    for (Eigen::Index r = 0; r < table.rows(); ++r) {
      x.push_back(table(r, 0));
      y.push_back(table(r, 1));
    }
  }
  std::vector<double> bac;
  // The curve is read before the points are thinned, so bac[k] and x[k] belong to the same raw
  // point in the loop below. Each pattern of a multipattern job has its own file, numbered from 0.
  if (pat.background.kind == Background::Kind::Curve) {
    const std::string name = job.multipattern ? jobid + "_" + std::to_string(i) + ".bac" : jobid + ".bac";
    bac = read_bac(folder / name, x);
  }
  // Range and step thinning (the simulation grid is already the range).
  const double lo = ps.simulation() ? -1e300 : ps.thmin, hi = ps.simulation() ? 1e300 : ps.thmax;
  size_t kept = 0;
  for (size_t k = 0; k < x.size(); ++k) {
    // The small margin keeps points that lie on a range limit but were rounded slightly past it.
    if (x[k] < lo - 1e-9 || x[k] > hi + 1e-9) continue;
    // kept counts points inside the range, not the whole file: with ste = 3 the in-range points 0,
    // 3, 6 and so on stay.
    if (kept++ % static_cast<size_t>(ps.ste) != 0) continue;
    pat.x.push_back(x[k]);
    if (!y.empty()) {
      pat.yobs.push_back(y[k]);
      // The weight is the inverse of the count, as for counting statistics: 400 counts give
      // 0.0025. Counts below 1 are weighted as 1, which avoids a division by zero and negative
      // weights.
      pat.weight.push_back(1.0 / std::max(y[k], 1.0));
    }
    if (!bac.empty()) pat.background.curve.push_back(bac[k]);
  }
  if (pat.x.size() < 2)
    throw EngineError("ERROR: fewer than two data points in the range of pattern " + std::to_string(i + 1));
  // The test runs on the points that were kept. Written as a negation, it refuses equal neighbours
  // and NaN as well as a step back.
  for (size_t k = 1; k < pat.x.size(); ++k)
    if (!(pat.x[k] > pat.x[k - 1]))
      throw EngineError("ERROR: data points of pattern " + std::to_string(i + 1) +
                        " are not in increasing order");
}

// One extraction of the jbt-2 intensities at the current values, for every observed pattern.
void extract_profile_matching(Model& model) {
  // Does nothing unless some phase has jbt 2. Patterns without observed data are skipped, as there
  // is no intensity to share out.
  bool any = false;
  for (const Phase& ph : model.phases) any = any || ph.jbt == 2;
  if (!any) return;
  for (size_t i = 0; i < model.patterns.size(); ++i)
    if (!model.patterns[i].yobs.empty()) extract_intensities(model, i, calculate_pattern(model, i));
}

int run(const std::vector<std::string>& args, std::ostream& log) {
  if (args.empty()) throw EngineError("ERROR: usage: qx2k J.pcr [pattern paths]");
  const auto t0 = std::chrono::steady_clock::now();
  const fs::path pcr_path(args[0]);
  // A bare file name has no parent path, so the current directory stands in. The folder and the
  // stem then locate the files of the job: for "a/b.pcr" they are "a" and "b".
  const fs::path folder = pcr_path.has_parent_path() ? pcr_path.parent_path() : fs::path(".");
  const std::string jobid = pcr_path.stem().string();
  if (!fs::is_regular_file(pcr_path))
    throw EngineError("Error reading the PCR file " + pcr_path.string() + ": the file does not exist");

  qx::PcrIO pcr(folder.string(), jobid);
  bool ok = false;
  try {
    // Reading can fail in two ways, by an exception or by returning false with the cause in
    // read_error; both end as an EngineError that names the file.
    ok = pcr.read_custom_pcr();
  } catch (const std::exception& e) {
    throw EngineError(std::string("Error reading the PCR file ") + pcr_path.string() + ": " + e.what());
  }
  if (!ok) throw EngineError("Error reading the PCR file " + pcr_path.string() + ": " + pcr.read_error);

  Job job;
  try {
    job = job_from_pcr(pcr);
  } catch (const qx::PcrError& e) {
    throw EngineError(std::string("Error reading the PCR file ") + pcr_path.string() + ": " + e.what());
  }

  log << " qx2k: job " << jobid << ", " << job.model.patterns.size() << " pattern(s), "
      << job.model.phases.size() << " phase(s)\n";
  // The second argument is one string of paths joined by blanks. A single-pattern job uses the
  // first of them, or jobid.dat when there is none; a multipattern job keeps the names already in
  // its settings.
  const std::vector<std::string> arg_paths =
      args.size() > 1 ? split_words(args[1]) : std::vector<std::string>{};
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    PatternSettings& ps = job.settings[i];
    if (!job.multipattern) ps.data_file = !arg_paths.empty() ? arg_paths[0] : jobid + ".dat";
    Pattern& pat = job.model.patterns[i];
    if (ps.res != 0) {
      // The name is tried as written, then with ".irf" added. If neither file exists, the name as
      // written goes to apply_resolution_file.
      fs::path irf = folder / ps.irf_file;
      if (!fs::is_regular_file(irf) && fs::is_regular_file(folder / (ps.irf_file + ".irf")))
        irf = folder / (ps.irf_file + ".irf");
      apply_resolution_file(irf.string(), pat.inst);
    }
  }
  // The values are checked before anything is allocated or refined from them.
  for (const std::string& w : check_job_values(job)) log << " " << w << "\n";
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    PatternSettings& ps = job.settings[i];
    Pattern& pat = job.model.patterns[i];
    load_pattern(folder, jobid, job, i, ps.data_file, pat);
    log << "   pattern " << i + 1 << ": "
        << (ps.simulation() ? std::string("calculation only") : ps.data_file) << ", " << pat.x.size()
        << " points\n";
  }

  prepare_profile_matching(folder.string(), jobid, job);
  if (const std::string w = anomalous_warning(job.model); !w.empty()) log << " " << w << "\n";

  // Least squares: the slots stay bound to job.model, which is not resized from here on.
  std::vector<Slot> slots;
  ValueSigmas sigmas;
  int n_params = 0;
  if (job.ncy > 0) {
    RefineProblem problem;
    problem.slots = enumerate_slots(pcr, job.model);
    // The order matters: commands act on the slots before the symmetry ties are worked out from
    // them, and the codes can be passed on only once the ties are known.
    for (const std::string& w : apply_commands(pcr, problem.slots)) log << " " << w << "\n";
    problem.ties = symmetry_ties(job.model, problem.slots);
    pass_tied_codes(problem.slots, problem.ties);
    problem.restraints = read_restraints(pcr);
    problem.limits = read_limits(pcr);
    const RefineResult result = refine(job.model, problem, refine_settings(pcr), log);
    n_params = static_cast<int>(result.params.uses.size());
    log << strprintf(" Refinement: %d parameters, %zu cycles, Chi2 %.5g%s\n", n_params, result.cycles.size(),
                     result.chi2,
                     result.converged ? ", converged"
                     : result.stalled ? ", no further descent"
                                      : "");
    // Must come before the slots are moved out of problem on the next line. The slots are kept
    // because write_slot_values needs them after the outputs are written.
    sigmas = ValueSigmas(problem.slots, problem.ties, result);
    slots = std::move(problem.slots);
    // The profile moved in the last cycle: share the observed intensities out once more.
    extract_profile_matching(job.model);
  }

  // Calculated again from the final values whether or not a refinement ran. The loop finishes
  // before any figures are made, since pattern_figures receives the results of all patterns.
  std::vector<PatternCalc> calc;
  for (size_t i = 0; i < job.model.patterns.size(); ++i) calc.push_back(calculate_pattern(job.model, i));
  std::vector<PatternFigures> figures;
  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    figures.push_back(pattern_figures(job, calc, i, n_params));
    // A value that is not finite stops the run here, before any output file or the control file is
    // written.
    for (double v : figures.back().bragg_r)
      if (!std::isfinite(v)) throw EngineError("NaN detected in the Bragg R-factors");
  }
  write_outputs(folder.string(), jobid, job, calc, figures, sigmas);
  // The control file is rewritten last, so an exception thrown while calculating or writing
  // outputs skips this step. Without cycles, just the stored count of refined codes is brought up
  // to date.
  if (job.pcr_flag == 1) {
    if (job.ncy > 0)
      write_slot_values(pcr, slots, n_params);
    else
      pcr.custom_pcr.set("number", std::to_string(count_refined_codes(pcr)));
    if (!pcr.write_pcr_custom())
      throw EngineError("ERROR: cannot rewrite the control file " + pcr_path.string());
  }

  for (size_t i = 0; i < job.model.patterns.size(); ++i) {
    const RFactors& r = figures[i].r;
    if (!job.model.patterns[i].yobs.empty())
      log << strprintf("   pattern %zu: Rp %.2f  Rwp %.2f  Rexp %.2f  Chi2 %.4g\n", i + 1, r.rp, r.rwp,
                       r.rexp, r.chi2);
    for (size_t p = 0; p < job.model.phases.size(); ++p)
      log << strprintf("     phase %zu %-20s reflections %5zu  Bragg R %7.2f  fraction %6.2f %%\n", p + 1,
                       job.model.phases[p].name.c_str(), calc[i].phases[p].reflections.size(),
                       figures[i].bragg_r[p], figures[i].weight[p]);
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  log << strprintf(" Calculation finished normally in %.1f ms\n", ms);
  return 0;
}

}  // namespace

// EngineError texts already carry their own wording and are printed as they are; other exceptions
// get the "ERROR:" prefix. Both paths flush the log and return 1.
int run_qx2k(const std::vector<std::string>& args, std::ostream& log) {
  try {
    return run(args, log);
  } catch (const EngineError& e) {
    log << " " << e.what() << "\n";
  } catch (const std::exception& e) {
    log << " ERROR: " << e.what() << "\n";
  }
  log.flush();
  return 1;
}

}  // namespace qxengine
