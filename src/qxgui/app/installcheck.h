// Checks that an installed (or built) application has every file it needs at run time.
#pragma once

#include <QStringList>
#include <filesystem>

#include "qxgui/app/appinfo.h"

namespace qxgui {

/// The problems of the installation whose executable lies in `executable_dir` and whose data lie in
/// `resources`: missing style sheet, window icon, data files or manual, and engine-suite programs
/// that are missing or not executable. Empty when everything is in place.
QStringList installation_problems(const std::filesystem::path& executable_dir,
                                  const std::filesystem::path& resources, HostSystem system);

}  // namespace qxgui
