// Where the application's data files (resources/) are found at run time.
#pragma once

#include <filesystem>

namespace qx {

/// Directory of the running executable.
std::filesystem::path executable_dir();

/// The resources folder: next to the executable first, then src/resources
/// under the project root (for programs run from the build tree).
std::filesystem::path resources_dir();

}  // namespace qx
