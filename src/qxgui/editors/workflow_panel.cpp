// The automatic editor's workflow side: parameter tree view and its check propagation, steps, the
// workflow file, relations and the profile-matching choices.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QShortcut>
#include <QStandardItemModel>
#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include "qxfunctions/text/text_lines.h"
#include "qxgui/editors/pcrdialog.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/workflow_dialogs.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

namespace {

// Builds one row and its whole subtree, keeping the order of ParamItem::children. That order is
// what ties the view to the data: sync_states and item_path pair rows with tree items by row
// number alone, so skipping or sorting a child here would make a click change another parameter.
QStandardItem* make_item(const ParamItem& item) {
  auto* standard = new QStandardItem(item.text);
  standard->setEditable(false);
  standard->setCheckable(item.checkable);
  if (item.checkable) {
    // A click toggles between checked and unchecked. PartiallyChecked still shows when it is set
    // from code, which is how ParameterTree::set_state reports mixed children.
    standard->setUserTristate(false);
    standard->setCheckState(item.state);
  }
  for (const ParamItem& child : item.children) standard->appendRow(make_item(child));
  return standard;
}

// Copies the states onto the existing rows instead of building a new model, which would lose
// expansion and selection. Both trees must have the same shape, because children are paired by
// index.
void sync_states(QStandardItem* standard, const ParamItem& item) {
  if (item.checkable && standard->checkState() != item.state) standard->setCheckState(item.state);
  for (int k = 0; k < standard->rowCount(); ++k)
    sync_states(standard->child(k), item.children[static_cast<std::size_t>(k)]);
}

// Climbs from the index to the root and puts each row number in front, so the result reads from
// the top item down: Sites > X > second phase gives {0, 0, 1}. The start moves to column 0 of the
// row, the column that holds the tree items.
ItemPath item_path(const QModelIndex& index) {
  ItemPath path;
  for (QModelIndex i = index.sibling(index.row(), 0); i.isValid(); i = i.parent())
    path.insert(path.begin(), i.row());
  return path;
}

// Each key of a JSON object becomes a row. An array value fills the columns after the key, an
// object value becomes child rows below it, and for other values the key stands alone in its row.
void add_json_rows(QStandardItem* parent, const Json& value) {
  for (const auto& [key, child] : value.items()) {
    QList<QStandardItem*> row{new QStandardItem(QString::fromStdString(key))};
    if (child.is_array()) {
      for (const QString& text : row_texts(child)) row << new QStandardItem(text);
    }
    for (QStandardItem* item : row) item->setEditable(false);
    parent->appendRow(row);
    if (child.is_object()) add_json_rows(row.front(), child);
  }
}

/// Hands the key presses of an object to a function; true from it swallows the key.
class KeyFilter : public QObject {
 public:
  KeyFilter(QObject* parent, std::function<bool(int key)> handle)
      : QObject(parent), handle_(std::move(handle)) {}
  // A true result from an event filter ends delivery in Qt, so the watched object does not see the
  // key. Unhandled keys and other events go on to the base class.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && handle_(static_cast<QKeyEvent*>(event)->key())) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(int)> handle_;
};

// Erases the first entry with this name and tells whether there was one. It serves the three
// relation lists alike, since their entries are pairs with the name first.
template <class List>
bool erase_named(List& list, const QString& name) {
  const auto it =
      std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == name; });
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Keeps the list order, which parameter_menu relies on when it pairs names with menu entries by
// index.
template <class List>
QStringList names_of(const List& list) {
  QStringList out;
  for (const auto& entry : list) out << entry.first;
  return out;
}

}  // namespace

// The || chain stops at the first list that holds the name, so one call removes at most one
// relation. Renumbering can rename the relations that are left, so names read before a successful
// call have to be read again.
bool AutoRietveld::delete_relation(const QString& name) {
  const bool found = erase_named(relations.constraint_fields, name) ||
                     erase_named(relations.restraint_fields, name) ||
                     erase_named(relations.limit_fields, name);
  if (found) relations.renumber();
  return found;
}

// These connections belong to the widgets and survive when the set_model functions swap the
// models. The itemChanged connection hangs on the model itself and is therefore made anew in
// set_model_parameters.
void AutoRietveld::wire_workflow() {
  connect(button_select_step, &QToolButton::clicked, this, &AutoRietveld::select_step);
  connect(button_duplicate, &QPushButton::clicked, this, &AutoRietveld::duplicate_sites);
  // With Qt::WidgetShortcut the key works only while the lower tree itself has the focus, so
  // Delete pressed elsewhere in the editor removes no steps.
  auto* remove = new QShortcut(QKeySequence::Delete, tree_workflow, nullptr, nullptr, Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, &AutoRietveld::delete_selected_steps);
  tree_workflow->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_workflow, &QWidget::customContextMenuRequested, this, &AutoRietveld::workflow_menu);
  tree_parameters->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(tree_parameters, &QWidget::customContextMenuRequested, this, &AutoRietveld::parameter_menu);
  set_model_parameters();
  set_model_workflow();
}

// Needed whenever the shape of parameter_tree changes. For a change of check states alone
// refresh_parameter_states is enough, and it keeps the rows.
void AutoRietveld::set_model_parameters() {
  auto* model = new QStandardItemModel(tree_parameters);
  model->setHorizontalHeaderLabels({"Refinement Parameters"});
  for (const ParamItem& item : parameter_tree.top) model->appendRow(make_item(item));
  connect(model, &QStandardItemModel::itemChanged, this, &AutoRietveld::parameter_item_changed);
  QAbstractItemModel* old_model = tree_parameters->model();
  // Both old objects are fetched before setModel(), because afterwards the view returns the new
  // model and a new selection model. Qt does not delete the old selection model, so it is deleted
  // by hand.
  QItemSelectionModel* old_selection = tree_parameters->selectionModel();
  tree_parameters->setModel(model);
  delete old_selection;
  // Only a model parented to this view is dropped. deleteLater() keeps it alive until control is
  // back in the event loop, which matters if the call came out of one of its own signals.
  if (old_model && old_model->parent() == tree_parameters) old_model->deleteLater();
  parameter_model_ = model;
}

// Shows the states after propagation. Each setCheckState() makes the model emit itemChanged;
// without the refreshing_ flag parameter_item_changed would take these for clicks and start a new
// propagation for every row touched.
void AutoRietveld::refresh_parameter_states() {
  refreshing_ = true;
  for (int k = 0; k < parameter_model_->rowCount(); ++k)
    sync_states(parameter_model_->item(k), parameter_tree.top[static_cast<std::size_t>(k)]);
  refreshing_ = false;
}

// On a click the view already has the new state. It is passed to parameter_tree, which works out
// parents and children and then writes them back to the view.
void AutoRietveld::parameter_item_changed(QStandardItem* item) {
  if (refreshing_ || !item->isCheckable()) return;
  set_parameter_state(item_path(item->index()), item->checkState());
}

// The order matters. leaves(false) has to be read after set_state, since it lists what is
// unchecked now, and the relations are cleaned with that list. apply_model_switches likewise reads
// the updated tree.
void AutoRietveld::set_parameter_state(const ItemPath& path, Qt::CheckState state) {
  parameter_tree.set_state(path, state);
  refresh_parameter_states();
  relations.remove_unchecked(parameter_tree.leaves(false));
  apply_model_switches();
}

// Searches the whole tree for checked leaves that need an extra model in the control files and
// adds it where the flag is still 0. Files with the flag already set are left alone, so it can run
// after every click. Unchecking a leaf does not take its model out again.
void AutoRietveld::apply_model_switches() {
  std::set<std::tuple<QString, QString, QString>> groups;
  static const QStringList kSwitched{"Strain Anisotropy", "Size Anisotropy", "Phase Zero", "Phase SyCos",
                                     "Phase SySin"};
  QStringList texts;
  // During the walk texts holds the path from the top item down. Pattern 1 > Size Anisotropy >
  // phase > Y00 is stored as its first three texts, so further leaves of the same phase fall into
  // the same entry of the set. For Phase Zero the phase item is itself the leaf, at three texts.
  std::function<void(const ParamItem&)> walk = [&](const ParamItem& item) {
    texts << item.text;
    if (item.children.empty() && item.checkable && item.state != Qt::Unchecked && texts.size() >= 3 &&
        kSwitched.contains(texts[1]))
      groups.insert({texts[0], texts[1], texts[2]});
    for (const ParamItem& child : item.children) walk(child);
    texts.removeLast();
  };
  for (const ParamItem& item : parameter_tree.top) walk(item);
  for (const auto& [scope, group, phase] : groups) {
    // Cuts the 8 characters of "Pattern ", so "Pattern 1" gives 1. The groups in kSwitched occur
    // only below Pattern items, which is why the scope has this form.
    const int n = scope.mid(QString("Pattern ").size()).toInt();
    const std::string id = phase.toStdString();
    for (auto& [job, pcr] : pattern_pcrs) {
      if (!pcr.check_phase_exists(id)) continue;
      // A file with a single pattern gets nullopt whatever n is, the same rule as pattern_index in
      // the tree code.
      const qx::PattIndex patt = pcr.get_patt_num() > 1 ? qx::PattIndex(n) : std::nullopt;
      try {
        if (group == "Strain Anisotropy") {
          if (pcr.get_profile_phase(id, "straintag", patt).number() == 0) pcr.add_strain_model(id, patt);
        } else if (group == "Size Anisotropy") {
          if (pcr.get_profile_phase(id, "sizetag", patt).number() == 0) pcr.add_size_model(id, patt);
        } else {
          // Phase Zero, Phase SyCos and Phase SySin all land here. The two flags are tested apart,
          // so a phase with more_phase set but phshift at 0 gets only the second call.
          if (pcr.get_flags_phase(id, "more_phase").number() == 0) pcr.add_phase_more(id);
          if (pcr.get_flags_phase(id, "phshift", patt).number() == 0) pcr.add_phshifts(id, patt);
        }
      } catch (const std::exception& error) {
        // Caught per file, so that one file that refuses does not keep the others from getting the
        // model.
        critical(this, "Error",
                 "Cannot switch on " + group + " of phase " + phase + " in " + job + ": " +
                     QString::fromUtf8(error.what()));
      }
    }
  }
}

// The record is changed first and then shown by this function, as select_step,
// delete_selected_steps and load_workflow do. The run button is updated at the end because the
// number of steps may have changed.
void AutoRietveld::set_model_workflow() {
  auto* model = new QStandardItemModel(tree_workflow);
  model->setHorizontalHeaderLabels(
      {"Refinement Steps", "Scope", "Parameter", "Phase", "Site Label", "Command", "Code", "Coefficient"});
  add_json_rows(model->invisibleRootItem(), workflow_commands.record);
  QAbstractItemModel* old_model = tree_workflow->model();
  QItemSelectionModel* old_selection = tree_workflow->selectionModel();
  tree_workflow->setModel(model);
  delete old_selection;
  if (old_model && old_model->parent() == tree_workflow) old_model->deleteLater();
  enable_run_button();
}

// Running needs a step, a pattern, and a control file for every pattern in the combo box. The
// tooltip gives the reason from run_blocked_reason first; the missing step is mentioned only when
// that one is empty.
void AutoRietveld::enable_run_button() {
  QStringList missing;
  for (int i = 0; i < pattern_combo->count(); ++i)
    if (!pattern_pcrs.count(pattern_combo->itemText(i))) missing << pattern_combo->itemText(i);
  const bool steps = workflow_commands.step_count() > 0;
  button_run_qx->setEnabled(steps && pattern_combo->count() > 0 && missing.isEmpty());
  QString why = run_blocked_reason(pattern_combo->count(), missing);
  if (why.isEmpty() && !steps)
    why =
        "The workflow has no step yet: check parameters in the upper tree and add them with the arrow "
        "button, or load a workflow file (right click in the lower tree).";
  button_run_qx->setToolTip(why.isEmpty() ? QString("Runs every pattern through the workflow") : why);
}

// Duplicating sites and adding steps both need a control file for every pattern. No step is
// required, unlike for the run button. The state of button_select_step also decides whether
// workflow_menu offers loading.
void AutoRietveld::enable_duplicate_button() {
  // The pattern count is part of the start value because the loop would leave it true for an empty
  // combo box.
  bool every = !pattern_pcrs.empty() && pattern_combo->count() > 0;
  for (int i = 0; i < pattern_combo->count(); ++i)
    every = every && pattern_pcrs.count(pattern_combo->itemText(i));
  button_duplicate->setEnabled(every);
  button_select_step->setEnabled(every);
}

void AutoRietveld::select_step() {
  workflow_commands.add_step(parameter_tree, relations);
  set_model_workflow();
}

// Only top-level rows with "Step " in their text count, so selected commands inside a step are
// ignored. The row numbers are gathered before anything is removed, since the new model makes the
// old indexes invalid.
void AutoRietveld::delete_selected_steps() {
  std::vector<int> rows;
  for (const QModelIndex& index : tree_workflow->selectionModel()->selectedRows())
    if (!index.parent().isValid() && index.data().toString().contains("Step ")) rows.push_back(index.row());
  if (rows.empty()) return;
  workflow_commands.remove_steps(rows);
  set_model_workflow();
}

// QSaveFile replaces the target only in commit(), so a failed write leaves an existing file as it
// was. The condition stops at the first operation that fails, and errorString() then describes
// that one.
bool AutoRietveld::save_workflow(const QString& path) {
  QSaveFile file(path);
  const std::string text = workflow_commands.to_text();
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0 ||
      !file.commit()) {
    critical(this, "Error", "Cannot write the workflow file " + path + ": " + file.errorString());
    return false;
  }
  return true;
}

// Reads and checks into local variables and moves the record over only at the end. An unreadable
// file, a refusal or a declined warning therefore leaves the current steps untouched, and true
// means that the new record is in place.
bool AutoRietveld::load_workflow(const QString& path) {
  Json record;
  Workflow::Check check;
  try {
    QFile file(path);
    // Thrown so that a file that cannot be opened ends in the same message as a parse error or an
    // exception from the check.
    if (!file.open(QIODevice::ReadOnly)) throw WorkflowError(file.errorString().toStdString());
    record = Json::parse(file.readAll().toStdString());
    check = Workflow::check(record, pattern_phase, pattern_pcrs, parameter_tree);
  } catch (const std::exception& error) {
    show_message(this, MessageIcon::Critical, "Error",
                 "Something went wrong when reading the workflow file\n\n" +
                     QString::fromStdString(qx::shortened(error.what(), 300)));
    return false;
  }
  // A refusal ends the load without a choice, while a warning leaves it to the user; anything but
  // Yes then counts as No.
  if (!check.refusal.isEmpty()) {
    critical(this, "Error", check.refusal);
    return false;
  }
  if (!check.warning.isEmpty() &&
      warning(this, "Warning", check.warning, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  workflow_commands.record = std::move(record);
  set_model_workflow();
  return true;
}

// An entry that is not offered stays null. A dismissed menu returns null as well, so chosen is
// tested before each comparison; otherwise dismissing the menu would match the absent entry and
// open a file dialog.
void AutoRietveld::workflow_menu(QPoint pos) {
  QMenu menu(this);
  QAction* load = button_select_step->isEnabled() ? menu.addAction("Load Workflow") : nullptr;
  QAction* save = workflow_commands.step_count() > 0 ? menu.addAction("Save Workflow") : nullptr;
  if (menu.isEmpty()) return;
  QAction* chosen = menu.exec(tree_workflow->viewport()->mapToGlobal(pos));
  if (chosen && chosen == load) {
    const QString path =
        open_file_name(this, "Load Workflow File", QDir::currentPath(), "JSON text files (*.json)");
    if (!path.isEmpty()) load_workflow(path);
  } else if (chosen && chosen == save) {
    const QString path =
        save_file_name(this, "Save Workflow File", QDir::currentPath(), "JSON text files (*.json)");
    if (!path.isEmpty()) save_workflow(path);
  }
}

// Gathers the parameters that a step varies although their phase is set to profile matching, and
// asks before going on. True means continue: at once without a conflict, otherwise only after Yes.
bool AutoRietveld::raise_lebail_warning(const Json& step) {
  std::set<QString> names;
  auto collect = [&](const std::map<QString, QAction*>& actions, const QStringList& parameters) {
    for (const auto& [phase, action] : actions) {
      if (!action->isChecked() || !step.contains("VARY")) continue;
      for (const auto& [key, row] : step.at("VARY").items()) {
        // The texts follow the columns of the lower tree after the first one: scope, parameter,
        // phase. Rows with fewer than three name no phase and are passed over.
        const QStringList texts = row_texts(row);
        if (texts.size() > 2 && parameters.contains(texts[1]) && phase.contains(texts[2]))
          names.insert(texts[1]);
      }
    }
  };
  // Scale Factors is only in the first list, because that mode holds the scale factor constant;
  // with constant relative intensities it may be refined.
  collect(lebail_mode, {"Scale Factors", "Biso", "X", "Y", "Z", "Occupations"});
  collect(lebail_const, {"Biso", "X", "Y", "Z", "Occupations"});
  if (names.empty()) return true;
  const QStringList list(names.begin(), names.end());
  return warning(this, "Warning",
                 "Trying to refine the following parameters in Profile Matching mode:\n" +
                     list.join(" - \n") + " \nDo you want to continue?",
                 QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
}

// The flag tells whether every selected row is a checked leaf. It stays true for an empty
// selection, so parameter_menu also tests whether there are paths at all.
std::vector<ParamPath> AutoRietveld::selected_parameter_paths(bool* all_checked_leaves) const {
  std::vector<ParamPath> paths;
  bool all = true;
  for (const QModelIndex& index : tree_parameters->selectionModel()->selectedRows()) {
    const ItemPath path = item_path(index);
    const ParamItem* item = parameter_tree.item(path);
    if (!item) continue;
    all = all && item->children.empty() && item->checkable && item->state == Qt::Checked;
    paths.push_back(parameter_tree.param_path(path));
  }
  if (all_checked_leaves) *all_checked_leaves = all;
  return paths;
}

// The entry is added before the test because constraint_overlap() looks at the stored list. On an
// overlap the entry just added is taken off again, which leaves the list as it was.
bool AutoRietveld::new_constraint(std::vector<std::pair<ParamPath, QString>> fields) {
  relations.constraint_fields.emplace_back(QString(), std::move(fields));
  if (relations.constraint_overlap()) {
    relations.constraint_fields.pop_back();
    critical(
        this, "Error",
        "A single parameter has more than one constrained relation, set constraints with unique parameter "
        "sets.");
    return false;
  }
  relations.renumber();
  return true;
}

// There is no overlap test here: a parameter may stand in several linear restraints, so the result
// is always true.
bool AutoRietveld::new_restraint(RestraintFields fields) {
  relations.restraint_fields.emplace_back(QString(), std::move(fields));
  relations.renumber();
  return true;
}

// Adds, tests and takes back like new_constraint, since a parameter may have only one limit.
bool AutoRietveld::new_limit(std::vector<std::pair<ParamPath, LimitFields>> fields) {
  relations.limit_fields.emplace_back(QString(), std::move(fields));
  if (relations.limit_overlap()) {
    relations.limit_fields.pop_back();
    critical(this, "Error", "A single parameter has more than one limit, set unique limits for parameters");
    return false;
  }
  relations.renumber();
  return true;
}

// Makes the two actions of a phase on first use and keeps them in the maps. They belong to the
// editor, so their check marks outlive the menu that shows them and raise_lebail_warning can read
// them later.
void AutoRietveld::make_lebail_actions(const QString& phase) {
  if (lebail_mode.count(phase)) return;
  auto* scale = new QAction("Profile Matching (Constant Scale Factor)", this);
  scale->setObjectName("lebail____" + phase);
  scale->setCheckable(true);
  auto* intensities = new QAction("Profile Matching (Constant Relative Intensities)", this);
  intensities->setObjectName("const____" + phase);
  intensities->setCheckable(true);
  // The two modes exclude each other, yet both may be off. Only switching on acts on the partner;
  // the toggled(false) that this causes there is ignored, so the signals do not bounce back.
  connect(scale, &QAction::toggled, intensities, [intensities](bool on) {
    if (on) intensities->setChecked(false);
  });
  connect(intensities, &QAction::toggled, scale, [scale](bool on) {
    if (on) scale->setChecked(false);
  });
  lebail_mode[phase] = scale;
  lebail_const[phase] = intensities;
}

// Builds the menu from the selection, runs it and acts on the choice. Entries that do not apply
// have a null action, and the early return on a null choice keeps them from matching. Choosing an
// existing relation does nothing; it is listed so that Delete can remove it.
void AutoRietveld::parameter_menu(QPoint pos) {
  bool all_checked = false;
  const std::vector<ParamPath> paths = selected_parameter_paths(&all_checked);
  const bool cells = !paths.empty() && std::all_of(paths.begin(), paths.end(), [](const ParamPath& p) {
    return p.size() > 1 && p[1] == "Cell Parameters";
  });
  // Not the opposite of cells: a selection that mixes cell and other parameters makes both false
  // and gets neither a restraint nor a constraint.
  const bool no_cells = std::none_of(paths.begin(), paths.end(), [](const ParamPath& p) {
    return p.size() > 1 && p[1] == "Cell Parameters";
  });
  std::set<QString> cell_phases;
  for (const ParamPath& p : paths)
    if (p.size() > 2) cell_phases.insert(p[2]);
  const bool many = paths.size() != 1 && all_checked && !paths.empty();
  const bool offer_restraint = many && no_cells;
  // Fits the cells of one phase in several patterns: the same phase checked under Pattern 0 and
  // Pattern 1 gives two paths but one name in cell_phases. Cells of two phases give two names and
  // no offer.
  const bool offer_equal_cells = many && cells && cell_phases.size() == 1;
  const bool offer_limit = paths.size() == 1 && all_checked;

  QMenu menu(this);
  // The entries of existing relations, per kind, in menu order (renamed after a deletion).
  std::array<std::vector<QAction*>, 3> entries;
  // Returns only the New action. The entries of existing relations go into kind, where the key
  // filter finds them.
  auto add_block = [&](const QString& first, const QStringList& names, std::vector<QAction*>& kind) {
    QAction* action = menu.addAction(first);
    for (const QString& name : names) kind.push_back(menu.addAction(name));
    menu.addSeparator();
    return action;
  };
  QAction* new_restraint_action =
      offer_restraint ? add_block("New Linear Restraint", names_of(relations.restraint_fields), entries[0])
                      : nullptr;
  QAction* new_constraint_action =
      (offer_restraint || offer_equal_cells)
          ? add_block("New Constraint", names_of(relations.constraint_fields), entries[1])
          : nullptr;
  QAction* new_limit_action =
      offer_limit ? add_block("New Limit", names_of(relations.limit_fields), entries[2]) : nullptr;
  // Delete on a relation entry deletes that relation; the New entries stay.
  menu.installEventFilter(new KeyFilter(&menu, [&](int key) {
    QAction* active = menu.activeAction();
    if (key != Qt::Key_Delete || !active) return false;
    for (auto& kind : entries) {
      const auto it = std::find(kind.begin(), kind.end(), active);
      if (it == kind.end()) continue;
      // The text of an entry serves as the key of its relation. This holds over several deletions
      // because the loop below rewrites the texts each time.
      delete_relation(active->text());
      kind.erase(it);
      menu.removeAction(active);
      const std::array<QStringList, 3> names{names_of(relations.restraint_fields),
                                             names_of(relations.constraint_fields),
                                             names_of(relations.limit_fields)};
      // Entries and names have the same order and have just lost the same element, so they pair by
      // index: after deleting the first of three, the two entries left take names 0 and 1.
      for (std::size_t k = 0; k < entries.size(); ++k)
        for (std::size_t i = 0; i < entries[k].size() && i < static_cast<std::size_t>(names[k].size()); ++i)
          entries[k][i]->setText(names[k][static_cast<int>(i)]);
      return true;
    }
    return false;
  }));

  // Profile-matching choices of a selected phase.
  const QModelIndexList rows = tree_parameters->selectionModel()->selectedRows();
  // A row qualifies under any group and without a check mark, as long as its text is the name of a
  // loaded phase.
  if (rows.size() == 1) {
    const QString phase = rows.front().data().toString();
    bool loaded = false;
    for (const auto& [job, phases] : pattern_phase) loaded = loaded || phases.contains(phase);
    if (loaded) {
      make_lebail_actions(phase);
      menu.addSeparator();
      // Adding an existing action does not pass its ownership to the menu. Choosing it toggles its
      // check mark by itself, so the branches below have no case for it.
      menu.addAction(lebail_mode[phase]);
      menu.addAction(lebail_const[phase]);
    }
  }
  if (menu.isEmpty()) return;
  QAction* chosen = menu.exec(tree_parameters->viewport()->mapToGlobal(pos));
  if (!chosen) return;
  // Tested before the general case because both use the same action. The first path with PEQU
  // stands for the whole selection, and no dialog is run.
  if (chosen == new_constraint_action && offer_equal_cells) {
    new_constraint({{paths.front(), "PEQU"}});
  } else if (chosen == new_constraint_action) {
    if (auto fields = run_constraint_dialog(this, paths)) new_constraint(std::move(*fields));
  } else if (chosen == new_restraint_action) {
    if (auto fields = run_restraint_dialog(this, paths)) new_restraint(std::move(*fields));
  } else if (chosen == new_limit_action) {
    if (auto fields = run_limits_dialog(this, paths)) new_limit(std::move(*fields));
  }
}

}  // namespace qxgui
