// Profile matching: reflection intensities extracted from the data or read from reflection lists.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include <gemmi/symmetry.hpp>

#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/model.h"

namespace qxengine {

struct Job;

/// Intensities of one phase in one pattern (multiplicity x |F|^2), keyed by h k l.
using IntensityMap = std::map<std::array<int, 3>, double>;

/// Reads a reflection list: lines "h k l multiplicity intensity"; blank lines and lines starting
/// with "!" or "#" are skipped. Throws EngineError "ERROR: the reflection list <file> does not
/// exist" or "ERROR: bad reflection list <file> line N" (N from 1). `shown` names the file in the
/// messages (the path when empty).
IntensityMap read_reflection_list(const std::string& path, const std::string& shown = "");

/// Name of the reflection list of phase `phase` (from 0) in pattern `pattern` (from 0): Jk.hkl for
/// one pattern, Jk_i.hkl for a multi-pattern job, k counted from 1.
std::string reflection_list_name(const std::string& jobid, size_t phase, size_t pattern, bool multipattern);

/// Gives every profile-matching phase one intensity map per pattern and reads the reflection
/// lists of the jbt-3 phases (every pattern the phase contributes to) from `folder`.
void read_reflection_lists(const std::string& folder, const std::string& jobid, bool multipattern,
                           Model& model);

/// Intensity of reflection hkl in a list: the exact entry, else an entry symmetry-equivalent to it
/// (Laue class of `ops`); nullptr when the list has neither.
const double* find_intensity(const IntensityMap& list, int h, int k, int l, const gemmi::GroupOps& ops);

/// One extraction step for every jbt-2 phase contributing to pattern `pattern`: yobs - ybkg is
/// shared among the overlapping peaks in the proportion `calc` gives them (calc must have been
/// calculated from the model's current intensities). Patterns without observations are left alone.
/// Returns the largest change of an intensity relative to the largest intensity of its phase.
double extract_intensities(Model& model, size_t pattern, const PatternCalc& calc);

/// Repeats the extraction over every pattern until the intensities settle (largest relative change
/// below `tolerance`), or the weighted residual changes by less than `tolerance` (relative) from one
/// round to the next, or `max_rounds` rounds have run. Returns the number of rounds.
int settle_intensities(Model& model, int max_rounds = 60, double tolerance = 1e-3);

/// What a run does before it calculates or refines: reads the reflection lists the phases ask for
/// and, when jbt-2 phases meet observed patterns, settles their intensities.
void prepare_profile_matching(const std::string& folder, const std::string& jobid, Job& job);

}  // namespace qxengine
