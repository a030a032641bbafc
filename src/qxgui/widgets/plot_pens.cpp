// The pen colours every plot of the application uses.
#include "qxgui/widgets/plot_pens.h"

namespace qxgui {

QColor plot_pen_colour(int pen) {
  static const QColor colours[] = {QColor(),          QColor(0, 85, 255), QColor(0, 204, 0),
                                   QColor(0, 0, 0),   QColor(255, 0, 0),  QColor(255, 105, 180),
                                   QColor(255, 0, 0), QColor(0, 0, 0),    QColor(0, 204, 0)};
  return pen >= 1 && pen <= 8 ? colours[pen] : QColor();
}

}  // namespace qxgui
