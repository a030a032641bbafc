// Refinable values of a job, the symmetry ties between them and the relations the control file adds.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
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
  int phase = -1;   ///< phase index; -1 for values of a pattern
  int pattern = 0;  ///< pattern index
  int site = -1;    ///< site index within the phase; -1 for everything else
  std::string site_label;
  int index = 0;            ///< anchor point or Chebyshev term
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

/// True when a FIX line of the phase's command block holds the word "anomalous": its X-ray form
/// factors are then f0 alone, without f' and f''.
bool anomalous_fixed(const qx::PhaseRecord& phase);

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

/// The refinable values of a job, bound to `model`, which job_from_pcr built from the same control
/// file (the pointers stay valid while the model is not resized). Cell and sites appear once per
/// phase; profile values once per pattern the phase has; site values are left out for Jbt 2/3.
std::vector<Slot> enumerate_slots(const qx::PcrIO& pcr, Model& model);

/// A dependent's code passes to its driver when the driver has none; the dependent's is cleared.
void pass_tied_codes(std::vector<Slot>& slots, const std::vector<SlotTie>& ties);

/// Sets every dependent value from its driver (or to its constant).
void apply_ties(std::vector<Slot>& slots, const std::vector<SlotTie>& ties);

/// The free parameters of the least squares and the slots each one moves.
struct ParameterMap {
  struct Use {
    std::size_t slot = 0;
    double mult = 1;
  };
  std::vector<std::vector<Use>> uses;  ///< per free parameter, in slot order
  std::vector<int> number;             ///< code number p of each free parameter (0 for |c| < 10)
  /// The free parameter that code number p names, or -1.
  long find_number(int p) const;
};

/// Splits a code into its parameter number (0 for a new independent one) and signed multiplier.
std::pair<int, double> split_code(double code);

/// Maps the codes of the slots that are not symmetry dependents to free parameters.
ParameterMap map_parameters(const std::vector<Slot>& slots, const std::vector<SlotTie>& ties);

/// Writes the slot values into their control-file tokens (the refined cell into the cell line of
/// every pattern) and `n_refined` into the "number" line.
void write_slot_values(qx::PcrIO& pcr, const std::vector<Slot>& slots, int n_refined);

}  // namespace qxengine
