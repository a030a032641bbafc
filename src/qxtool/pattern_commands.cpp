/*
 * Gives the pattern subcommands their common steps: pick the one input file, load it, estimate its
 * background, format numbers and write the result. Loading and background read their options from
 * the same ArgList and act on a DiffractionSignal, which has to be loaded before a background can
 * be estimated.
 */
#include "qxtool/pattern_commands.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "qxtool/command.h"

namespace qxtool {

std::string single_file(const ArgList& args) {
  if (args.positional().size() != 1) throw UsageError{"expected exactly one FILE"};
  return args.positional().front();
}

qx::DiffractionSignal load_pattern(const std::string& path, const ArgList& args) {
  return qx::DiffractionSignal::from_file(path, args.required("format"));
}

void estimate_background(qx::DiffractionSignal& signal, const ArgList& args) {
  const double log_p = args.real("log-p", -1.5);
  const double log_lambda = args.real("log-lambda", 7.0);
  if (signal.diffraction.rows() < 3)
    throw std::runtime_error("The background estimate needs at least 3 data points");
  signal.get_background_asls(log_p, log_lambda);
}

void write_file_atomically(const std::string& path, const std::string& content) {
  const std::filesystem::path target(path);
  const std::filesystem::path temp =
      target.parent_path() / ("." + target.filename().string() + ".tmp" + std::to_string(getpid()));
  {
    // The temporary name holds the process id, so two processes writing the same target do not
    // share it. It lies in the target's folder because a rename cannot cross file systems. The
    // block ends before the rename so that the stream is closed by then.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw std::runtime_error("Cannot write " + path);
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("Cannot write " + path + ": " + ec.message());
  }
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char buffer[256];
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up the argument list, so it is started again. A result of 300
  // characters needs 301 bytes for the terminator, which the final resize drops.
  va_start(args, fmt);
  std::vsnprintf(out.data(), out.size(), fmt, args);
  va_end(args);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace qxtool
