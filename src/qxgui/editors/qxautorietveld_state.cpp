// State of the automatic refinement panel: control files and phase lists per job, the pattern tree and
// the visibility of its background menu.
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <algorithm>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/models/custommodels_tree.h"

namespace qxgui {

// Keeps the automatic panel's per-job data and its views in step. Control files in pattern_pcrs
// are the source: update_parameters_phases derives phase lists from them, and the pattern tree,
// parameter tree and workflow follow from those. The order matters, because set_model_patterns and
// ParameterTree::build both read pattern_phase. Selected tree items are turned back into job names
// by get_selected_topnames, while the menu's visibility depends on flags given by the caller.
void BackgroundMenu::set_shown(bool any_selected, bool from_patterns, bool sequential) {
  menu_options->menuAction()->setVisible(any_selected);
  menu_selection->menuAction()->setVisible(any_selected);
  action_from_patterns->setVisible(any_selected && from_patterns);
  action_from_bgr->setVisible(any_selected);
  menu_sequential->menuAction()->setVisible(any_selected && sequential);
  action_pattern_window->setVisible(any_selected && sequential);
}

// One submenu is enough to test, since set_shown makes nothing visible unless any_selected holds,
// and that flag alone decides this submenu.
bool BackgroundMenu::has_shown_items() const { return menu_options->menuAction()->isVisible(); }

void AutoRietveld::set_radiation(const QStringList& kinds) {
  radiation = kinds;
  excludedtab->max_patt = static_cast<int>(kinds.size());
  excludedtab->patt_num->setText("0");
  excludedtab->init_widget();
}

void AutoRietveld::reset_all() {
  pattern_pcrs.clear();
  pattern_phase.clear();
  backg_menu->action_pattern_window->setChecked(false);
  set_model_patterns();
  // Without the blocker, clearing the chooser would emit currentIndexChanged while the panel is
  // only half reset.
  const QSignalBlocker blocker(pattern_combo);
  pattern_combo->clear();
  pattern_combo->setEnabled(false);
  load_pcr->setEnabled(false);
  parameter_tree = {};
  workflow_commands = {};
  relations.clear();
  for (auto* map : {&lebail_mode, &lebail_const})
    for (auto& [phase, action] : *map) action->setChecked(false);
  set_model_parameters();
  set_model_workflow();
  enable_duplicate_button();
}

void AutoRietveld::update_parameters_phases() {
  pattern_phase.clear();
  for (const auto& [job, pcr] : pattern_pcrs) {
    // An entry is stored even when the file has no phases, so the job still appears in the tree,
    // without children.
    QStringList phases;
    for (const std::string& id : pcr.read_ids()) phases << QString::fromStdString(id);
    pattern_phase[job] = phases;
  }
  backg_menu->action_pattern_window->setChecked(false);
  set_model_patterns();
  // Relations and workflow steps belong to the previous parameter tree, so they are dropped before
  // a new one is built.
  relations.clear();
  for (auto* map : {&lebail_mode, &lebail_const})
    for (auto& [phase, action] : *map) action->setChecked(false);
  workflow_commands = {};
  // Without kinds from the window every pattern position counts as constant wavelength.
  for (const auto& [job, pcr] : pattern_pcrs)
    while (radiation.size() < pcr.get_patt_num()) radiation << "cw";
  parameter_tree = ParameterTree::build(pattern_pcrs, pattern_phase, radiation);
  set_model_parameters();
  set_model_workflow();
  enable_duplicate_button();
}

void AutoRietveld::set_model_patterns() {
  std::vector<TreeEntry> jobs;
  for (const auto& [job, phases] : pattern_phase) {
    std::vector<TreeValue> items;
    for (const QString& phase : phases) items.emplace_back(phase);
    jobs.push_back({TreeValue(job), TreeValue::list(std::move(items))});
  }
  QAbstractItemModel* old_model = tree_patterns->model();
  // Fetched before setModel, which installs a fresh selection model and does not delete the old
  // one.
  QItemSelectionModel* old_selection = tree_patterns->selectionModel();
  tree_patterns->setModel(
      new TreeModel("Pattern Phases", TreeValue::map(std::move(jobs)), false, tree_patterns));
  delete old_selection;
  // Only a model parented to the tree is deleted; one owned elsewhere is left alone.
  if (old_model && old_model->parent() == tree_patterns) old_model->deleteLater();
  tree_patterns->expandAll();
}

QStringList AutoRietveld::get_selected_topnames() const {
  const QItemSelectionModel* selection = tree_patterns->selectionModel();
  if (!selection) return {};
  // A selected phase stands for the job it belongs to.
  std::vector<int> rows;
  for (QModelIndex index : selection->selectedIndexes()) {
    while (index.parent().isValid()) index = index.parent();
    rows.push_back(index.row());
  }
  // Several selected items can lead to the same job: rows 2, 0, 0 become 0, 2, which also puts the
  // names in tree order.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QStringList names;
  for (int row : rows) names << tree_patterns->model()->index(row, 0).data().toString();
  return names;
}

}  // namespace qxgui
