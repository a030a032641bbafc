/*
 * Locates the data folder from the Linux /proc/self/exe link, using the current directory if that
 * link cannot be read; the source-tree fallback is returned without an existence check.
 */
#include "qxfunctions/resources.h"

#include <system_error>

namespace qx {

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

std::filesystem::path resources_dir() {
  std::error_code ec;
  auto beside = executable_dir() / "resources";
  if (std::filesystem::is_directory(beside, ec)) return beside;
  auto source = std::filesystem::path(KALVENOR_SOURCE_DIR) / "src" / "resources";
  return source;
}

}  // namespace qx
