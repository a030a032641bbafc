// Reader of the engine's microstructure files (.mic): width table, average size and strain.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <Eigen/Core>

namespace qx {

/// What one microstructure file holds.
struct MicData {
  /// One row per reflection line of the width table, all the numbers of the line.
  Eigen::MatrixXd widths;
  /// Average apparent size (value, uncertainty); empty when the engine gives none.
  std::optional<std::pair<double, double>> size;
  /// Average maximum strain (value, uncertainty); empty when the engine gives none.
  std::optional<std::pair<double, double>> strain;
};

/// Reads one microstructure file. Throws std::filesystem::filesystem_error when it cannot be
/// opened and KalvenorOutputReadError when the table or an average cannot be read.
MicData read_mic_file(const std::filesystem::path& file);

/// The microstructure files of one job folder.
class MicIO {
 public:
  MicIO(std::string path, std::string jobid);

  /// File name for a phase (counted from 1) and, in multi-pattern jobs, a pattern (from 1):
  /// jobid + phase [+ "_" + pattern] + ".mic".
  std::string file_name(int phase, std::optional<int> pattern = std::nullopt) const;

  /// Reads the file of a phase and pattern (see read_mic_file).
  MicData read_fromfile(int phase, std::optional<int> pattern = std::nullopt) const;

  std::string path;
  std::string jobid;
};

}  // namespace qx
