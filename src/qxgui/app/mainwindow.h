// The application's single main window: owns the long-lived objects and shared state, and wires them.
//
// Object names. Tab widgets: `tabGraphs`, `tabMaterials`, `tabUtils`. Menus: "menu" + title
// (`menuFile`, `menuPattern`, `menuMaterials`, `menuView`, `menuHelp`, submenu `menuExport_Peaks`).
// Actions: "action" + the action's text with trailing blanks dropped and every run of characters
// that are neither letters nor digits turned into one "_", no "_" at either end
// ("Save " -> `actionSave`, "Import Pattern" -> `actionImport_Pattern`,
// "Current (.prf)" -> `actionCurrent_prf`, "Current Results (.sum/.mic)" ->
// `actionCurrent_Results_sum_mic`). `action_object_name` implements the rule.
//
// Behaviour areas live in their own classes (explorer, terminal, enabling rule); this class only
// builds the form, holds the state, and connects.
#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "qxgui/app/appinfo.h"
#include "qxgui/app/enabling.h"
#include "qxgui/app/explorer.h"
#include "qxgui/models/custommodels_columntable.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/plot_pens.h"

class QAbstractButton;
class QAbstractItemModel;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTableView;
class QTreeView;
class QVBoxLayout;

namespace qxgui {

class AutoRietveld;
class CollapsableProtocol;
class GenerationRunner;
class ManualRunner;
class AutoRunner;
class KalvenorProcessScheduler;
class ManualParams;
class MaterialsTables;
class RemoteSearch;
class PatternWorkspace;
class ProjectState;
class ResultsArea;
class RunBookkeeping;
class SimulationArea;
class SearchParams;
class SearchArea;
class Terminal;
class WindowRunHost;

/// "action" + text, by the naming rule above.
QString action_object_name(const QString& text);

/// The first argument whose extension contains ".qxapp", or empty.
QString project_argument(const QStringList& arguments);

class MainWindow : public QMainWindow, public ExplorerHost {
  Q_OBJECT

 public:
  /// Current protocol values.
  static constexpr const char* kProtocols[] = {"MANUAL",        "AUTO",           "SEQ", "SEARCH", "SIMULATE",
                                               "GENERATE_AUTO", "GENERATE_MANUAL"};

  /// `arguments`: the command line (the first ".qxapp" one is the project file).
  /// `system`: the host system (tests pass others to check refusals).
  explicit MainWindow(const QStringList& arguments = {}, HostSystem system = host_system(),
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  // ---- shared state ----
  /// What the areas share; each area gets it by reference.
  WindowState state;
  SuitePaths& suite = state.suite;             ///< engine-suite programs
  QString& project_file = state.project_file;  ///< remembered .qxapp path, or empty
  QString pending_project;    ///< project named on the command line, loaded by the project code
  bool generate_all = false;  ///< generation covers all entries of an editor

  // ---- ExplorerHost ----
  QStringList loaded_pattern_files() const override;
  QStringList loaded_irf_files() const override;
  QString cif_folder() const override { return state.cif_folder; }
  void set_cif_folder(const QString& folder) override { state.cif_folder = folder; }
  void clear_materials() override;
  void rename_material(const QString& old_id, const QString& new_id) override;
  void remove_material(const QString& id) override;
  QString results_path() const override { return state.results_path; }
  void set_results_path(const QString& path) override { state.results_path = path; }
  void enable_actions_buttons() override;
  /// Disables the pattern actions (background, peaks, exports) when no patterns are loaded.
  void disable_pattern_actions();
  void report(const QString& text) override;
  void prompt() override;
  void show_path_status(const QString& text) override;

  QString work_directory() const { return explorer_->work_directory(); }

  /// Facts for the enabling rule. The window knows the materials, results and work directory;
  /// `area_facts` adds what the pattern workspace and the editors know (default: no patterns).
  EnablingFacts enabling_facts() const;
  std::function<void(EnablingFacts&)>& area_facts = state.area_facts;
  /// Queried materials and selection: the tables, whether each exists, and their models (made once,
  /// over these tables; whoever refills a table resets its model).
  ColumnTable& materials_table = state.materials_table;
  ColumnTable& selection_table = state.selection_table;
  bool& has_materials_table = state.has_materials_table;
  bool& has_selection_table = state.has_selection_table;
  ColumnTableModel* materials_model() const { return state.materials_model; }
  ColumnTableModel* selection_model() const { return state.selection_model; }
  ColumnSortFilterProxyModel* materials_proxy() const { return state.materials_proxy; }

  // ---- parts, for wiring and tests ----
  QAction* action(const QString& object_name) const { return actions_.value(object_name); }
  QMenu* export_peaks_menu() const { return export_peaks_menu_; }
  QTabWidget* graph_tabs() const { return tab_graphs_; }
  /// Places of the pattern toolbar and the three graphs (stand-ins until those widgets exist).
  QWidget* pattern_toolbar() const { return pattern_toolbar_; }
  QWidget* exp_graph() const { return exp_graph_; }
  QWidget* prf_graph() const { return prf_graph_; }
  QWidget* summary_view() const { return summary_view_; }
  QTabWidget* materials_tabs() const { return tab_materials_; }
  QTabWidget* utility_tabs() const { return tab_utils_; }
  Terminal* terminal() const { return terminal_; }
  WorkdirExplorer* explorer() const { return explorer_; }
  QLabel* path_status() const { return path_status_; }
  QProgressBar* progress_bar() const { return progress_bar_; }
  QPushButton* submit_button() const { return submit_button_; }
  QPushButton* simulate_button() const { return simulate_button_; }
  QScrollArea* protocols_area() const { return protocols_area_; }
  /// Panels of the protocol column: phase search, automatic, manual, and their folding frames.
  SearchParams* search_panel() const { return search_panel_; }
  AutoRietveld* auto_panel() const { return auto_panel_; }
  ManualParams* manual_panel() const { return manual_panel_; }
  QList<CollapsableProtocol*> protocol_frames() const { return protocol_frames_; }
  QLineEdit* filter_field() const { return filter_field_; }
  QTableView* query_table() const { return query_table_; }
  QTableView* selected_table() const { return selected_table_; }
  QTableView* results_table() const { return results_table_; }
  KalvenorProcessScheduler* scheduler() const { return scheduler_; }
  /// Run folders, process reports, failed jobs, current protocol and run number, Kill.
  RunBookkeeping* runs() const { return runs_; }
  ManualRunner* manual_runner() const { return manual_runner_.get(); }
  /// Loading CIF folders, selection, deletion and renaming of structures.
  MaterialsTables* materials() const { return materials_; }
  /// "Search in Remote Database": element marks, query, downloads.
  RemoteSearch* remote_search() const { return remote_search_; }
  /// Control-file generation for the manual (true) or the automatic editor.
  GenerationRunner* generation(bool manual) const;
  /// Imported patterns, their graph, toolbar and tools.
  PatternWorkspace* workspace() const { return workspace_; }
  /// Result tables, profile graphs, results views and the plotter (mainwindow_results.cpp).
  ResultsArea* results_area() const { return results_area_; }
  /// "Simulate Selection", the simulation window and its reruns (mainwindow_results.cpp).
  SimulationArea* simulation_area() const { return simulation_area_; }
  /// Saving and loading the project file (mainwindow_project.cpp).
  ProjectState* project() const { return project_; }
  /// "Run: QX Search" and the phase-search window (mainwindow_search.cpp).
  SearchArea* search_area() const { return search_area_; }

  /// Shows or hides a graph or materials tab by its text, keeping its place.
  void set_tab_shown(QTabWidget* tabs, const QString& text, bool shown);
  bool tab_shown(QTabWidget* tabs, const QString& text) const;

  /// Opens a URL with the desktop; false when no program could be started (tests replace it).
  std::function<bool(const QUrl&)> url_opener;

  /// Writes the project file; throws std::exception on failure. Tests and the project code set it.
  std::function<void(const QString& path)> project_writer;
  /// Whether the window differs from the project last saved or loaded (true when unknown). Set by the
  /// project code; closing and "Load" ask to save only when it says so.
  std::function<bool()> project_changed;

 public slots:
  void save_project();     ///< "Save "
  bool save_project_as();  ///< "Save As"; false when cancelled or failed
  void load_project();     ///< "Load"
  void show_about();
  void open_manual();
  /// Closes the open tool windows (background, peaks, simulation, pop-ups, contour, text view).
  void close_tool_windows();
  /// Tool windows created on demand register here so closing the main window closes them.
  void register_tool_window(QWidget* window);

 signals:
  /// Menu actions whose behaviour lives elsewhere; the owning areas connect to them.
  void import_pattern_requested();
  void project_load_requested(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class SaveOutcome { Saved, Cancelled, Failed };

  void build_form();
  QWidget* build_graph_side();
  QWidget* build_materials_tabs();
  QWidget* build_utility_tabs();
  void build_menus();
  QAction* add_action(QMenu* menu, const QString& text);
  void set_graph_tabs();
  void build_status_bar();
  void apply(const EnablingDecision& decision);
  void set_control(Control control, bool on);
  void build_materials_models();
  void build_materials_area();  // mainwindow_materials.cpp
  void build_runs_area();       // mainwindow_runs.cpp
  void wire_manual();           // mainwindow_manual.cpp
  void build_search_area();     // mainwindow_search.cpp
  void build_auto_area();       // mainwindow_auto.cpp
  void drop_control_files(bool manual, bool all);
  SaveOutcome save_as(QString* error);
  bool confirm_close();
  /// Asks whether to save unsaved work before it is replaced or closed; false when the user keeps it open.
  bool offer_to_save(const QString& title, const QString& text);
  void wire_results();
  void build_project_area();    // mainwindow_project.cpp
  void wire_state();            // mainwindow.cpp
  void load_pending_project();  // mainwindow_project.cpp

  QTabWidget* tab_graphs_ = nullptr;
  QTabWidget* tab_materials_ = nullptr;
  QTabWidget* tab_utils_ = nullptr;
  QWidget* pattern_toolbar_ = nullptr;
  QWidget* exp_graph_ = nullptr;
  QWidget* prf_graph_ = nullptr;
  QWidget* summary_view_ = nullptr;
  QLineEdit* filter_field_ = nullptr;
  QTableView* query_table_ = nullptr;
  QTableView* selected_table_ = nullptr;
  QTableView* results_table_ = nullptr;
  QPushButton* submit_button_ = nullptr;
  QPushButton* simulate_button_ = nullptr;
  QTreeView* explorer_tree_ = nullptr;
  QScrollArea* protocols_area_ = nullptr;
  QVBoxLayout* protocols_layout_ = nullptr;
  SearchParams* search_panel_ = nullptr;
  AutoRietveld* auto_panel_ = nullptr;
  ManualParams* manual_panel_ = nullptr;
  QList<CollapsableProtocol*> protocol_frames_;
  KalvenorProcessScheduler* scheduler_ = nullptr;
  std::unique_ptr<WindowRunHost> run_host_;
  RunBookkeeping* runs_ = nullptr;
  std::unique_ptr<GenerationRunner> generate_auto_;
  std::unique_ptr<GenerationRunner> generate_manual_;
  std::unique_ptr<ManualRunner> manual_runner_;
  std::unique_ptr<AutoRunner> auto_runner_;
  MaterialsTables* materials_ = nullptr;
  RemoteSearch* remote_search_ = nullptr;
  PatternWorkspace* workspace_ = nullptr;
  ResultsArea* results_area_ = nullptr;
  SimulationArea* simulation_area_ = nullptr;
  SearchArea* search_area_ = nullptr;
  ProjectState* project_ = nullptr;
  Terminal* terminal_ = nullptr;
  WorkdirExplorer* explorer_ = nullptr;
  QLabel* path_status_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
  QMenu* export_peaks_menu_ = nullptr;
  QHash<QString, QAction*> actions_;
  QList<QPointer<QWidget>> tool_windows_;
  QPointer<QWidget> user_manual_window_;  ///< the manual's own window, made when no browser starts
};

}  // namespace qxgui
