// The converter: J.mvk, J.buf and the CIF files they list turned into a control file J.pcr.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/model.h"
#include "qxsuite/engine/site_group.h"

namespace qxengine {

/// One pattern block of a converter job file.
struct MvkPattern {
  std::string irf_file;  ///< empty when none
  int irf_res = 0;
  int job_type = 0;  ///< 0 X-ray, 1 neutrons, -1 time of flight
  bool simulation = false;
  std::string data_file;
  int ins = 10;
};

/// Converter job: buffer file and patterns.
struct MvkJob {
  std::string buf_file;
  std::vector<MvkPattern> patterns;
  /// Distance (Angstrom) within which sites count as images when the space group of a structure's
  /// sites is looked for (a "SYMMETRY_TOLERANCE: T" line); 0 keeps every structure as written.
  double symmetry_tolerance = kDefaultSymmetryTolerance;
};

/// Parses a converter job file. Throws EngineError("ERROR: ...").
MvkJob read_mvk(const std::string& path);

/// Phase identifiers of a buffer file (its lines without ".cif").
std::vector<std::string> read_buf(const std::string& path);

/// Anchor points along the low envelope of a pattern (at least three).
std::vector<std::pair<double, double>> low_envelope_anchors(const std::vector<double>& x,
                                                            const std::vector<double>& y, size_t count = 12);

/// Builds the control-file model for the job in `folder` with identifier `jobid`; what was repaired
/// in the CIF files, and which data block each structure came from, goes to `notes`.
qx::PcrIO build_control_file(const std::string& folder, const std::string& jobid, const MvkJob& job,
                             std::vector<std::string>* notes = nullptr);

/// Runs the converter with its arguments ("-file", "J.mvk", "-f_stop"); returns the exit code.
int run_morvik(const std::vector<std::string>& args, std::ostream& log);

}  // namespace qxengine
