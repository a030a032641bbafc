/*
 * Sets only the bold flag on a copy of the label's font, keeping family and size.
 */
#include "qxgui/widgets/bold_label.h"

#include <QFont>
#include <QLabel>

namespace qxgui {

QLabel* bold_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

}  // namespace qxgui
