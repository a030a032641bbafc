// A label in the bold face of its parent's font: the titles of panels, dialogs and tables.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace qxgui {

/// A new label with `text` in bold, owned by `parent`.
QLabel* bold_label(const QString& text, QWidget* parent);

}  // namespace qxgui
