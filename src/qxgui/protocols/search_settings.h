// Numbers the phase search reads: refinement settings and thresholds of the scan and quantification
// steps, figure-of-merit weights and the similarity threshold; and the figure of merit itself.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace qxgui {

class SearchParams;

/// Refinement settings and weight-fraction thresholds (weight %) of one search step.
struct SearchStepSettings {
  int ncy = 3;
  int ste = 1;
  double rat = 0.5, ran = 0.5, rpr = 0.5, rgl = 0.5;
  double r0 = 2.0;  ///< below: the phase's scale is fixed
  double r1 = 2.0;  ///< above: its cell is refined
  double r2 = 2.0;  ///< above: its size (and strain) are refined
  /// Whether strains are refined beside sizes. Refined together on sharp measured peaks, both run
  /// to zero and the engine's matrix turns singular; the quantification refines sizes alone.
  bool strain = true;
  /// Profile parameters a phase above r2 gets: size, B overall and, with `strain`, strain.
  int widths() const { return strain ? 3 : 2; }
};

struct SearchSettings {
  SearchStepSettings scan;
  SearchStepSettings quantification{40, 1, 0.25, 0.25, 0.25, 0.25, 2.0, 3.0, 5.0, false};
  double s1 = 3.0;  ///< scan: candidates below this fraction leave the scan
  double s0 = 3.0;  ///< quantification: detected phases below this fraction are dropped
  double fom_a = 0.0, fom_b = 0.0, fom_c = 0.0, fom_d = 0.0;
  double similarity = 90.0;  ///< de Gelder index above which two structures are the same phase

  /// Labels accepted by `set`, in the panel's terms: "scan.NCY", "quan.f_R1", "FoM_a", "Similarity", ...
  static QStringList labels();
  /// Sets one value by label; false (with `error` set) for an unknown label or a value out of range.
  bool set(const QString& label, const QString& value, QString* error = nullptr);
};

/// The panel's texts as numbers; a field that does not read keeps its default.
SearchSettings settings_from_panel(const SearchParams& panel);

/// Figure of merit of a scanned candidate: R the mean Rwp, V0 and Vf the candidate's cell volume
/// before and after refinement, f its weight fraction (%), D its mean apparent size and eps its mean
/// maximum strain (both optional). a rewards cells that stayed close to the start, b low fractions,
/// c penalises small crystallites (only below 20), d high strains.
double lute_fom(double a, double b, double c, double d, double R, double V0, double Vf, double f,
                std::optional<double> D, std::optional<double> eps);

/// Whether the final cleaning of a search job folder deletes `name`: the file belongs to a phase
/// number above `phases` (J + number + ... , converter inputs excepted).
bool search_leftover(const QString& name, const QString& jobid, int phases);

}  // namespace qxgui
