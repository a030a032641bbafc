#include "qxtool/json_out.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace qxtool {

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string json_text(const std::string& text) {
  // Bytes that are not UTF-8 (file names in an 8-bit code page) print as U+FFFD.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qxtool
