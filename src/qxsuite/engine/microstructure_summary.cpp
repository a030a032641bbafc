// Summary-file blocks of the anisotropic size and strain coefficients.
#include <cctype>

#include "qxsuite/engine/microstructure.h"
#include "qxsuite/engine/text_output.h"

namespace qxengine {

namespace {

// toupper is undefined for negative char values, hence the cast to unsigned char first.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The summary lists the monoclinic harmonics by order l, the control file by line.
std::vector<std::string> summary_size_order(const PhaseProfile& prof) {
  // A name in this list that prof.size_coeffs lacks prints nothing, because the caller looks each
  // one up by name.
  if (prof.size_model == 15) return {"y00", "y20", "y22+", "y22-", "y40", "y42+", "y42-", "y44+", "y44-"};
  std::vector<std::string> names;
  for (const auto& c : prof.size_coeffs) names.push_back(c.first);
  return names;
}

}  // namespace

std::string microstructure_summary(const PhaseProfile& prof, const std::vector<double>& sigmas) {
  // sigmas runs parallel to the size coefficients, then the strain coefficients, then the
  // Lorentzian share; a vector that is too short reads as 0.
  const auto sigma = [&sigmas](size_t i) { return i < sigmas.size() ? sigmas[i] : 0.0; };
  std::string out;
  if (prof.size_model != 0) {
    std::string names, values[3];
    size_t n = 0;
    for (const std::string& name : summary_size_order(prof)) {
      for (size_t i = 0; i < prof.size_coeffs.size(); ++i) {
        if (prof.size_coeffs[i].first != name) continue;
        names += strprintf(" %12s", upper(name).c_str());
        // Three coefficients go on each row, so the nine of model 15 fill three rows; from the
        // seventh on they stay in the last row. The sigma is taken at i, the storage position, not
        // at n, the printed position.
        values[std::min<size_t>(n / 3, 2)] +=
            strprintf(" %12.6f %12.6g", prof.size_coeffs[i].second, sigma(i));
        ++n;
      }
    }
    out += " => Spherical Harmonics coeff.(size):\n" + names + "\n";
    for (const std::string& v : values) out += v + "\n";
  }
  if (prof.strain_model != 0) {
    const size_t offset = prof.size_coeffs.size();
    out += " => Generalized S_HKL strain parameters:\n\n";
    size_t i = 0;
    // The layout supplies just the number of coefficients per line; names and values come from
    // strain_coeffs, with i running on across the lines.
    for (const std::vector<std::string>& line : qx::PcrIO::strain_model_names(prof.strain_model)) {
      std::string names, values, errors;
      for (size_t j = 0; j < line.size() && i < prof.strain_coeffs.size(); ++j, ++i) {
        names += strprintf(" %12s", upper(prof.strain_coeffs[i].first).c_str());
        values += strprintf(" %12.6f", prof.strain_coeffs[i].second);
        errors += strprintf(" %12.6g", sigma(offset + i));
      }
      out += names + "\n" + values + "\n" + errors + "\n";
    }
    out += " => Lorentzian-Anisotropic-Strain Mixing Parameter:\n";
    out += strprintf(" %12.6f %12.6g\n", prof.lorentz_strain, sigma(offset + prof.strain_coeffs.size()));
  }
  return out;
}

}  // namespace qxengine
