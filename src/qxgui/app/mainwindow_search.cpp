// Wiring of the full-profile phase search: its run button, window and results.
#include "qxgui/app/mainwindow.h"
#include "qxgui/protocols/search_area.h"

namespace qxgui {

void MainWindow::build_search_area() { search_area_ = new SearchArea(state); }

}  // namespace qxgui
