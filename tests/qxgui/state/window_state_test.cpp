// An area runs on a WindowState and its own widgets, with no main window: it reads and writes the
// state, and tells the window what happened through the state's notifier.
#include <gtest/gtest.h>

#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "qt_app.h"
#include "qxgui/app/enabling.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/tab_visibility.h"

namespace {

// Cleaned once here because the test compares cif_folder with this exact string, so both sides
// must spell the path without the "/../.." part.
const QString kExampleCifs = QDir::cleanPath(QStringLiteral(KALVENOR_FIXTURES "/../../examples/cifs"));

// Member order matters: the two models take addresses of tables inside state, so state is declared
// before them. Members die in reverse order, so the models go before the views, which is why the
// destructor first detaches them. The widgets need a QApplication, so a test calls app() before
// building a bench.
struct StateBench {
  QMainWindow window;
  QTabWidget tabs;
  QTableView query;
  QTableView selected;
  QPushButton submit;
  qxgui::WindowState state;
  qxgui::ColumnTableModel materials{&state.materials_table};
  qxgui::ColumnTableModel selection{&state.selection_table};
  QStringList lines;
  int enabling_passes = 0;

  StateBench() {
    for (const char* tab : {"Terminal", "Queried Materials", "Selected Materials"})
      tabs.addTab(new QWidget, tab);
    // Hidden at the start, so that finding the tab shown later proves that the load revealed it.
    qxgui::set_tab_shown(&tabs, "Queried Materials", false);
    query.setModel(&materials);
    selected.setModel(&selection);
    state.materials_model = &materials;
    state.selection_model = &selection;
    state.parts.window = &window;
    state.parts.materials_tabs = &tabs;
    state.parts.query_table = &query;
    state.parts.selected_table = &selected;
    state.parts.submit_button = &submit;
    QObject::connect(&state.notifier, &qxgui::WindowNotifier::report,
                     [this](const QString& t) { lines << t; });
    QObject::connect(&state.notifier, &qxgui::WindowNotifier::actions_changed, [this] { ++enabling_passes; });
  }
  ~StateBench() {
    query.setModel(nullptr);
    selected.setModel(nullptr);
  }
};

TEST(WindowStateArea, MaterialsLoadIntoTheStateAndAskForAnEnablingPassOnlyWithPatterns) {
  qxgui_test::app();
  // With no answers queued, the qxgui dialog helpers return a dismissal at once, so none can block
  // the test waiting for a user.
  qxgui::ScopedScriptedDialogs dialogs;
  StateBench bench;
  bool patterns = false;
  // Captured by reference: setting the local to true further down changes the reported fact
  // without installing a new callback.
  bench.state.area_facts = [&patterns](qxgui::EnablingFacts& f) { f.patterns_loaded = patterns; };
  {
    qxgui::MaterialsTables area(bench.state);
    area.load_folder(kExampleCifs);
    EXPECT_EQ(bench.state.cif_folder, kExampleCifs);
    EXPECT_TRUE(bench.state.has_materials_table);
    // Fatal on an empty table, since the message check below would otherwise accept "Loaded 0
    // files".
    ASSERT_GT(bench.state.materials_table.row_count(), 0);
    EXPECT_TRUE(qxgui::tab_shown(&bench.tabs, "Queried Materials"));
    EXPECT_TRUE(bench.lines.contains("Loaded " + QString::number(bench.state.materials_table.row_count()) +
                                     " files\n"));
    EXPECT_EQ(bench.enabling_passes, 0);

    patterns = true;
    area.load_folder(kExampleCifs);
    EXPECT_EQ(bench.enabling_passes, 1);

    // A folder that cannot be read leaves the state on the previous one.
    const QString missing = kExampleCifs + "/no-such-folder";
    area.load_folder(missing);
    EXPECT_EQ(bench.state.cif_folder, kExampleCifs);
    EXPECT_TRUE(
        bench.lines.contains("ERROR loading materials from " + missing + ", returning to previous folder\n"));
  }
}

}  // namespace
