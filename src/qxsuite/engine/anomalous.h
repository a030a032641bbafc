// Anomalous scattering f' and f'' of the elements at the wavelengths of a pattern.
#pragma once

#include <string>

namespace qxengine {

/// Dispersion corrections of one element at one wavelength, in electrons.
struct Anomalous {
  double fp = 0;   ///< f'
  double fpp = 0;  ///< f''
};

/// Wavelengths (Angstrom) the Cromer-Liberman calculation covers: 1 keV to 150 keV.
inline constexpr double kAnomalousMinLambda = 0.0827;
inline constexpr double kAnomalousMaxLambda = 12.4;

/// True when f' and f'' can be calculated at this wavelength.
bool anomalous_covers(double lambda);

/// f' and f'' of an element (symbol as element_of gives it) at a wavelength, calculated once per
/// element and wavelength; zero for an unknown element, for H and He and outside the covered range.
Anomalous anomalous_scattering(const std::string& element, double lambda);

struct Model;

/// One "WARNING: ..." line naming the X-ray wavelengths of the model outside the covered range,
/// where phases with sites fall back to f0; empty when there is none.
std::string anomalous_warning(const Model& model);

}  // namespace qxengine
