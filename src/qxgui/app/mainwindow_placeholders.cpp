#include "qxgui/app/mainwindow_placeholders.h"

namespace qxgui {

PatternToolbarPlaceholder::PatternToolbarPlaceholder(QWidget* parent) : QFrame(parent) {
  setObjectName("patternToolbar");
  setMinimumHeight(32);
}

GraphPlaceholder::GraphPlaceholder(const QString& object_name, const QString& what, QWidget* parent)
    : QFrame(parent) {
  setObjectName(object_name);
  setAccessibleName(what);
  setFrameShape(QFrame::StyledPanel);
}

}  // namespace qxgui
