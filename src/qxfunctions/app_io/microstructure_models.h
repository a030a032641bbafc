// Anisotropic size and strain models: Laue classes, model numbers, coefficient lines and names.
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

/// Coefficient names of a size model, line by line (empty for a model outside 15 to 22).
const std::vector<std::vector<std::string>>& size_coefficient_names(int size_model);

/// Coefficient names of a strain model, line by line (empty for a model outside 1..14 and -2).
const std::vector<std::vector<std::string>>& strain_coefficient_names(int strain_model);

/// Number of "sizeharmonics" lines written for a size model (0, 1 or 2).
int size_line_count(int size_model);

/// Number of "strainaniso" lines written for a strain model (0 to 3).
int strain_line_count(int strain_model);

/// True for every coefficient name of any size model, and for those names followed by "code".
bool is_size_anisotropy_tag(const std::string& tag);

/// True for the fifteen strain names (s400 ... s031) and those names followed by "code".
bool is_strain_anisotropy_tag(const std::string& tag);

/// Where a named coefficient sits: line (from 0), token (from 0), and whether it is a refinement code.
struct CoefficientPlace {
  int line = 0;
  int token = 0;
  bool code = false;
};

/// Looks a name up among the model's coefficient names first, then among their code names.
std::optional<CoefficientPlace> find_coefficient(const std::vector<std::vector<std::string>>& names,
                                                 const std::string& tag);

/// The Laue class from the space-group symbol as stored in a control file and the library's answer:
/// r0 the Laue symbol (blanks around it are ignored), r1 and r2 the two crystal-system texts.
/// Rhombohedral settings become "-3R" / "-3mR"; monoclinic classes carry their unique axis
/// ("12/m1" or "112/m").
std::string laue_class_from_symbol(const std::string& symbol, const std::string& r0, const std::string& r1,
                                   const std::string& r2);

}  // namespace qx
