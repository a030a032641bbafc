// Showing and hiding the tabs of a tab widget by their text, keeping their places.
#include "qxgui/widgets/tab_visibility.h"

#include <QTabWidget>

namespace qxgui {

void set_tab_shown(QTabWidget* tabs, const QString& text, bool shown) {
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == text) tabs->setTabVisible(i, shown);
  }
}

bool tab_shown(const QTabWidget* tabs, const QString& text) {
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == text) return tabs->isTabVisible(i);
  }
  return false;
}

}  // namespace qxgui
