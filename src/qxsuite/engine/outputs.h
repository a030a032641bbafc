// The result files of a run: summary (.sum), profiles (.prf), microstructure (.mic), phase patterns (.sub).
#pragma once

#include <string>
#include <vector>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/figures.h"
#include "qxsuite/engine/job.h"

namespace qxengine {

/// Figures of one pattern after the calculation.
struct PatternFigures {
  RFactors r;
  std::vector<double> bragg_r;  ///< per phase, percent
  std::vector<double> weight;   ///< per phase, percent
};

PatternFigures pattern_figures(const Job& job, const std::vector<PatternCalc>& calc, size_t pattern,
                               int n_params);

/// File name of an output: jobid + phase (k, from 1, or 0 for none) + "_n" (multi-pattern) + ext.
std::string output_name(const std::string& jobid, int phase, int pattern, bool multipattern,
                        const std::string& ext);

std::string format_sum(const Job& job, const std::string& jobid, const std::vector<PatternCalc>& calc,
                       const std::vector<PatternFigures>& figures);
std::string format_prf(const Job& job, const std::string& jobid, size_t pattern, const PatternCalc& calc);
std::string format_mic(const Job& job, size_t phase, size_t pattern, const PatternCalc& calc);
/// "xys" two columns, or the "free" layout (start step end, then intensities) for simulations.
std::string format_sub(const Job& job, size_t phase, size_t pattern, const PatternCalc& calc,
                       bool free_layout);

/// Writes J.sum and, per pattern, the .prf, .mic and .sub files into `folder`.
void write_outputs(const std::string& folder, const std::string& jobid, const Job& job,
                   const std::vector<PatternCalc>& calc, const std::vector<PatternFigures>& figures);

}  // namespace qxengine
