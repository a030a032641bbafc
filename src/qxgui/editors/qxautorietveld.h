// Panel of the automatic refinement protocol: entries and pattern tree, parameter and workflow trees,
// settings.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <map>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/editors/workflow_tree.h"

class QStandardItem;
class QStandardItemModel;

namespace qxgui {

class ExcludeTabWidget;

/// Context menu of the pattern tree: where background points are loaded from.
class BackgroundMenu : public QMenu {
  Q_OBJECT

 public:
  explicit BackgroundMenu(QWidget* parent = nullptr);

  QMenu* menu_options;             ///< "Background Options"
  QMenu* menu_selection;           ///< "Load on Selection"
  QMenu* menu_sequential;          ///< "Load on Sequential"
  QAction* action_from_patterns;   ///< "From Patterns Window"
  QAction* action_from_bgr;        ///< "From Background File (.bgr)"
  QAction* action_pattern_window;  ///< "Pattern Window", checkable

  /// Shows the submenus and actions that apply: the selection ones when some job is selected (and
  /// "From Patterns Window" only when `from_patterns`), the sequential one only when `sequential` too.
  void set_shown(bool any_selected, bool from_patterns, bool sequential);
  /// True when something is left to show.
  bool has_shown_items() const;
};

/// The form of the automatic workflow editor.
class AutoRietveld : public QWidget {
  Q_OBJECT

 public:
  explicit AutoRietveld(QWidget* parent = nullptr);

  QSplitter* splitter;

  // Left frame.
  QFrame* frame;
  QPushButton* load_pcr;
  QToolButton* button_minusminus;
  QToolButton* button_minus;
  QComboBox* pattern_combo;
  QToolButton* button_plus;
  QToolButton* button_plusplus;
  QTreeView* tree_patterns;
  QPushButton* button_run_qx;
  QLineEdit* line_ncy;
  QLineEdit* line_ste;

  // Right frame.
  QFrame* frame_workflow;
  QComboBox* background_combo;
  QLineEdit* cheb_order;
  QLineEdit* window_fourier;
  QLineEdit* cycles_fourier;
  QLabel* label_order;
  QLabel* label_window;
  QLabel* label_cycles;
  QPushButton* button_duplicate;
  QSplitter* splitter_trees;
  QTreeView* tree_parameters;
  QToolButton* button_select_step;
  QTreeView* tree_workflow;
  /// Where the excluded-regions editor is placed, under the trees.
  QVBoxLayout* excluded_layout;
  /// Excluded regions per pattern position, copied into every control file of a run.
  ExcludeTabWidget* excludedtab;
  QLineEdit* line_elements;
  QCheckBox* sequential_check;
  QLineEdit* rat;
  QLineEdit* ran;
  QLineEdit* rpr;
  QLineEdit* rgl;

  BackgroundMenu* backg_menu;

  /// Control file of every job identifier that has one.
  std::map<QString, qx::PcrIO> pattern_pcrs;
  /// Phase identifiers of every job's control file, in file order.
  std::map<QString, QStringList> pattern_phase;
  /// Radiation kind ("xrd", "cw", "tof") of each pattern position of an entry.
  QStringList radiation;

  /// The radiation kind of every pattern position of the imported entries; the excluded-regions
  /// editor goes back to position 0 of that many positions.
  void set_radiation(const QStringList& kinds);
  /// Forgets every control file and phase list and empties the pattern tree and the chooser.
  void reset_all();
  /// Rebuilds the phase lists from the control files, unchecks "Pattern Window", refreshes the tree.
  void update_parameters_phases();
  /// Puts the jobs with a control file and their phases into the pattern tree.
  void set_model_patterns();
  /// The distinct job identifiers of the selected top-level items of the pattern tree, in tree order.
  QStringList get_selected_topnames() const;

  // ---- workflow ----
  /// The refinable-parameter tree, the steps built so far and the relations between parameters.
  ParameterTree parameter_tree;
  Workflow workflow_commands;
  Relations relations;
  /// Profile-matching choices per phase ("Constant Scale Factor", "Constant Relative Intensities").
  std::map<QString, QAction*> lebail_mode;
  std::map<QString, QAction*> lebail_const;
  /// Makes the phase's two exclusive profile-matching actions unless it has them.
  void make_lebail_actions(const QString& phase);

  /// Puts the parameter tree into its view (check states as held).
  void set_model_parameters();
  /// Puts the workflow into its view and updates the run button.
  void set_model_workflow();
  /// Enabled when the workflow has a step and every chooser entry has a control file; otherwise its
  /// tool tip says what is missing.
  void enable_run_button();
  /// "Duplicate Sites" and the step button: some control file is loaded and every entry has one.
  void enable_duplicate_button();
  /// The step button: the current ticks become the next workflow step.
  void select_step();
  /// Removes the selected steps of the workflow view and renumbers the rest.
  void delete_selected_steps();
  /// Ticks or unticks the item at `path` with the propagation, relation removal and model switches.
  void set_parameter_state(const ItemPath& path, Qt::CheckState state);
  /// Writes the workflow file; false (after a message) when it cannot be written.
  bool save_workflow(const QString& path);
  /// Reads, checks and takes a workflow file; false when refused (the workflow stays as it was).
  bool load_workflow(const QString& path);
  /// The current tree as a nested map (for the project file).
  Json get_dict_all() const { return parameter_tree.to_json(); }
  /// Asks before profile-matching phases get structural parameters refined; true to go on.
  bool raise_lebail_warning(const Json& step);
  /// Relations from dialog fields; false (after the message) when refused.
  bool new_constraint(std::vector<std::pair<ParamPath, QString>> fields);
  bool new_restraint(RestraintFields fields);
  bool new_limit(std::vector<std::pair<ParamPath, LimitFields>> fields);
  /// "Duplicate Sites": copies the selected sites under new labels in every control file holding
  /// their phase, then rebuilds the tree (workflow and relations are discarded).
  void duplicate_sites();
  /// Deletes the relation of that name ("Constraint k", "Linear Restraint k", "Parameter Limit k")
  /// and renumbers every kind; false when there is none.
  bool delete_relation(const QString& name);
  /// Paths of the selected items of the parameter tree, in selection order.
  std::vector<ParamPath> selected_parameter_paths(bool* all_checked_leaves = nullptr) const;

 signals:
  /// The pattern tree asked for its context menu at `global` screen position.
  void background_menu_requested(QPoint global);

 public slots:
  /// 0 hides the six background fields, 1 shows Order, 2 shows Window and Cycles.
  void background_type_change(int index);

 private:
  QFrame* build_left_frame();
  QFrame* build_right_frame();
  void wire_workflow();
  void parameter_item_changed(QStandardItem* item);
  void refresh_parameter_states();
  void apply_model_switches();
  void workflow_menu(QPoint pos);
  void parameter_menu(QPoint pos);
  QStandardItemModel* parameter_model_ = nullptr;
  bool refreshing_ = false;
};

}  // namespace qxgui
