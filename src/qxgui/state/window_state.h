// The state the main window's areas share, and the parts of the window they reach: owned by the main
// window and handed to every area by reference, so an area depends on this and not on the window.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "qxgui/app/appinfo.h"
#include "qxgui/models/custommodels_columntable.h"

class QAction;
class QLineEdit;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace qxgui {

class AutoRietveld;
class CollapsableProtocol;
class ManualParams;
class MaterialsTables;
class PatternWorkspace;
class ResultsArea;
class RunBookkeeping;
class SearchParams;
class WorkdirExplorer;
struct EnablingFacts;

/// What the areas tell the window: terminal lines, a new pass of the enabling rule, tool windows.
class WindowNotifier : public QObject {
  Q_OBJECT

 signals:
  void report(const QString& text);          ///< a line for the terminal
  void prompt();                             ///< the terminal's prompt
  void actions_changed();                    ///< the enabling rule runs again
  void pattern_actions_cleared();            ///< no patterns: the pattern actions go off
  void tool_window_opened(QWidget* window);  ///< a tool window that closes with the main window
  void import_pattern_requested();           ///< "Import Pattern" of the menu
};

/// Widgets and areas of the window that other areas use; the window sets them as it builds them.
struct WindowParts {
  QMainWindow* window = nullptr;  ///< parent of dialogs and tool windows; its status and menu bars
  const QHash<QString, QAction*>* actions = nullptr;
  QTabWidget* graph_tabs = nullptr;
  QTabWidget* materials_tabs = nullptr;
  QTabWidget* utility_tabs = nullptr;
  QTableView* query_table = nullptr;
  QTableView* selected_table = nullptr;
  QTableView* results_table = nullptr;
  QLineEdit* filter_field = nullptr;
  QPushButton* submit_button = nullptr;
  QPushButton* simulate_button = nullptr;
  QProgressBar* progress_bar = nullptr;
  SearchParams* search_panel = nullptr;
  AutoRietveld* auto_panel = nullptr;
  ManualParams* manual_panel = nullptr;
  QList<CollapsableProtocol*> protocol_frames;
  WorkdirExplorer* explorer = nullptr;
  PatternWorkspace* workspace = nullptr;
  ResultsArea* results_area = nullptr;
  MaterialsTables* materials = nullptr;
  RunBookkeeping* runs = nullptr;

  /// The window's action of that object name, or null.
  QAction* action(const QString& object_name) const {
    return actions ? actions->value(object_name) : nullptr;
  }
};

/// Shared state of the window, as plain members. Entries and their checks live with the pattern
/// workspace, run folders, failed jobs, run number and current protocol with the run bookkeeping.
struct WindowState {
  SuitePaths suite;        ///< engine-suite programs
  QString project_file;    ///< remembered .qxapp path, or empty
  QString work_directory;  ///< the explorer's work directory, or empty
  QString cif_folder;      ///< the loaded CIF folder, or empty
  QString results_path;    ///< the current results file, or empty
  /// Queried materials and selection: the tables, whether each exists, and their models (made once by
  /// the window, over these tables; whoever refills a table resets its model).
  ColumnTable materials_table;
  ColumnTable selection_table;
  bool has_materials_table = false;
  bool has_selection_table = false;
  ColumnTableModel* materials_model = nullptr;
  ColumnTableModel* selection_model = nullptr;
  ColumnSortFilterProxyModel* materials_proxy = nullptr;
  /// Adds what the pattern workspace and the editors know to the enabling facts.
  std::function<void(EnablingFacts&)> area_facts;

  WindowParts parts;
  WindowNotifier notifier;
};

}  // namespace qxgui
