// JSON text for values printed by qxtool commands.
#pragma once

#include <string>

namespace qxtool {

/// Shortest round-trip text of a number; "null" for NaN and infinities.
std::string json_number(double v);

/// A quoted JSON string with quotes, backslashes and control characters escaped; bytes that
/// are not UTF-8 become U+FFFD so the output is always valid JSON.
std::string json_text(const std::string& text);

}  // namespace qxtool
