// Helpers shared by the phase search's scan, quantification and final steps: reading the weight
// fractions, cells, Rwp and profile of a job, and the common edits of a first refinement.
#pragma once

#include <QString>
#include <QStringList>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxgui/protocols/search_settings.h"

namespace qxgui::search_jobs {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr const char* kCellTags[] = {"a", "b", "c", "alpha", "beta", "gamma"};

/// Refined cells (a, b, c, alpha, beta, gamma per pattern) by phase identifier.
using PhaseCells = std::map<std::string, std::vector<std::vector<double>>>;

qx::PattIndex patt_of(const qx::PcrIO& pcr, int i);
std::vector<std::string> std_ids(const QStringList& ids);
QString tag(const QString& file, int step);
double mean(const std::vector<double>& values);

/// Weight fractions by pattern, empty when the summary holds none or cannot be read.
qx::SumByPhase fractions_of(const qx::PcrIO& pcr, const QString& folder, const QString& file);
/// Mean over patterns of one phase's weight fraction; NaN when it has none.
double mean_fraction(const qx::SumByPhase& fractions, const std::string& id);
/// Mean Rwp over the patterns of a job; NaN when the summary gives none.
double mean_rwp(const qx::PcrIO& pcr, const QString& folder, const QString& file);
/// Points of a job's fitted profiles, summed over patterns: all of them, and the independent ones.
struct ProfilePoints {
  double all = 0.0;
  double independent = 0.0;
};
/// Zero when no profile can be read.
ProfilePoints job_points(const qx::PcrIO& pcr, const QString& folder, const QString& file);

/// Cells of the given phases, per pattern; a phase with a missing value is left out.
PhaseCells cells_of(const qx::PcrIO& pcr, const std::vector<std::string>& ids);

/// The common edits of a first refinement: step, output flags, relaxation factors.
void first_refinement_flags(qx::PcrIO& pcr, int patterns, const SearchStepSettings& s);

/// Free parameters the search's refinements give the phases of a job, from their fractions.
int job_parameters(const qx::PcrIO& pcr, const qx::SumByPhase& fractions, const SearchStepSettings& s);
/// Free parameters of one phase of a job.
int phase_parameters_of(const qx::PcrIO& pcr, const std::string& id, double fraction,
                        const SearchStepSettings& s);

}  // namespace qxgui::search_jobs
