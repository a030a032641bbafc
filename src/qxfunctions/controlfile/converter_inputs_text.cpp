/*
 * Builds the texts of the converter's two input files in memory and leaves writing them to the
 * caller. mvk_text turns each pattern into one block, translating its radiation and format keys
 * through the two lookup functions. Nothing is kept between calls except a constant code table,
 * and a failed lookup throws before any text is returned.
 */
#include "qxfunctions/controlfile/converter_inputs_text.h"

#include <map>
#include <stdexcept>

namespace qx {

int converter_instrument_code(const std::string& fmt) {
  static const std::map<std::string, int> codes = {
      {"xys", 10}, {"free", 0}, {"socabim", 9}, {"xrdml", 13}, {"d1ad2b", 6}, {"d1bd20", 3}, {"dmc", 8}};
  const auto it = codes.find(fmt);
  if (it == codes.end()) throw std::invalid_argument("Unknown pattern format for the converter: " + fmt);
  return it->second;
}

int converter_job_type(const std::string& radiation) {
  if (radiation == "xrd") return 0;
  if (radiation == "cw") return 1;
  if (radiation == "tof") return -1;
  throw std::invalid_argument("Unknown radiation for the converter: " + radiation);
}

std::string buf_text(const std::vector<std::string>& identifiers) {
  std::string text;
  for (const auto& id : identifiers) text += id + ".cif\n";
  return text;
}

std::string mvk_text(const std::string& jobid, const std::vector<ConverterPattern>& patterns,
                     bool simulation) {
  std::string text = jobid + ".buf\n";
  text += "NPATT " + std::to_string(patterns.size()) + "\n";
  for (const auto& p : patterns) {
    const int job = converter_job_type(p.radiation);
    text += "!         IRF-Type    JobType\n";
    text += "IRF_FILE: " + p.irf + "   " + p.irf_res + "   " + std::to_string(job) + "\n";
    text += "!         Instrm    Integ. Int.\n";
    // A simulation never looks up the format key, so an unknown or empty fmt throws only when a
    // data file is named.
    if (simulation)
      text += "DAT_FILE: simulation\n";
    else
      text += "DAT_FILE: " + p.filename + "  " + std::to_string(converter_instrument_code(p.fmt)) + "    0\n";
  }
  return text;
}

}  // namespace qx
