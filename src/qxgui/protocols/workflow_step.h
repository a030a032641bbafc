// One workflow step turned into refinement codes of a control file: VARY and FIX rows, linear
// restraints, limits, the fixed-elements command, and the weight-fraction rules between steps.
#pragma once

#include <QString>
#include <QStringList>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/sumio.h"
#include "qxgui/editors/workflow_tree.h"

namespace qxgui {

/// What a step needs besides its record.
struct StepInputs {
  /// "FIX Elements:" text, added as a phase command to every phase when not blank.
  QString fix_elements;
  /// Weight fractions (percent) of the previous step's result, pattern -> phase; empty at step 0.
  qx::SumByPhase fractions;
  /// Phases in a profile-matching mode: they keep refining however small their fraction.
  QStringList profile_matching;
};

/// Below this weight fraction (percent) in every pattern a phase is not refined in the next step.
inline constexpr double kMinRefinedFraction = 2.0;
/// Below this one its scale is also set to 1e-05 when the step refines the scale.
inline constexpr double kVanishingFraction = 1.0;

/// Applies one workflow step to a control file, after clearing its codes, restraints and limits.
/// Throws std::runtime_error naming the row that does not fit the file.
void apply_workflow_step(qx::PcrIO& pcr, const Json& step, const StepInputs& inputs);

/// The refinement code of a VARY row: 1.0 without relation or for cell equality, else the
/// constraint code and the multiplier's magnitude as one number, signed like the multiplier.
double vary_code(const QString& code, const QString& coefficient);

}  // namespace qxgui
