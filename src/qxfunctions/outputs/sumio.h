// Reader of the engine's summary file (.sum): refined values, uncertainties, reliability factors.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qx {

class PcrIO;

/// Result key: ("Sites", name, phase, label), ("Pattern " + i, name, phase) or ("Pattern " + i, name),
/// with the pattern index i counted from 0.
using SumKey = std::vector<std::string>;
/// Value and standard uncertainty by key.
using SumResults = std::map<SumKey, std::pair<double, double>>;
/// Pattern index -> phase identifier -> value.
using SumByPhase = std::map<int, std::map<std::string, double>>;

/// The summary file `jobid`.sum of a job folder.
class SumIO {
 public:
  /// `jobid` defaults to the last component of `path`.
  explicit SumIO(std::string path, std::string jobid = {});

  /// Every value of the file; empty when anything in it does not fit, with `why` (when given) set
  /// to the line and what was expected there. A missing file throws std::filesystem::filesystem_error.
  SumResults parse_all_info(const PcrIO& pcr, std::string* why = nullptr) const;

  /// Pattern -> identifier -> {"cell_a": value, ..., "cell_gamma": value}, listed identifiers only.
  std::map<int, std::map<std::string, std::map<std::string, double>>> parse_cell_params(
      const PcrIO& pcr, const std::vector<std::string>& identifiers) const;
  std::map<int, double> parse_rwp(const PcrIO& pcr) const;
  std::map<int, double> parse_chi2(const PcrIO& pcr) const;
  SumByPhase parse_volume_fractions(const PcrIO& pcr, const std::vector<std::string>& identifiers) const;
  SumByPhase parse_r_bragg(const PcrIO& pcr, const std::vector<std::string>& identifiers) const;

  /// The same, on summary text already in memory.
  static SumResults parse_text(const std::string& text, const PcrIO& pcr, std::string* why = nullptr);

  std::string path;
  std::string jobid;
};

}  // namespace qx
