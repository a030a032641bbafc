// Small helpers for the text files the engine writes: printf formatting and atomic replacement.
#pragma once

#include <string>

namespace qxengine {

/// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Appends v in fixed notation with `decimals` digits, right-aligned in `width` characters.
void append_fixed(std::string& out, double v, int decimals, int width = 0);

/// Writes `text` to `path` through a temporary file renamed into place. Throws EngineError.
void write_file_atomically(const std::string& path, const std::string& text);

}  // namespace qxengine
