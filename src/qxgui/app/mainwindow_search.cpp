// Wiring of the full-profile phase search: its run button, window and results.
#include "qxgui/protocols/search_area.h"
#include "qxgui/app/mainwindow.h"

namespace qxgui {

void MainWindow::build_search_area() { search_area_ = new SearchArea(*this); }

}  // namespace qxgui
