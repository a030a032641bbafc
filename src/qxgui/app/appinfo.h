// Application name and version, the host system, and where the engine suite and the manual lie.
#pragma once

#include <QString>
#include <filesystem>

namespace qxgui {

inline constexpr const char* kAppName = "KalvenorAPP";
inline constexpr const char* kAppVersion = "1.3.3";
/// Text of the About box.
inline constexpr const char* kAboutText = "Version 1.3.3";
/// Start-up stops with this on a system the application does not support.
inline constexpr const char* kUnsupportedSystemText =
    "KalvenorAPP is not implemented in your operating system";
/// The engine-suite lookup stops with this on a system the suite is not built for.
inline constexpr const char* kUnsupportedSuiteText = "Not implemented in MAC";

enum class HostSystem { Linux, Windows, Other };

/// The system this build runs on.
HostSystem host_system();

/// Absolute paths of the engine suite's three programs.
struct SuitePaths {
  QString converter;  ///< Morvik
  QString engine;     ///< qx2k
  QString plotter;    ///< sketra-2006
};

/// The suite's programs under `resources` for `system`; their existence is not checked.
/// Throws std::runtime_error(kUnsupportedSuiteText) for HostSystem::Other.
SuitePaths suite_paths(const std::filesystem::path& resources, HostSystem system);

/// The user manual's start page (resources/manual/index.html).
QString manual_index_path();

/// Relative path (from the executable's folder) of the window icon on `system`; empty for Other.
QString window_icon_relative_path(HostSystem system);
inline constexpr const char* kStyleSheetRelativePath = "qxgui/css/general.qss";

}  // namespace qxgui
