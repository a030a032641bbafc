// Opening files and web pages with the desktop's default programs.
#pragma once

#include <QString>
#include <QUrl>

namespace qxgui {

/// Opens `url` with the desktop's program for it and tells whether that worked.
///
/// On Linux the desktop opener (`program`, xdg-open) runs as a child process. It does not tell at
/// start whether a program for the type exists: it ends with a failure status when none does, and
/// keeps running while it waits for a program it started in the foreground. So false means: the
/// opener is missing, cannot start, crashes or ends with a failure status within `wait_ms`; true
/// means it succeeded or is still running then (it is then left to end on its own). On Windows the
/// shell's answer is returned.
bool open_with_desktop(const QUrl& url, const QString& program = "xdg-open", int wait_ms = 3000);

}  // namespace qxgui
