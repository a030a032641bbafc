// Helpers shared by the pattern subcommands: loading a pattern, number options, atomic writes.
#pragma once

#include <string>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxtool/args.h"

namespace qxtool {

/// The one positional FILE argument; a usage error otherwise.
std::string single_file(const ArgList& args);

/// Reads `path` with --format KEY (reader errors pass through with their messages).
qx::DiffractionSignal load_pattern(const std::string& path, const ArgList& args);

/// Background from --log-p (default -1.5) and --log-lambda (default 7.0).
void estimate_background(qx::DiffractionSignal& signal, const ArgList& args);

/// Writes `content` to a temporary file beside `path` and renames it into place.
void write_file_atomically(const std::string& path, const std::string& content);

/// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qxtool
