// Anisotropic size and strain models: which models and coefficient lines belong to each Laue class.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qx {

/// Size and strain models refined for one Laue class. A size model of 0 means the class has none.
struct LaueMicrostructure {
  std::string laue;
  int size_model = 0;
  std::vector<int> size_lines;  ///< coefficients per "sizeharmonics" line
  int strain_model = 0;
  std::vector<int> strain_lines;  ///< coefficients per "strainaniso" line
};

/// The Laue classes in the order the application lists them.
const std::vector<std::string>& laue_classes();

/// The models of a Laue class, or empty for a class outside the table.
std::optional<LaueMicrostructure> microstructure_for_laue(const std::string& laue);

/// The Laue class from the space-group symbol as stored in a control file and the library's answer:
/// r0 the Laue symbol (blanks around it are ignored), r1 and r2 the two crystal-system texts.
/// Rhombohedral settings become "-3R" / "-3mR"; monoclinic classes carry their unique axis
/// ("12/m1" or "112/m").
std::string laue_class_from_symbol(const std::string& symbol, const std::string& r0, const std::string& r1,
                                   const std::string& r2);

}  // namespace qx
