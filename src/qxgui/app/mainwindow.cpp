/*
 * Builds the main window in a fixed order and links its parts. The form comes first, then the
 * models, explorer, scheduler and status bar; wire_state then copies the pointers into the shared
 * `state`, through which the areas built afterwards reach the widgets. Areas talk back through the
 * notifier's signals, which end in slots of the window. The explorer instead calls the window
 * directly through ExplorerHost, whose methods here pass on to the workspace, the materials models
 * and the terminal. Teardown runs by hand where the order of destruction matters.
 */
#include "qxgui/app/mainwindow.h"
#include "qxgui/protocols/auto_runner.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "qxfunctions/resources.h"
#include "qxgui/app/terminal.h"
#include "qxgui/app/window_run_host.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/jobs/backend_preferences.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/manual_runner.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/results/profile_data.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/widgets/collapsable.h"
#include "qxgui/widgets/desktop_open.h"
#include "qxgui/widgets/tab_visibility.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

QString project_argument(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    const QString name = QFileInfo(argument).fileName();
    const int dot = name.lastIndexOf('.');
    // The extension runs from the last dot: "a.qxapp" and "a.qxapp~" match, "a.qxapp.bak" does
    // not. Asking for dot > 0 leaves out a file named just ".qxapp".
    if (dot > 0 && name.mid(dot).contains(".qxapp")) return argument;
  }
  return {};
}

MainWindow::MainWindow(const QStringList& arguments, HostSystem system, QWidget* parent)
    : QMainWindow(parent) {
  url_opener = [](const QUrl& url) { return open_with_desktop(url); };

  // 1. form
  build_form();
  // 2. engine suite (throws on an unsupported system before anything is shown)
  suite = suite_paths(qx::resources_dir(), system);
  // 3.-5. graphs in their tabs
  set_graph_tabs();
  // 6. Ctrl+wheel over the protocol column does not scroll it
  protocols_area_->viewport()->installEventFilter(this);
  // 9. protocol panels, collapsed
  protocol_frames_ = {new CollapsableProtocol("Full-Profile Phase Search Protocol", search_panel_),
                      new CollapsableProtocol("Automatic Refinement Protocol", auto_panel_),
                      new CollapsableProtocol("Manual Refinement", manual_panel_)};
  // The panels were made without a parent in build_utility_tabs; here their frames enter the
  // scrolling column, with the stretch after them taking the spare height so that they stay at the
  // top.
  for (auto* frame : protocol_frames_) protocols_layout_->addWidget(frame);
  protocols_layout_->addStretch(1);
  // 10. + 16. menus, actions, Ctrl+S
  build_menus();
  // 11. materials tabs: only the terminal at start
  for (const char* tab : {"Queried Materials", "Selected Materials", "Results"}) {
    set_tab_shown(tab_materials_, tab, false);
  }
  build_materials_models();
  // 13. explorer
  explorer_ = new WorkdirExplorer(explorer_tree_, *this, this);
  // 14. process pool; "Kill " stops it
  scheduler_ = new KalvenorProcessScheduler(KalvenorProcess::default_error_texts(), 0, this);
  // 17. status bar
  build_status_bar();
  // Must follow the steps above, because it copies pointers by value: a widget made later would
  // stay null in state.parts. The workspace is such a case and is entered by hand below.
  wire_state();
  // The casts hold because build_graph_side creates exactly these types, though the members are
  // declared as QWidget pointers. Change the types there and these casts must change too.
  workspace_ = new PatternWorkspace(state, static_cast<Toolbar*>(pattern_toolbar_),
                                    static_cast<DiffGraph*>(exp_graph_));
  state.parts.workspace = workspace_;
  // Comes after wire_state, which connects work_directory_changed; a change signalled earlier
  // would not reach state.work_directory.
  explorer_->set_filesystem(QDir::currentPath());
  build_materials_area();
  build_runs_area();
  wire_results();
  wire_manual();
  build_search_area();
  build_project_area();
  new BackendPreferences(this, *scheduler_, [this](const QString& text) {
    report(text);
    prompt();
  });

  showMaximized();
  // 18. project named on the command line, loaded once the window is up. It becomes the remembered
  // project file only once it has been read whole, so "Save " never overwrites it with a half state.
  pending_project = project_argument(arguments);
  load_pending_project();
}

MainWindow::~MainWindow() {
  close_tool_windows();
  // The bookkeeping listens to the scheduler and reaches the window through the host: end it first.
  delete runs_;
  // Cleared so that runs() gives null, not a dangling pointer, to code that asks during the rest
  // of the teardown.
  runs_ = nullptr;
  // The materials models read tables that are members of this class: part them from their views
  // before the members go, since the views still ask for headers while they are being destroyed.
  query_table_->setModel(nullptr);
  selected_table_->setModel(nullptr);
  // The window is the parent of these three, but Qt would delete them in the base class
  // destructor, after the tables in `state` are gone. Deleting a child takes it off its parent's
  // list, so nothing is freed twice. The proxy goes before the model it reads.
  delete state.materials_proxy;
  delete state.materials_model;
  delete state.selection_model;
}

void MainWindow::build_form() {
  setObjectName("MainWindow");
  setWindowTitle(kAppName);
  resize(1078, 626);

  // Both splitters start without a parent; addWidget and setCentralWidget adopt them, so the
  // window ends up owning the whole tree.
  auto* left = new QSplitter(Qt::Vertical);
  left->setObjectName("splitterLeft");
  left->addWidget(build_graph_side());
  left->addWidget(build_materials_tabs());
  left->setStretchFactor(0, 3);
  left->setStretchFactor(1, 2);
  // QSplitter scales these sizes to the space it has, so they act as a 60:40 share. The stretch
  // factors 3 and 2 keep about that share when the window is resized.
  left->setSizes({600, 400});

  auto* main = new QSplitter(Qt::Horizontal);
  main->setObjectName("splitterMain");
  main->addWidget(left);
  main->addWidget(build_utility_tabs());
  main->setStretchFactor(0, 3);
  main->setStretchFactor(1, 2);
  main->setSizes({600, 400});
  setCentralWidget(main);
}

QWidget* MainWindow::build_graph_side() {
  auto* side = new QWidget;
  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  // 7. pattern toolbar above the graph tabs
  pattern_toolbar_ = new Toolbar(side);
  layout->addWidget(pattern_toolbar_);

  tab_graphs_ = new QTabWidget(side);
  tab_graphs_->setObjectName("tabGraphs");
  tab_graphs_->setTabsClosable(true);
  exp_graph_ = new DiffGraph;
  exp_graph_->setObjectName("diffGraph");
  prf_graph_ = new DiffGraph;
  prf_graph_->setObjectName("prfGraph");
  summary_view_ = new ResultsView;
  summary_view_->setObjectName("resultsGraph");
  // "Exp. Data" must stay first, since set_graph_tabs takes the close button off index 0. The
  // texts serve as keys for showing and hiding tabs, so a new wording here has to be repeated
  // there.
  tab_graphs_->addTab(exp_graph_, "Exp. Data");
  tab_graphs_->addTab(prf_graph_, "Prf Data");
  tab_graphs_->addTab(summary_view_, "Summary");
  layout->addWidget(tab_graphs_, 1);
  return side;
}

QWidget* MainWindow::build_materials_tabs() {
  tab_materials_ = new QTabWidget;
  tab_materials_->setObjectName("tabMaterials");

  // 12. terminal
  terminal_ = new Terminal;
  tab_materials_->addTab(terminal_, "Terminal");

  auto* queried = new QWidget;
  auto* filter_row = new QHBoxLayout;
  filter_row->addWidget(new QLabel("Filter:"));
  filter_field_ = new QLineEdit;
  filter_field_->setObjectName("lineFilter");
  filter_row->addWidget(filter_field_, 1);
  query_table_ = new QTableView;
  query_table_->setObjectName("tableQuery");
  query_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  query_table_->setAlternatingRowColors(true);
  query_table_->setSortingEnabled(true);
  submit_button_ = new QPushButton("Submit Selection");
  submit_button_->setObjectName("button_submit");
  // Both buttons start disabled because there are no materials to act on yet.
  submit_button_->setEnabled(false);
  simulate_button_ = new QPushButton("Simulate Selection");
  simulate_button_->setObjectName("button_simulate");
  simulate_button_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(submit_button_);
  buttons->addWidget(simulate_button_);
  auto* queried_layout = new QVBoxLayout(queried);
  queried_layout->addLayout(filter_row);
  queried_layout->addWidget(query_table_, 1);
  queried_layout->addLayout(buttons);
  tab_materials_->addTab(queried, "Queried Materials");

  selected_table_ = new QTableView;
  selected_table_->setObjectName("tableSelected");
  selected_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  selected_table_->setAlternatingRowColors(true);
  tab_materials_->addTab(selected_table_, "Selected Materials");

  results_table_ = new QTableView;
  results_table_->setObjectName("tableResults");
  results_table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  results_table_->setAlternatingRowColors(true);
  // Results are for reading: this view opens no cell editor, while the two tables above keep Qt's
  // default edit triggers.
  results_table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tab_materials_->addTab(results_table_, "Results");
  return tab_materials_;
}

QWidget* MainWindow::build_utility_tabs() {
  tab_utils_ = new QTabWidget;
  tab_utils_->setObjectName("tabUtils");
  explorer_tree_ = new QTreeView;
  explorer_tree_->setObjectName("treeFileSystem");
  tab_utils_->addTab(explorer_tree_, "File System");

  protocols_area_ = new QScrollArea;
  protocols_area_->setObjectName("scrollProtocols");
  // Lets the column follow the width of the area and grow as frames are added later; otherwise it
  // would keep the size it had when it was set.
  protocols_area_->setWidgetResizable(true);
  auto* column = new QWidget;
  protocols_layout_ = new QVBoxLayout(column);
  protocols_area_->setWidget(column);
  // 8. protocol panels
  search_panel_ = new SearchParams;
  auto_panel_ = new AutoRietveld;
  manual_panel_ = new ManualParams;
  tab_utils_->addTab(protocols_area_, "Protocols");
  return tab_utils_;
}

void MainWindow::set_graph_tabs() {
  // 4. "Exp. Data" cannot be closed; the other two start hidden.
  tab_graphs_->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
  tab_graphs_->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
  set_tab_shown(tab_graphs_, "Prf Data", false);
  set_tab_shown(tab_graphs_, "Summary", false);
  // QTabWidget merely announces the click and leaves the tab in place, so the slot hides it. It
  // goes by the text, not the index, to tell the tabs apart. "Prf Data" also has its graph
  // cleared, whereas the "Summary" view is left untouched.
  connect(tab_graphs_, &QTabWidget::tabCloseRequested, this, [this](int index) {
    const QString text = tab_graphs_->tabText(index);
    if (text == "Prf Data") {
      set_tab_shown(tab_graphs_, text, false);
      clear_profile_graph(static_cast<DiffGraph*>(prf_graph_));
    } else if (text == "Summary") {
      set_tab_shown(tab_graphs_, text, false);
    }
  });
}

void MainWindow::build_status_bar() {
  path_status_ = new QLabel(this);
  path_status_->setObjectName("labelPathStatus");
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName("progressBar");
  statusBar()->addPermanentWidget(path_status_);
  statusBar()->addPermanentWidget(progress_bar_);
  progress_bar_->hide();
}

void MainWindow::set_tab_shown(QTabWidget* tabs, const QString& text, bool shown) {
  // The qualification is needed: inside the class the plain name finds this member, which would
  // call itself without end.
  qxgui::set_tab_shown(tabs, text, shown);
}

bool MainWindow::tab_shown(QTabWidget* tabs, const QString& text) const {
  return qxgui::tab_shown(tabs, text);
}

// The parts of the window the areas reach, and what the areas tell the window.
void MainWindow::wire_state() {
  WindowParts& p = state.parts;
  p.window = this;
  // This is the address of the hash, so actions added later are seen through it. The frame list
  // further down is a copy and must be complete by now.
  p.actions = &actions_;
  p.graph_tabs = tab_graphs_;
  p.materials_tabs = tab_materials_;
  p.utility_tabs = tab_utils_;
  p.query_table = query_table_;
  p.selected_table = selected_table_;
  p.results_table = results_table_;
  p.filter_field = filter_field_;
  p.submit_button = submit_button_;
  p.simulate_button = simulate_button_;
  p.progress_bar = progress_bar_;
  p.search_panel = search_panel_;
  p.auto_panel = auto_panel_;
  p.manual_panel = manual_panel_;
  p.protocol_frames = protocol_frames_;
  p.explorer = explorer_;
  connect(explorer_, &WorkdirExplorer::work_directory_changed, this,
          [this](const QString& folder) { state.work_directory = folder; });
  connect(&state.notifier, &WindowNotifier::report, this, &MainWindow::report);
  connect(&state.notifier, &WindowNotifier::prompt, this, &MainWindow::prompt);
  connect(&state.notifier, &WindowNotifier::actions_changed, this, &MainWindow::enable_actions_buttons);
  connect(&state.notifier, &WindowNotifier::pattern_actions_cleared, this,
          &MainWindow::disable_pattern_actions);
  connect(&state.notifier, &WindowNotifier::tool_window_opened, this, &MainWindow::register_tool_window);
  // Runs against the direction of the others: the menu's request goes out from the window to the
  // areas, signal to signal.
  connect(this, &MainWindow::import_pattern_requested, &state.notifier,
          &WindowNotifier::import_pattern_requested);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel && watched == protocols_area_->viewport()) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // Returning true swallows the event before the scroll area sees it. The modifiers must equal
    // Ctrl exactly, so Ctrl+Shift+wheel passes through.
    if (wheel->modifiers() == Qt::ControlModifier) return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- ExplorerHost ----

// The pattern workspace holds the entries.
QStringList MainWindow::loaded_pattern_files() const {
  // The explorer is created before the workspace, so a question asked in between gets an empty
  // list.
  return workspace_ ? workspace_->loaded_pattern_files() : QStringList{};
}
QStringList MainWindow::loaded_irf_files() const {
  return workspace_ ? workspace_->loaded_irf_files() : QStringList{};
}

void MainWindow::build_materials_models() {
  state.materials_model = new ColumnTableModel(&materials_table, this);
  state.selection_model = new ColumnTableModel(&selection_table, this);
  // The query view shows the proxy, so sorting and filtering leave the rows of materials_table in
  // place. A row number from that view has to be mapped to the source before it indexes the table.
  state.materials_proxy = new ColumnSortFilterProxyModel(this);
  state.materials_proxy->setSourceModel(state.materials_model);
  query_table_->setModel(state.materials_proxy);
  selected_table_->setModel(state.selection_model);
  connect(filter_field_, &QLineEdit::textChanged, state.materials_proxy,
          &ColumnSortFilterProxyModel::setFilterByColumn);
}

void MainWindow::clear_materials() {
  for (auto* table : {&materials_table, &selection_table}) {
    // Rows and their labels are emptied together to keep them in step; the columns are not
    // touched.
    table->rows.clear();
    table->row_labels.clear();
  }
  // Both tables now count as existing but empty, which is not the same as never loaded. The resets
  // come last, once the data the models read has changed.
  has_materials_table = true;
  has_selection_table = true;
  state.materials_model->reset();
  state.selection_model->reset();
}

void MainWindow::rename_material(const QString& old_id, const QString& new_id) {
  if (materials_table.row_count() > 0) state.materials_model->change_data(old_id, new_id);
  if (selection_table.row_count() > 0) state.selection_model->change_data(old_id, new_id);
}

// The tables are checked separately, since one may hold rows while the other is empty. After a
// removal the model is reset so that its view reads the table afresh.
void MainWindow::remove_material(const QString& id) {
  if (materials_table.row_count() > 0) {
    state.materials_model->remove_row(id);
    state.materials_model->reset();
  }
  if (selection_table.row_count() > 0) {
    state.selection_model->remove_row(id);
    state.selection_model->reset();
  }
}

void MainWindow::report(const QString& text) { terminal_->append(text); }
void MainWindow::prompt() { terminal_->prompt(); }
void MainWindow::show_path_status(const QString& text) {
  // The label is made in build_status_bar, after the explorer, so a status text sent before then
  // is dropped.
  if (path_status_) path_status_->setText(text);
}

}  // namespace qxgui
