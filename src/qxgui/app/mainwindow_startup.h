// Start-up steps of the application shared by the entry point and the start-up benchmark.
#pragma once

#include <QString>

#include "qxgui/app/appinfo.h"

class QApplication;

namespace qxgui {

/// High-DPI policy; call before the application object exists.
void set_high_dpi_policy();

/// Applies the style sheet and the window icon found beside the executable (`executable_dir`).
/// Returns an error text when the system is unsupported or the style sheet is missing, else empty.
QString apply_style_and_icon(QApplication& app, const QString& executable_dir, HostSystem system);

}  // namespace qxgui
