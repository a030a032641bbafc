// A job read from a control file: the calculation model plus the run settings around it.
#pragma once

#include <string>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/model.h"

namespace qxengine {

/// Run settings of one pattern that are not part of the physics.
struct PatternSettings {
  int job = 0;   ///< 0/2 X-ray, 1/3 neutrons; 2 and 3 calculate only
  int ins = 10;  ///< data-file format code
  int res = 0;   ///< resolution-file type, 0 without one
  int ste = 1;   ///< use every ste-th point
  int nba = 0;
  std::string data_file;  ///< relative to the job folder
  std::string irf_file;
  double thmin = 0, step = 0, thmax = 0;
  bool simulation() const { return job == 2 || job == 3; }
};

/// Everything qx2k needs from J.pcr.
struct Job {
  Model model;
  std::vector<PatternSettings> settings;
  int ncy = 0;
  int pcr_flag = 0;
  bool multipattern = false;
};

/// Builds a job from a control file that has been read. Throws EngineError with an "ERROR:" text
/// for what the engine does not support (time of flight, magnetic phases, ...), and qx::PcrError
/// for a malformed model.
Job job_from_pcr(const qx::PcrIO& pcr);

/// Number of refinement codes that are not 0 (the "number" line of the control file).
int count_refined_codes(const qx::PcrIO& pcr);

}  // namespace qxengine
