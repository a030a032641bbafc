/*
 * Builds real main windows and drives them through actions, tabs, buttons and replaceable hooks,
 * then reads back what the widgets show. The fixture makes a fresh temporary folder the current
 * directory first, because the window takes its work directory from there. Message boxes and path
 * questions are answered by a ScopedScriptedDialogs declared ahead of the window that raises them.
 * Hooks such as project_changed, project_writer, url_opener and area_facts stand in for project
 * state, disk and browser. Tests that change facts or tables call enable_actions_buttons() before
 * looking at the widgets, since that call carries the change to them.
 */
#include "qxgui/app/mainwindow.h"
#include "qxgui/protocols/run_bookkeeping.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <QWheelEvent>

#include <stdexcept>

#include "qt_app.h"
#include "qxgui/app/mainwindow_startup.h"
#include "qxgui/app/terminal.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/widgets/collapsable.h"
#include "qxgui/widgets/dialogs.h"

namespace {

using qxgui::MainWindow;

class MainWindowTest : public ::testing::Test {
 protected:
  // Qt needs the application object before the first widget, so it comes first. A failed ASSERT
  // here makes the test framework skip the test body. The current directory belongs to the whole
  // process, so it is set again for each test before a window reads it.
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(dir_.isValid());
    QDir::setCurrent(dir_.path());
  }
  QTemporaryDir dir_;
};

// Turns a menu into one string per entry, so that order, text and start state are compared in a
// single check. A disabled checkable entry gives "Edit Peaks disabled checkable", in that order of
// suffixes; a separator gives "-". The menu must not be null.
QStringList menu_lines(QMenu* menu) {
  QStringList lines;
  for (auto* a : menu->actions()) {
    if (a->isSeparator()) {
      lines << "-";
    } else if (a->menu()) {
      // A submenu is shown in brackets and its own entries are not listed, which is why Export
      // Peaks gets a separate check through export_peaks_menu().
      lines << "[" + a->text() + "]" + (a->isEnabled() ? "" : " disabled");
    } else {
      QString line = a->text();
      if (!a->isEnabled()) line += " disabled";
      if (a->isCheckable()) line += " checkable";
      lines << line;
    }
  }
  return lines;
}

TEST_F(MainWindowTest, MenusHoldTheirActionsInOrderWithStartStates) {
  MainWindow w;
  QStringList titles;
  for (auto* a : w.menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"File", "Pattern", "Materials", "View", "Help"}));

  // The lookup goes by object name, not by the title on the menu bar.
  auto menu = [&](const char* name) { return w.menuBar()->findChild<QMenu*>(name); };
  EXPECT_EQ(menu_lines(menu("menuFile")),
            (QStringList{"Select Project Folder", "-", "Save ", "Save As", "-", "Load", "-",
                         "Clear Work Directory", "-", "Preferences"}));
  EXPECT_EQ(menu_lines(menu("menuPattern")),
            (QStringList{"Import Pattern", "-", "Automatic Background disabled", "Peak Detection disabled",
                         "-", "Edit Background disabled checkable", "Edit Peaks disabled checkable", "-",
                         "Export Background disabled", "[Export Peaks] disabled"}));
  EXPECT_EQ(menu_lines(w.export_peaks_menu()), (QStringList{"Free Format"}));
  EXPECT_EQ(menu_lines(menu("menuMaterials")),
            (QStringList{"Search in Remote Database", "Search in Local Database"}));
  EXPECT_EQ(menu_lines(menu("menuView")),
            (QStringList{"Current (.prf) disabled", "Select (.prf)", "-", "Current (Sketra) disabled",
                         "Select (Sketra)", "-", "Current Results (.sum/.mic) disabled",
                         "Select Results (.sum/.mic)"}));
  EXPECT_EQ(menu_lines(menu("menuHelp")), (QStringList{"Online Manual", "About"}));

  // Fatal on null, because the next line dereferences the action.
  ASSERT_NE(w.action("actionSave"), nullptr);
  EXPECT_EQ(w.action("actionSave")->shortcut(), QKeySequence("Ctrl+S"));
  for (const char* name :
       {"actionImport_Pattern", "actionCurrent_prf", "actionCurrent_Sketra", "actionCurrent_Results_sum_mic",
        "actionSelect_Results_sum_mic", "actionSelect_Project_Folder", "actionFree_Format"}) {
    EXPECT_NE(w.action(name), nullptr) << name;
  }
}

TEST_F(MainWindowTest, StartsWithOnlyTheFirstTabsShownAndSuitePathsLocated) {
  // Naming the system fixes the suite paths to the Linux layout whatever machine runs the test.
  MainWindow w({}, qxgui::HostSystem::Linux);
  EXPECT_EQ(w.windowTitle(), "KalvenorAPP");
  EXPECT_EQ(w.graph_tabs()->objectName(), "tabGraphs");
  EXPECT_EQ(w.materials_tabs()->objectName(), "tabMaterials");
  EXPECT_EQ(w.utility_tabs()->objectName(), "tabUtils");
  EXPECT_TRUE(w.tab_shown(w.graph_tabs(), "Exp. Data"));
  // A hidden tab keeps its index, so pages 1 and 2 can be read here although both are reported as
  // not shown below. ClosingTheProfileTabHidesIt depends on the same positions.
  EXPECT_EQ(w.graph_tabs()->widget(0), w.exp_graph());
  EXPECT_EQ(w.graph_tabs()->widget(1), w.prf_graph());
  EXPECT_EQ(w.graph_tabs()->widget(2), w.summary_view());
  EXPECT_EQ(w.pattern_toolbar()->parentWidget(), w.graph_tabs()->parentWidget());
  EXPECT_FALSE(w.tab_shown(w.graph_tabs(), "Prf Data"));
  EXPECT_FALSE(w.tab_shown(w.graph_tabs(), "Summary"));
  EXPECT_TRUE(w.tab_shown(w.materials_tabs(), "Terminal"));
  for (const char* tab : {"Queried Materials", "Selected Materials", "Results"}) {
    EXPECT_FALSE(w.tab_shown(w.materials_tabs(), tab)) << tab;
  }
  EXPECT_FALSE(w.submit_button()->isEnabled());
  EXPECT_FALSE(w.simulate_button()->isEnabled());
  // The window itself is never shown, so isVisible() would be false for every child. isHidden()
  // tells whether the bar was hidden on its own account.
  EXPECT_TRUE(w.progress_bar()->isHidden());
  EXPECT_EQ(w.runs()->run_number, 0);
  // Just the end of each path is compared, since the part before it depends on where the resources
  // are installed.
  EXPECT_TRUE(w.suite.engine.endsWith("resources/qxsuite/linux/qx2k"));
  EXPECT_TRUE(w.suite.converter.endsWith("qxsuite/linux/Morvik"));
  EXPECT_TRUE(w.suite.plotter.endsWith("qxsuite/linux/sketra-2006"));
  // the work directory is the process's current directory
  EXPECT_EQ(w.work_directory(), QDir(dir_.path()).canonicalPath());
  EXPECT_TRUE(w.terminal()->text().contains("Work directory is in " + w.work_directory() + "\n"));
}

TEST_F(MainWindowTest, UnsupportedSystemStopsConstruction) {
  // The text of the exception matters as well as its type, hence the try block. FAIL() is reached
  // only when the constructor returns normally.
  try {
    MainWindow w({}, qxgui::HostSystem::Other);
    FAIL() << "constructed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Not implemented in MAC");
  }
  // The root is passed in, so the Windows layout can be checked on any machine: "/r" gives
  // "/r/qxsuite/windows/Morvik.exe".
  const auto windows = qxgui::suite_paths("/r", qxgui::HostSystem::Windows);
  EXPECT_EQ(windows.plotter, "/r/qxsuite/windows/Sketra-2006.exe");
  EXPECT_EQ(windows.converter, "/r/qxsuite/windows/Morvik.exe");
}

TEST_F(MainWindowTest, EditingModesExcludeEachOther) {
  MainWindow w;
  auto* background = w.action("actionEdit_Background");
  auto* peaks = w.action("actionEdit_Peaks");
  // Both actions start disabled, and a disabled action ignores trigger().
  background->setEnabled(true);
  peaks->setEnabled(true);
  peaks->trigger();
  EXPECT_TRUE(peaks->isChecked());
  background->trigger();
  EXPECT_TRUE(background->isChecked());
  EXPECT_FALSE(peaks->isChecked());
  // The second switch checks the exclusion in the other direction, from background back to peaks.
  peaks->trigger();
  EXPECT_FALSE(background->isChecked());
}

TEST_F(MainWindowTest, ClosingAsksToSaveAndFollowsTheAnswer) {
  struct Run {
    const char* name;
    // Answers in the order the boxes appear. An empty list leaves the question unanswered, which
    // must keep the window open just as Cancel does.
    std::vector<QMessageBox::StandardButton> buttons;
    QString remembered;  // the project's file, empty for a project never saved
    QString save_path;   // answer of the save dialog; empty: cancelled
    bool writer_fails;
    bool closes;
    QString written;  // where the save went, empty for none
  };
  const QString old = "/old/remembered.qxapp";
  // In "yes, failure, close anyway" the first Yes starts the save to the remembered file, the
  // writer throws, and the second Yes answers the follow-up box and lets the window close. In the
  // new-project row the dialog's "/tmp/x" must reach the writer as "/tmp/x.qxapp".
  const std::vector<Run> runs = {
      {"no", {QMessageBox::No}, old, {}, false, true, {}},
      {"cancel", {QMessageBox::Cancel}, old, {}, false, false, {}},
      {"dismissed", {}, old, {}, false, false, {}},
      {"yes saves to the project's own file", {QMessageBox::Yes}, old, {}, false, true, old},
      {"yes on a new project asks where", {QMessageBox::Yes}, {}, "/tmp/x", false, true, "/tmp/x.qxapp"},
      {"yes but save dialog cancelled keeps the window", {QMessageBox::Yes}, {}, {}, false, false, {}},
      {"yes, failure, close anyway", {QMessageBox::Yes, QMessageBox::Yes}, old, {}, true, true, old},
      {"yes, failure, stay", {QMessageBox::Yes, QMessageBox::No}, old, {}, true, false, old},
  };
  for (const auto& run : runs) {
    // Puts the row's name into every failure message, as all rows share the same checks.
    SCOPED_TRACE(run.name);
    qxgui::ScopedScriptedDialogs script;
    MainWindow w;
    w.project_file = run.remembered;
    w.project_changed = [] { return true; };
    QStringList writes;
    w.project_writer = [&](const QString& path) {
      // The path is recorded before the throw, so a failed save still counts as an attempt and the
      // failure rows can expect it in writes.
      writes << path;
      if (run.writer_fails) throw std::runtime_error("disk full");
    };
    // close() asks its questions before it returns, so the answers have to be queued beforehand.
    for (auto b : run.buttons) script->answer(b);
    // The save dialog is expected only for a project without a file. An empty path plays the
    // cancelled dialog, which must leave the window open and nothing written.
    if (run.remembered.isEmpty()) script->answer_path(run.save_path);
    EXPECT_EQ(w.close(), run.closes);
    EXPECT_EQ(writes, run.written.isEmpty() ? QStringList{} : QStringList{run.written});
    ASSERT_FALSE(script->shown().empty());
    EXPECT_EQ(script->shown()[0].title, "Close");
    EXPECT_EQ(script->shown()[0].text, "Do you want to save the current configuration?");
    if (run.writer_fails) {
      // With a failing writer the question about the failure is the latest box, after the one that
      // asked whether to save.
      EXPECT_EQ(script->message_texts().back(), "Failed at saving configuration. Close anyways?");
    }
  }
  // Nothing changed since the last save: no question at all.
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  w.project_changed = [] { return false; };
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(script->shown().empty());
}

TEST_F(MainWindowTest, AboutShowsTheVersionAndTheManualOpensLocally) {
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  w.action("actionAbout")->trigger();
  EXPECT_EQ(script->message_texts(), (QStringList{"Version 1.3.3"}));

  QUrl opened;
  // Catches the address instead of starting a browser; returning true reports that it was opened.
  w.url_opener = [&](const QUrl& url) {
    opened = url;
    return true;
  };
  w.action("actionOnline_Manual")->trigger();
  ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
  EXPECT_TRUE(QFileInfo::exists(opened.toLocalFile()));
}

TEST_F(MainWindowTest, CommandLineRecordsTheFirstProjectFile) {
  EXPECT_EQ(qxgui::project_argument({"-x", "a.txt", "one.qxapp", "two.qxapp"}), "one.qxapp");
  // The suffix has to end the argument. Here it belongs to a folder in the middle of the path, so
  // there is no project file.
  EXPECT_EQ(qxgui::project_argument({"dir.qxapp/data.xy"}), "");
  EXPECT_EQ(qxgui::project_argument({}), "");
  qxgui::ScopedScriptedDialogs script;
  // The constructor already tries to read the project, so the script must exist before the window
  // to catch its message.
  MainWindow w({"p/first.qxapp", "second.qxapp"});
  // Only the first is read; it does not exist, so it is refused and not remembered.
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_TRUE(script->message_texts().front().contains("first.qxapp does not exist"));
  EXPECT_TRUE(w.project_file.isEmpty());
}

TEST_F(MainWindowTest, EnablingRuleReachesActionsTabsButtonsAndStatus) {
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  w.enable_actions_buttons();  // no patterns: nothing changes
  EXPECT_FALSE(w.action("actionAutomatic_Background")->isEnabled());

  // The hook fills in the facts from outside the window each time the rule asks for them. Setting
  // it changes no widget until enable_actions_buttons() runs.
  w.area_facts = [](qxgui::EnablingFacts& f) {
    f.patterns_loaded = true;
    f.any_pattern_checked = true;
    f.shown_anchor_count = 5;
    f.shown_has_peaks = true;
    f.manual_holds_pcr = true;
  };
  // The folder lies inside the work directory, and the status text below gives only its last part,
  // MANUAL_2.
  w.set_results_path(w.work_directory() + "/MANUAL_2");
  w.enable_actions_buttons();
  for (const char* name : {"actionAutomatic_Background", "actionPeak_Detection", "actionEdit_Background",
                           "actionExport_Background", "actionEdit_Peaks", "actionCurrent_prf",
                           "actionCurrent_Sketra", "actionCurrent_Results_sum_mic"}) {
    EXPECT_TRUE(w.action(name)->isEnabled()) << name;
  }
  EXPECT_TRUE(w.export_peaks_menu()->isEnabled());
  EXPECT_FALSE(w.tab_shown(w.materials_tabs(), "Selected Materials"));
  // The manual and automatic panels both have a child named button_minus, so the search starts at
  // the panel and not at the window.
  auto button = [](QWidget* panel, const char* name) { return panel->findChild<QAbstractButton*>(name); };
  // manual_holds_pcr concerns the manual panel alone: it can remove but not add, while the
  // automatic panel's minus button stays disabled.
  EXPECT_TRUE(button(w.manual_panel(), "button_minus")->isEnabled());
  EXPECT_FALSE(button(w.manual_panel(), "button_plus")->isEnabled());
  EXPECT_FALSE(button(w.auto_panel(), "button_minus")->isEnabled());
  EXPECT_EQ(w.path_status()->text(),
            "Current Workdir: " + w.work_directory() + " | Current Results Path: MANUAL_2");
}

TEST_F(MainWindowTest, ClosingTheProfileTabHidesIt) {
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  // Both tabs start hidden, so they are shown first; otherwise the checks after the close requests
  // would prove nothing.
  w.set_tab_shown(w.graph_tabs(), "Prf Data", true);
  w.set_tab_shown(w.graph_tabs(), "Summary", true);
  // The signal is emitted directly in place of a click on the tab's close button. Index 2 still
  // means Summary after the first request because tab 1 is hidden and not removed, so later tabs
  // do not move down.
  emit w.graph_tabs()->tabCloseRequested(1);
  emit w.graph_tabs()->tabCloseRequested(2);
  emit w.graph_tabs()->tabCloseRequested(0);  // "Exp. Data" stays
  EXPECT_FALSE(w.tab_shown(w.graph_tabs(), "Prf Data"));
  EXPECT_FALSE(w.tab_shown(w.graph_tabs(), "Summary"));
  EXPECT_TRUE(w.tab_shown(w.graph_tabs(), "Exp. Data"));
  EXPECT_EQ(qxgui::plot_pen_colour(5), QColor(255, 105, 180));
}

TEST_F(MainWindowTest, StartupNeedsTheStyleSheetAndASupportedSystem) {
  auto& app = qxgui_test::app();
  // Style sheet and icon belong to the one application object that all tests share, so the old
  // sheet is kept for the end.
  const QString saved = app.styleSheet();
  // An empty result means success; otherwise the result is the message for the user.
  EXPECT_EQ(qxgui::apply_style_and_icon(app, KALVENOR_BIN_DIR, qxgui::HostSystem::Linux), "");
  EXPECT_TRUE(app.styleSheet().contains("QMainWindow"));
  EXPECT_FALSE(app.windowIcon().isNull());
  {
    // Combo boxes open a plain list under the box: the menu-like popup drew its current item as an
    // empty white box over the combo.
    QComboBox combo;
    combo.addItems({"Manual", "CuKa1/CuKa2"});
    // The combo box is never shown, so the style sheet has to be applied to it explicitly before
    // its style is asked.
    combo.ensurePolished();
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    EXPECT_EQ(combo.style()->styleHint(QStyle::SH_ComboBox_Popup, &option, &combo), 0);
  }
  EXPECT_EQ(qxgui::apply_style_and_icon(app, KALVENOR_BIN_DIR, qxgui::HostSystem::Other),
            "KalvenorAPP is not implemented in your operating system");
  // The temporary folder holds no style sheet, so the result must be a message that mentions it.
  EXPECT_TRUE(
      qxgui::apply_style_and_icon(app, dir_.path(), qxgui::HostSystem::Linux).contains("style sheet"));
  // The checks above are all non-fatal, so this restore is reached even when one of them fails.
  app.setStyleSheet(saved);
  app.setWindowIcon(QIcon());
}

TEST_F(MainWindowTest, ControlWheelDoesNotScrollTheProtocolColumn) {
  MainWindow w;
  auto* area = w.protocols_area();
  // The column's page is made current and its content far taller than any likely viewport, to give
  // the scroll bar a range.
  w.utility_tabs()->setCurrentWidget(area);
  area->widget()->setMinimumHeight(5000);
  // The new size reaches the scroll area through posted events, so the range is right only after
  // they are delivered.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  auto* bar = area->verticalScrollBar();
  // Without a range the bar would stay at 0 for every wheel event and the Control check would pass
  // for no reason.
  ASSERT_GT(bar->maximum(), 0);
  auto wheel = [&](Qt::KeyboardModifiers modifiers) {
    const QPointF pos(50, 50);
    QWheelEvent event(pos, area->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area->viewport(), &event);
  };
  // Control comes first, while the bar is at 0. The same event without the key then has to move
  // it, which shows that the event does reach the area.
  wheel(Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
  wheel(Qt::NoModifier);
  EXPECT_GT(bar->value(), 0);
}

TEST_F(MainWindowTest, ProtocolPanelsAreStackedFoldedAndKillEmptiesTheQueue) {
  MainWindow w;
  QStringList titles;
  for (auto* frame : w.protocol_frames()) {
    titles << frame->toggle_button->text();
    EXPECT_FALSE(frame->toggle_button->isChecked());
  }
  EXPECT_EQ(titles, (QStringList{"Full-Profile Phase Search Protocol", "Automatic Refinement Protocol",
                                 "Manual Refinement"}));
  EXPECT_EQ(w.protocol_frames()[0]->content(), w.search_panel());
  EXPECT_EQ(w.protocol_frames()[2]->content(), w.manual_panel());

  // The command only has to wait in the queue, so its program need not exist.
  w.scheduler()->append_command_queue("/nonexistent/program", {}, "tag", dir_.path());
  // The button starts disabled, and click() does nothing on a disabled button.
  w.terminal()->kill_button()->setEnabled(true);
  w.terminal()->kill_button()->click();
  EXPECT_TRUE(w.scheduler()->command_queue().empty());
}

TEST_F(MainWindowTest, MaterialsTablesDriveTheirTabsAndFollowExplorerChanges) {
  MainWindow w;
  w.area_facts = [](qxgui::EnablingFacts& f) {
    f.patterns_loaded = true;
    f.any_pattern_checked = true;
  };
  w.set_cif_folder(dir_.path());
  // Columns without rows are enough to show the tab but not to enable submission.
  w.has_materials_table = true;
  w.materials_table.columns = {"identifier", "formula"};
  w.materials_table.dtypes = {"text", "text"};
  w.enable_actions_buttons();
  EXPECT_TRUE(w.tab_shown(w.materials_tabs(), "Queried Materials"));
  EXPECT_FALSE(w.submit_button()->isEnabled());

  w.materials_table.rows = {{"a", "Si"}, {"b", "NaCl"}};
  w.materials_table.row_labels = {"0", "1"};
  // The tables are plain members changed behind the models' backs, so each model is reset to make
  // its views take up the new rows.
  w.materials_model()->reset();
  w.has_selection_table = true;
  w.selection_table = w.materials_table;
  w.selection_model()->reset();
  w.enable_actions_buttons();
  EXPECT_TRUE(w.submit_button()->isEnabled());
  EXPECT_FALSE(w.simulate_button()->isEnabled());  // no background yet
  EXPECT_TRUE(w.tab_shown(w.materials_tabs(), "Selected Materials"));

  // Renaming goes by the identifier in the first column and must reach both tables, as the
  // selection holds rows of its own.
  w.rename_material("a", "c");
  EXPECT_EQ(w.materials_table.rows[0][0].toString(), "c");
  EXPECT_EQ(w.selection_table.rows[0][0].toString(), "c");
  w.remove_material("b");
  EXPECT_EQ(w.materials_model()->rowCount(), 1);
  EXPECT_EQ(w.selection_model()->rowCount(), 1);

  // NaCl belonged to row "b", which has just been removed, so the filter finds nothing in the
  // remaining row.
  w.filter_field()->setText("NaCl");
  EXPECT_EQ(w.materials_proxy()->rowCount(), 0);

  w.set_cif_folder({});
  w.clear_materials();
  w.enable_actions_buttons();
  EXPECT_FALSE(w.tab_shown(w.materials_tabs(), "Queried Materials"));
  // Clearing empties the selection but leaves its tab in place, unlike the tab of queried
  // materials.
  EXPECT_TRUE(w.tab_shown(w.materials_tabs(), "Selected Materials"));
  EXPECT_EQ(w.selection_model()->rowCount(), 0);
}

TEST_F(MainWindowTest, ClosingClosesTheToolWindows) {
  qxgui::ScopedScriptedDialogs script;
  MainWindow w;
  QWidget tool;
  tool.show();
  w.register_tool_window(&tool);
  QFile file(dir_.filePath("notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("text");
  file.close();
  auto* tree = w.explorer()->tree();
  // show_file() takes no argument and works on the explorer's selection, so the file is selected
  // through its model index first.
  tree->selectionModel()->select(w.explorer()->model()->index(file.fileName()), QItemSelectionModel::Select);
  w.explorer()->show_file();
  ASSERT_TRUE(w.explorer()->text_view() && w.explorer()->text_view()->isVisible());

  // Answers the save question with No, so the window closes without writing a project.
  script->answer(QMessageBox::No);
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(tool.isVisible());
  // The view is closed but still exists, so it can be asked for its visibility.
  EXPECT_FALSE(w.explorer()->text_view()->isVisible());
}

}  // namespace
