// Checks of a job's values before the engine allocates or refines anything from them: the number
// of points a range and step give, wavelengths, peak widths, cycles and occupancies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "qxsuite/engine/job.h"

namespace qxengine {

/// Most points a calculated pattern may have unless KALVENOR_MAX_POINTS says otherwise.
constexpr std::size_t kDefaultMaxPoints = 50'000'000;

/// The point limit in force: KALVENOR_MAX_POINTS when it is a positive whole number, else the default.
std::size_t max_points();

/// Throws EngineError ("ERROR: ..." naming the parameter) for values nothing sensible can come of:
/// a simulation range whose points pass `limit` or whose step is not positive, a wavelength that is
/// not positive, a negative number of cycles, or a phase whose peaks have no positive width
/// anywhere in the range. Returns warnings ("WARNING: ...") for values the run can go on with:
/// negative occupancies, widths negative over part of the range.
std::vector<std::string> check_job_values(const Job& job, std::size_t limit = max_points());

}  // namespace qxengine
