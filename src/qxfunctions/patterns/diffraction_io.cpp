/*
 * Gives the format readers their common parts: a file check, one form for errors about file
 * content, and two ways to lay an x column beside the intensities. Reading and parsing stay with
 * the readers.
 */
#include "qxfunctions/patterns/diffraction_io.h"

#include <filesystem>
#include <system_error>

#include "qxfunctions/errors.h"

namespace qx {

bool DiffractionIO::check_exist(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw on a filesystem error, so that case also ends in
  // DiffractionReadError; a directory is refused too.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec))
    throw DiffractionReadError("File " + path + " was not found!");
  return true;
}

void fail_read(const std::string& path, size_t line, const std::string& what) {
  if (line == 0) throw DiffractionReadError("File " + path + ": " + what);
  throw DiffractionReadError("File " + path + ", line " + std::to_string(line) + ": " + what);
}

PointTable equal_step_table(double start, double step, const std::vector<double>& intensities) {
  const auto n = static_cast<Eigen::Index>(intensities.size());
  PointTable table(n, 2);
  for (Eigen::Index i = 0; i < n; ++i) {
    table(i, 0) = start + static_cast<double>(i) * step;
    table(i, 1) = intensities[static_cast<size_t>(i)];
  }
  return table;
}

PointTable even_spread_table(double start, double end, const std::vector<double>& intensities) {
  const auto n = static_cast<Eigen::Index>(intensities.size());
  PointTable table(n, 2);
  const double step = n > 1 ? (end - start) / static_cast<double>(n - 1) : 0.0;
  for (Eigen::Index i = 0; i < n; ++i) {
    // The last x is end itself, as start + i * step can miss it by rounding. A single intensity
    // gets start.
    table(i, 0) = i == n - 1 && n > 1 ? end : start + static_cast<double>(i) * step;
    table(i, 1) = intensities[static_cast<size_t>(i)];
  }
  return table;
}

}  // namespace qx
