// Showing and hiding the tabs of a tab widget by their text, keeping their places.
#pragma once

#include <QString>

class QTabWidget;

namespace qxgui {

/// Shows or hides every tab of `tabs` whose text is `text`.
void set_tab_shown(QTabWidget* tabs, const QString& text, bool shown);
/// Whether the first tab of `tabs` with text `text` is shown; false when there is none.
bool tab_shown(const QTabWidget* tabs, const QString& text);

}  // namespace qxgui
