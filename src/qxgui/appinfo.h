// Application name and version shown in windows and the About box.
#pragma once

namespace qxgui {
inline constexpr const char* kAppName = "KalvenorAPP";
inline constexpr const char* kAppVersion = "1.3.3";
}  // namespace qxgui
