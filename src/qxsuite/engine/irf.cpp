/*
 * Scans a resolution file line by line for its UVWXY entry and copies the five numbers into the
 * instrument. Blank lines, lines starting with '!' or '#', and lines with another first word are
 * passed over. When no UVWXY line is found, the instrument is left as it was.
 */
#include "qxsuite/engine/irf.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "qxfunctions/numtext.h"
#include "qxsuite/engine/calculate.h"

namespace qxengine {

void apply_resolution_file(const std::string& path, Instrument& inst) {
  if (!std::filesystem::is_regular_file(path))
    throw EngineError("ERROR: the resolution file " + path + " does not exist");
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view t = qx::trim(line);
    if (t.empty() || t[0] == '!' || t[0] == '#') continue;
    std::istringstream words{std::string(t)};
    std::string key;
    words >> key;
    if (key != "UVWXY") continue;
    std::vector<double> v;
    std::string w;
    // Reading stops after five numbers, so trailing text on the line is never parsed.
    while (words >> w && v.size() < 5) {
      const auto d = qx::token_number(w);
      if (!d) throw EngineError("ERROR: bad UVWXY line in resolution file " + path);
      v.push_back(*d);
    }
    if (v.size() < 5) throw EngineError("ERROR: bad UVWXY line in resolution file " + path);
    // The flag and values are set only once all five numbers have parsed. The scan goes on, so a
    // later UVWXY line replaces an earlier one.
    inst.has_irf = true;
    inst.irf_u = v[0];
    inst.irf_v = v[1];
    inst.irf_w = v[2];
    inst.irf_x = v[3];
    inst.irf_y = v[4];
  }
}

}  // namespace qxengine
