/*
 * Formats numbers and text in memory and puts finished text in place of a file. append_fixed takes
 * a quick route and falls back on strprintf.
 */
#include "qxsuite/engine/text_output.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qxsuite/engine/calculate.h"

namespace qxengine {

std::string strprintf(const char* fmt, ...) {
  // One pass into a stack buffer covers every line the engine writes; longer texts take two.
  char small[512];
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass needs this copy, which each return path
  // must end.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return {};
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(copy);
    return std::string(small, static_cast<size_t>(n));
  }
  std::string out(static_cast<size_t>(n), '\0');
  // The extra byte is for the terminator, which lands on the string's own closing null.
  std::vsnprintf(out.data(), out.size() + 1, fmt, copy);
  va_end(copy);
  return out;
}

void append_fixed(std::string& out, double v, int decimals, int width) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  const size_t len = res.ec == std::errc() ? static_cast<size_t>(res.ptr - buf) : 0;
  // Zero length means the digits did not fit in buf, as with 1e80 in fixed notation.
  if (len == 0) {
    out += strprintf("%*.*f", width, decimals, v);
    return;
  }
  if (static_cast<size_t>(width) > len) out.append(static_cast<size_t>(width) - len, ' ');
  out.append(buf, len);
}

void write_file_atomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  {
    // The enclosing block closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw EngineError("ERROR: cannot write file " + path);
    out << text;
    if (!out) throw EngineError("ERROR: cannot write file " + path);
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    throw EngineError("ERROR: cannot write file " + path);
  }
}

}  // namespace qxengine
