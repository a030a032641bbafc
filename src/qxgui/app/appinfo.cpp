/*
 * Fixes the host system at compile time and maps a system to the files that belong to it. The path
 * functions take the system as an argument, so the choice for one platform can be computed in a
 * build for another.
 */
#include "qxgui/app/appinfo.h"

#include <stdexcept>
#include <string_view>

#include "qxfunctions/resources.h"

namespace qxgui {

// Both checks run at compile time, so changing the version in only one place stops the build.
static_assert(std::string_view(kAppVersion) == KALVENOR_VERSION,
              "kAppVersion and kAboutText must follow the project version in CMakeLists.txt");
static_assert(std::string_view(kAboutText) == "Version " KALVENOR_VERSION);

HostSystem host_system() {
#if defined(Q_OS_LINUX) || defined(__linux__)
  return HostSystem::Linux;
#elif defined(Q_OS_WIN) || defined(_WIN32)
  return HostSystem::Windows;
#else
  return HostSystem::Other;
#endif
}

SuitePaths suite_paths(const std::filesystem::path& resources, HostSystem system) {
  auto at = [&](const char* relative) {
    // Normalising works on the text alone: "." and ".." are folded without touching the disk.
    return QString::fromStdString((resources / relative).lexically_normal().string());
  };
  switch (system) {
    case HostSystem::Linux:
      return {at("qxsuite/linux/Morvik"), at("qxsuite/linux/qx2k"), at("qxsuite/linux/sketra-2006")};
    case HostSystem::Windows:
      return {at("qxsuite/windows/Morvik.exe"), at("qxsuite/windows/qx2k.exe"),
              at("qxsuite/windows/Sketra-2006.exe")};
    case HostSystem::Other:
      break;
  }
  // Reached by the break above, since the two supported systems have already returned.
  throw std::runtime_error(kUnsupportedSuiteText);
}

QString manual_index_path() {
  return QString::fromStdString((qx::resources_dir() / "manual" / "index.html").string());
}

QString window_icon_relative_path(HostSystem system) {
  switch (system) {
    case HostSystem::Linux:
      return "qxgui/icons/logo.svg";
    case HostSystem::Windows:
      return "qxgui/icons/logo.png";
    case HostSystem::Other:
      break;
  }
  return {};
}

}  // namespace qxgui
