// The main window's menu bar: menus, actions, their start states and what they trigger.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

#include "qxgui/app/mainwindow.h"

namespace qxgui {

// Builds the name by which the rest of the window looks an action up. "Current Results
// (.sum/.mic)" first becomes "Current_Results_sum_mic_" and, after the trailing underscore is cut,
// "actionCurrent_Results_sum_mic".
QString action_object_name(const QString& text) {
  static const QRegularExpression non_word("[^A-Za-z0-9]+");
  QString name = text.trimmed();
  // A whole run of other characters turns into one underscore, so " (." does not leave three.
  name.replace(non_word, "_");
  while (name.startsWith('_')) name.remove(0, 1);
  while (name.endsWith('_')) name.chop(1);
  return "action" + name;
}

// Actions are filed under the derived name, so two entries whose texts reduce to the same name
// would share one key in actions_. Menu texts have to stay distinct in their letters and digits.
QAction* MainWindow::add_action(QMenu* menu, const QString& text) {
  auto* action = menu->addAction(text);
  action->setObjectName(action_object_name(text));
  actions_.insert(action->objectName(), action);
  return action;
}

// Has to run before build_materials_area and wire_results, which fetch their actions by name.
// Entries that depend on data start disabled and are switched on later through set_control.
void MainWindow::build_menus() {
  auto* bar = menuBar();
  auto* file = bar->addMenu("File");
  file->setObjectName("menuFile");
  auto* select_folder = add_action(file, "Select Project Folder");
  file->addSeparator();
  // The trailing space is trimmed for the object name, which is "actionSave".
  auto* save = add_action(file, "Save ");
  save->setShortcut(QKeySequence("Ctrl+S"));
  auto* save_as = add_action(file, "Save As");
  file->addSeparator();
  auto* load = add_action(file, "Load");
  file->addSeparator();
  auto* clear = add_action(file, "Clear Work Directory");

  auto* pattern = bar->addMenu("Pattern");
  pattern->setObjectName("menuPattern");
  auto* import = add_action(pattern, "Import Pattern");
  pattern->addSeparator();
  add_action(pattern, "Automatic Background")->setEnabled(false);
  add_action(pattern, "Peak Detection")->setEnabled(false);
  pattern->addSeparator();
  auto* edit_background = add_action(pattern, "Edit Background");
  auto* edit_peaks = add_action(pattern, "Edit Peaks");
  for (auto* a : {edit_background, edit_peaks}) {
    a->setCheckable(true);
    a->setEnabled(false);
  }
  pattern->addSeparator();
  add_action(pattern, "Export Background")->setEnabled(false);
  // Kept as a member because set_control enables the submenu as a whole, which also governs the
  // "Free Format" entry inside it.
  export_peaks_menu_ = pattern->addMenu("Export Peaks");
  export_peaks_menu_->setObjectName("menuExport_Peaks");
  export_peaks_menu_->setEnabled(false);
  add_action(export_peaks_menu_, "Free Format");

  auto* materials = bar->addMenu("Materials");
  materials->setObjectName("menuMaterials");
  // Neither search entry is connected here; build_materials_area does that once the search objects
  // exist.
  add_action(materials, "Search in Remote Database");
  add_action(materials, "Search in Local Database");

  auto* view = bar->addMenu("View");
  view->setObjectName("menuView");
  // The "Current" entries wait for the enabling rule, while the "Select" entries stay available
  // from the start.
  add_action(view, "Current (.prf)")->setEnabled(false);
  add_action(view, "Select (.prf)");
  view->addSeparator();
  add_action(view, "Current (Sketra)")->setEnabled(false);
  add_action(view, "Select (Sketra)");
  view->addSeparator();
  add_action(view, "Current Results (.sum/.mic)")->setEnabled(false);
  add_action(view, "Select Results (.sum/.mic)");

  auto* help = bar->addMenu("Help");
  help->setObjectName("menuHelp");
  auto* manual = add_action(help, "Online Manual");
  auto* about = add_action(help, "About");

  // The lambda reads explorer_ when the action is triggered, so the explorer may be created after
  // the menus.
  connect(select_folder, &QAction::triggered, this, [this] { explorer_->select_project_folder(); });
  connect(clear, &QAction::triggered, this, [this] { explorer_->clear_work_directory(); });
  connect(save, &QAction::triggered, this, &MainWindow::save_project);
  connect(save_as, &QAction::triggered, this, [this] { save_project_as(); });
  connect(load, &QAction::triggered, this, &MainWindow::load_project);
  connect(import, &QAction::triggered, this, &MainWindow::import_pattern_requested);
  // The two editing modes exclude each other.
  connect(edit_background, &QAction::triggered, edit_peaks, [edit_peaks] { edit_peaks->setChecked(false); });
  // setChecked emits toggled but not triggered, so unchecking one mode does not set off the
  // other's handler. Both modes can be off together.
  connect(edit_peaks, &QAction::triggered, edit_background,
          [edit_background] { edit_background->setChecked(false); });
  connect(manual, &QAction::triggered, this, &MainWindow::open_manual);
  connect(about, &QAction::triggered, this, &MainWindow::show_about);
}

}  // namespace qxgui
