// The main window's wiring of the automatic and sequential workflow runs.
#include <QPushButton>

#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/protocols/auto_runner.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/shell/mainwindow.h"

namespace qxgui {

void MainWindow::build_auto_area() {
  auto_runner_ = std::make_unique<AutoRunner>(*runs_, *auto_panel_, suite.engine);
  runs_->register_runner("AUTO", auto_runner_.get());
  runs_->register_runner("SEQ", auto_runner_.get());
  connect(auto_panel_->button_run_qx, &QPushButton::clicked, this, [this] { auto_runner_->run_workflow(); });
}

}  // namespace qxgui
