// Reader of the engine's profile file (.prf): fitted profile, excluded regions, reflections.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace qx {

/// One reflection mark: position, Miller indices and phase number (counted from 1).
struct PrfReflection {
  double x = 0.0;
  int h = 0;
  int k = 0;
  int l = 0;
  int ph = 0;
};

/// The profile file `jobid`.prf of a job folder. Fields are empty until `read_data`.
class PrfIO {
 public:
  PrfIO(std::string path, std::string identifier);

  /// Reads the file and fills the fields. The pattern index is not used: the caller picks the
  /// file through the identifier (job identifier + "_" + pattern number in multi-pattern jobs).
  /// Throws std::filesystem::filesystem_error when the file cannot be opened and
  /// KalvenorOutputReadError when a line does not have its expected form.
  void read_data(std::optional<int> pattern_index = std::nullopt);

  /// Profile table as written: column 0 x, 1 observed, 2 calculated, 3 observed minus
  /// calculated, 4 background (the file's columns 1 to 5).
  Eigen::MatrixXd patterns;
  int nphase = 0;
  std::vector<PrfReflection> reflections;
  /// Excluded regions, one (low, high) row each; 0 x 2 when there are none.
  Eigen::MatrixXd excluded;
  double zerovalue = 0.0;
  std::string jobpath;
  std::string jobid;
};

}  // namespace qx
