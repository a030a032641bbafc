// The main window's wiring of the project file: "Save "/"Save As" write through the project state,
// "Load" and a project named on the command line read through it.
#include "qxgui/app/mainwindow.h"
#include "qxgui/project/project_state.h"

namespace qxgui {

void MainWindow::build_project_area() {
  project_ = new ProjectState(state);
  project_writer = [this](const QString& path) {
    project_->save(path);
    project_->mark_unchanged();
  };
  project_changed = [this] { return project_->changed(); };
  connect(this, &MainWindow::project_load_requested, project_, &ProjectState::load);
}

void MainWindow::load_pending_project() {
  if (pending_project.isEmpty()) {
    project_->mark_unchanged();  // a fresh window has nothing to save
    return;
  }
  const QString path = pending_project;
  pending_project.clear();
  if (!project_->load(path)) project_->mark_unchanged();
}

}  // namespace qxgui
