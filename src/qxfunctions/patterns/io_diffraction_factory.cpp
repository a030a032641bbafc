/*
 * Holds the table of format keys with their instrument codes and makes a new reader for a key. A
 * request is first checked against that table, and a chain of comparisons then chooses the reader
 * class, so table and chain have to be kept in step.
 */
#include "qxfunctions/patterns/io_diffraction_factory.h"

#include "qxfunctions/errors.h"

namespace qx {

const std::vector<PatternFormat>& pattern_formats() {
  static const std::vector<PatternFormat> formats = {
      {"xys", 10}, {"free", 0}, {"socabim", 9}, {"xrdml", 13}, {"d1ad2b", 6}, {"d1bd20", 3}, {"dmc", 8}};
  return formats;
}

std::optional<int> instrument_code(const std::string& key) {
  for (const PatternFormat& f : pattern_formats())
    if (key == f.key) return f.instrument_code;
  return std::nullopt;
}

bool IODiffractionFactory::check_implemented(const std::string& key) {
  if (!instrument_code(key)) throw DiffractionReadError("Format " + key + " is not currently implemented!");
  return true;
}

std::unique_ptr<DiffractionIO> IODiffractionFactory::factory_method(const std::string& key) {
  if (key.empty()) throw DiffractionReadError("Please input a format from the list");
  check_implemented(key);
  if (key == "xys") return std::make_unique<DiffractionIOXYS>();
  if (key == "free") return std::make_unique<DiffractionIOFree>();
  if (key == "socabim") return std::make_unique<DiffractionIOSocabim>();
  if (key == "xrdml") return std::make_unique<DiffractionIOXrdML>();
  if (key == "d1ad2b") return std::make_unique<DiffractionIOD1AD2B>();
  if (key == "d1bd20") return std::make_unique<DiffractionIOD1BD20>();
  // Only "dmc" can get here, as check_implemented has thrown for keys outside the table. A key
  // added to pattern_formats without its own branch above would get this reader.
  return std::make_unique<DiffractionIODMC>();
}

}  // namespace qx
