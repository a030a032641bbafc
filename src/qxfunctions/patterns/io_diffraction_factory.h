// Picks the pattern file reader for a format key.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qxfunctions/patterns/diffraction_io.h"

namespace qx {

/// Format keys in the order the import dialog lists them, with the converter's instrument code.
struct PatternFormat {
  const char* key;
  int instrument_code;
};
const std::vector<PatternFormat>& pattern_formats();

/// Instrument code of a format key ("xys" 10, "free" 0, ...); empty for unknown keys.
std::optional<int> instrument_code(const std::string& key);

class IODiffractionFactory {
 public:
  /// A fresh reader for `key`. An empty key fails with "Please input a format from the list";
  /// an unknown key with "Format <key> is not currently implemented!".
  static std::unique_ptr<DiffractionIO> factory_method(const std::string& key);

  /// True for the seven keys; throws DiffractionReadError for any other key.
  static bool check_implemented(const std::string& key);
};

}  // namespace qx
