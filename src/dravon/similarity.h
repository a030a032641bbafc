// Similarity of two structures by their calculated X-ray powder patterns.
#pragma once

#include <string>
#include <vector>

#include "dravon/structure.h"

namespace dravon {

/// Options of a calculated powder pattern (Cu Kα1 by default).
struct PowderOptions {
  int points = 2000;             // points from 0 to tth_max
  double peak_width = 0.5;       // Gaussian FWHM, degrees 2θ
  double tth_max = 60.0;         // degrees 2θ
  double wavelength = 1.540562;  // Å
};

/// Width (degrees 2θ) of the triangle weight of the cross-correlation.
constexpr double kSimilarityTriangleWidth = 2.0;

/// Calculated powder pattern intensities at 2θ = i · tth_max / (points - 1).
std::vector<double> powder_pattern(const Structure& structure, const PowderOptions& options);

/// Weighted cross-correlation of two patterns on the same grid with a triangle
/// of half-width `width_points` points; 1 for identical patterns.
double weighted_cross_correlation(const std::vector<double>& f, const std::vector<double>& g,
                                  int width_points);

/// Result of simil_pow.
struct Similarity {
  double similarity = 0.0;  // [0] in percent, 100 for identical patterns
};

/// Similarity of the powder patterns of two CIF files; the three reals are the
/// number of points, the peak width and the upper 2θ limit. A path without
/// extension also finds "<path>.cif". Throws CifReadError naming the file.
Similarity simil_pow(const std::string& cif_a, const std::string& cif_b, double points = 2000.0,
                     double peak_width = 0.5, double tth_max = 60.0);

}  // namespace dravon
