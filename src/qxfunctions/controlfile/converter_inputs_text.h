// Texts of the converter's two input files: the CIF list (.buf) and the converter job file (.mvk).
#pragma once

#include <string>
#include <vector>

namespace qx {

/// What the converter job file needs of one pattern.
struct ConverterPattern {
  std::string irf;        ///< resolution file path
  std::string irf_res;    ///< resolution-file type, written verbatim
  std::string radiation;  ///< "xrd", "cw" or "tof"
  std::string filename;   ///< pattern file path
  std::string fmt;        ///< pattern format key
};

/// Instrument code of a pattern format key; throws std::invalid_argument for an unknown key.
int converter_instrument_code(const std::string& fmt);

/// Job type of a radiation: 0 for "xrd", 1 for "cw", -1 for "tof"; throws std::invalid_argument otherwise.
int converter_job_type(const std::string& radiation);

/// One line per identifier: the identifier followed by ".cif".
std::string buf_text(const std::vector<std::string>& identifiers);

/// The converter job file for one pattern entry; a simulation names no data file.
std::string mvk_text(const std::string& jobid, const std::vector<ConverterPattern>& patterns,
                     bool simulation);

}  // namespace qx
