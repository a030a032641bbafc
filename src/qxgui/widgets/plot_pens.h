// The pen colours every plot of the application uses.
#pragma once

#include <QColor>

namespace qxgui {

/// The pens of every plot of the window, numbered 1 to 8 (index 0 unused).
QColor plot_pen_colour(int pen);

}  // namespace qxgui
