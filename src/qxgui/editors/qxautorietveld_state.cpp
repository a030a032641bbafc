// State of the automatic refinement panel: control files and phase lists per job, the pattern tree and
// the visibility of its background menu.
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <algorithm>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/models/custommodels_tree.h"

namespace qxgui {

// A submenu is hidden through its menuAction, the entry that stands for it in the parent menu.
// With (true, false, false) only "From Background File (.bgr)" remains under the selection
// submenu; with any_selected false nothing remains, whatever the other two say.
void BackgroundMenu::set_shown(bool any_selected, bool from_patterns, bool sequential) {
  menu_options->menuAction()->setVisible(any_selected);
  menu_selection->menuAction()->setVisible(any_selected);
  action_from_patterns->setVisible(any_selected && from_patterns);
  action_from_bgr->setVisible(any_selected);
  menu_sequential->menuAction()->setVisible(any_selected && sequential);
  action_pattern_window->setVisible(any_selected && sequential);
}

// Every other entry is nested under this one, so its visibility answers for the whole menu. The
// answer reflects the latest set_shown call.
bool BackgroundMenu::has_shown_items() const { return menu_options->menuAction()->isVisible(); }

// The count and the position text are set before init_widget, so the editor starts from the new
// values. The parameter tree is not rebuilt here; the new kinds reach it with the next
// rebuild_trees.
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
  // Gives an empty tree even though the chooser still lists its entries, because tree_jobs skips
  // entries without a control file and both maps are empty by now.
  set_model_patterns();
  const QSignalBlocker blocker(pattern_combo);
  pattern_combo->clear();
  pattern_combo->setEnabled(false);
  load_pcr->setEnabled(false);
  parameter_tree = {};
  workflow_commands = {};
  relations.clear();
  // The actions are unticked but stay in the maps, where make_lebail_actions finds them again.
  for (auto* map : {&lebail_mode, &lebail_const})
    for (auto& [phase, action] : *map) action->setChecked(false);
  set_model_parameters();
  set_model_workflow();
  enable_duplicate_button();
}

// Follows the chooser's order and leaves out entries without a control file. Only an empty chooser
// falls back to the map's text order, in which scan_10 precedes scan_9.
QStringList AutoRietveld::tree_jobs() const {
  QStringList jobs;
  for (int i = 0; i < pattern_combo->count(); ++i)
    if (pattern_pcrs.count(pattern_combo->itemText(i))) jobs << pattern_combo->itemText(i);
  if (pattern_combo->count() == 0)
    for (const auto& [job, pcr] : pattern_pcrs) jobs << job;
  return jobs;
}

// Leaves the workflow and the relations alone, so callers decide whether those survive. The phase
// lists must come first, as both trees are built from them.
void AutoRietveld::rebuild_trees() {
  pattern_phase.clear();
  const QStringList jobs = tree_jobs();
  for (const QString& job : jobs) {
    QStringList phases;
    for (const std::string& id : pattern_pcrs.at(job).read_ids()) phases << QString::fromStdString(id);
    pattern_phase[job] = phases;
  }
  set_model_patterns();
  // Without kinds from the window every pattern position counts as constant wavelength.
  for (const auto& [job, pcr] : pattern_pcrs)
    while (radiation.size() < pcr.get_patt_num()) radiation << "cw";
  // The padding above must come first, so that every pattern position has a kind: with no kinds
  // and a control file of two patterns, the list becomes "cw", "cw".
  parameter_tree = ParameterTree::build(pattern_pcrs, pattern_phase, radiation, jobs);
  set_model_parameters();
}

// Unlike show_entries, this discards the steps and relations, since they were made for the
// previous control files.
void AutoRietveld::update_parameters_phases() {
  backg_menu->action_pattern_window->setChecked(false);
  relations.clear();
  for (auto* map : {&lebail_mode, &lebail_const})
    for (auto& [phase, action] : *map) action->setChecked(false);
  workflow_commands = {};
  rebuild_trees();
  set_model_workflow();
  enable_duplicate_button();
}

// The first list fills the chooser; the second decides which control files are kept. A job that
// exists but is not chosen leaves the tree yet keeps its file, so choosing it again brings it
// back.
void AutoRietveld::show_entries(const QStringList& chosen, const QStringList& existing) {
  {
    const QSignalBlocker blocker(pattern_combo);
    // An empty chooser does not overwrite the remembered name, so an entry shown before everything
    // was deselected is restored when it returns.
    if (!pattern_combo->currentText().isEmpty()) last_shown_ = pattern_combo->currentText();
    pattern_combo->clear();
    pattern_combo->addItems(chosen);
    if (chosen.contains(last_shown_)) pattern_combo->setCurrentText(last_shown_);
    pattern_combo->setEnabled(!chosen.isEmpty());
  }
  load_pcr->setEnabled(!chosen.isEmpty());
  std::erase_if(pattern_pcrs, [&](const auto& item) { return !existing.contains(item.first); });
  rebuild_trees();
  set_model_workflow();
  enable_duplicate_button();
}

void AutoRietveld::set_model_patterns() {
  // Entry order (scan_9 before scan_10), then any job the chooser does not list.
  QStringList order = tree_jobs();
  for (const auto& [job, phases] : pattern_phase)
    if (!order.contains(job)) order << job;
  std::vector<TreeEntry> jobs;
  for (const QString& job : order) {
    const auto it = pattern_phase.find(job);
    if (it == pattern_phase.end()) continue;
    std::vector<TreeValue> items;
    for (const QString& phase : it->second) items.emplace_back(phase);
    jobs.push_back({TreeValue(job), TreeValue::list(std::move(items))});
  }
  // Both pointers are fetched before setModel replaces them. Qt does not delete the old selection
  // model, and connections made to it end with it, so listeners must connect again after each
  // call.
  QAbstractItemModel* old_model = tree_patterns->model();
  QItemSelectionModel* old_selection = tree_patterns->selectionModel();
  tree_patterns->setModel(
      new TreeModel("Pattern Phases", TreeValue::map(std::move(jobs)), false, tree_patterns));
  delete old_selection;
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
  // unique drops only adjacent repeats, hence the sort. Two phases of row 2 and the job in row 0
  // give 2, 0, 2, which becomes 0, 2.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QStringList names;
  for (int row : rows) names << tree_patterns->model()->index(row, 0).data().toString();
  return names;
}

}  // namespace qxgui
