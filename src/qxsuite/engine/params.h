// Refinable values of a job, the symmetry ties between them and the relations the control file adds.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "qxfunctions/app_io/pcr.h"
#include "qxsuite/engine/model.h"

namespace qxengine {

/// Which relaxation factor (R_at, R_an, R_pr, R_gl) scales the shifts of a value.
enum class RelaxGroup { Site, Anisotropic, Profile, Global };

/// One refinable value of the model with its refinement code.
///
/// Tags: phase profile "scale", "bov", "u", "v", "w", "x", "y", "gsz", "lsz", "pref1", "pref2",
/// "asy1".."asy4", "zeroph", "sycosph", "sysinph"; cell "a", "b", "c", "alpha", "beta", "gamma"
/// (pattern 0, shared by every pattern); sites "x", "y", "z", "biso", "occ", "b11", "b22", "b33",
/// "b12", "b13", "b23" (site >= 0, pattern 0); pattern values "zero", "sycos", "sysin", "bkg"
/// (anchor-point intensity `index`) and "cheb" (Chebyshev term `index`).
struct Slot {
  std::string tag;
  int phase = -1;    ///< phase index; -1 for values of a pattern
  int pattern = 0;   ///< pattern index
  int site = -1;     ///< site index within the phase; -1 for everything else
  std::string site_label;
  int index = 0;     ///< anchor point or Chebyshev term
  double* value = nullptr;  ///< the value inside the Model
  double code = 0;          ///< refinement code (0 fixed)
  RelaxGroup group = RelaxGroup::Global;
  // Where the value and its code sit in the control file, for writing refined values back.
  std::string section;  ///< top-level key, or the key inside the phase record when phase >= 0
  int value_token = -1, code_token = -1;  ///< positions from 0 in the section's value / code lists
  bool anisotropy = false;                ///< site betas: `anisotropy` / `codeaniso` lists
};

/// A value held to another by symmetry: value[dependent] = offset + mult * value[driver], or a
/// constant `offset` when driver < 0. A dependent's own code is ignored.
struct SlotTie {
  std::size_t dependent = 0;
  long driver = -1;
  double mult = 0;
  double offset = 0;
};

/// Ties every site coordinate and beta to its site symmetry and every cell parameter to the
/// metric of its crystal system. Throws EngineError for an unknown space group.
std::vector<SlotTie> symmetry_ties(const Model& model, const std::vector<Slot>& slots);

/// Applies the global VARY/FIX lines and the phase command blocks to the slot codes: VARY gives a
/// fixed value the code 1.0, FIX sets 0. Returns one "WARNING: ..." line per word it does not know.
std::vector<std::string> apply_commands(const qx::PcrIO& pcr, std::vector<Slot>& slots);

/// A linear restraint: sum of coefficient * value of parameter p held at `value` within `sigma`.
struct LinearRestraint {
  std::string name;
  double value = 0, sigma = 0;
  std::vector<std::pair<double, int>> terms;  ///< coefficient, parameter number
};

/// Bounds of a parameter; boundary 0 clips a value at a bound, 1 reflects it back inside.
struct ParameterLimit {
  int parameter = 0;
  double low = 0, high = 0, step = 0;
  int boundary = 0;
};

/// The restraints and limits of a control file, as many as its NLI and Nre counters announce.
/// A parameter is named by its number p; a value of 1000 or more is a whole refinement code
/// 10p + m and names p. Throws EngineError ("ERROR: bad restraint k: ..." / "ERROR: bad limit k:
/// ...", k counted from 1) on a bad line.
std::vector<LinearRestraint> read_restraints(const qx::PcrIO& pcr);
std::vector<ParameterLimit> read_limits(const qx::PcrIO& pcr);

}  // namespace qxengine
