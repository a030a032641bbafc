// Forms of the three protocol panels: controls, texts, validators and start states.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "qt_app.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "screenshots.h"

namespace {

using qxgui::AutoRietveld;
using qxgui::ManualParams;
using qxgui::SearchParams;

// Finds a child by object name. A missing one is reported with its name but does not end the test,
// and null is returned, so callers assert on the result before using it.
template <typename W>
W* child(QWidget& parent, const char* name) {
  W* w = parent.findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

/// What typing `keys` into an emptied field leaves in it.
QString typed(QLineEdit* field, const QString& keys) {
  // Key clicks pass through the field's validator one at a time, while setText would bypass it. A
  // refused key is dropped and the next one is still tried, so the result is what a user would be
  // left with.
  field->clear();
  QTest::keyClicks(field, keys);
  return field->text();
}

/// The label standing left of a field in a grid or row (same parent, with the field's tool tip).
QLabel* label_for(QWidget& panel, QLineEdit* field, const QString& text) {
  // The text alone is ambiguous, since "f_R0:" stands beside both scan_r0 and quan_r0, so the tool
  // tip has to match as well. The result is null when no label fits.
  for (QLabel* label : panel.findChildren<QLabel*>()) {
    if (label->text() == text && label->toolTip() == field->toolTip()) return label;
  }
  return nullptr;
}

TEST(SearchParamsForm, FieldsStartWithTheirDefaultsAndLabelsShareTips) {
  qxgui_test::app();
  SearchParams panel;
  struct Row {
    const char* name;
    const char* label;
    const char* text;
  };
  const Row rows[] = {
      {"scan_r0", "f_R0:", "2.0"},       {"scan_r1", "f_R1:", "2.0"},
      {"scan_r2", "f_R2:", "2.0"},       {"scan_s1", "f_S1:", "3.0"},
      {"fom_a", "FoM_a:", "0.0"},        {"fom_b", "FoM_b:", "0.0"},
      {"fom_c", "FoM_c:", "0.0"},        {"fom_d", "FoM_d:", "0.0"},
      {"scan_ncy", "NCY:", "3"},         {"scan_ste", "Ste:", "1"},
      {"scan_rat", "R_at:", "0.5"},      {"scan_ran", "R_an:", "0.5"},
      {"scan_rpr", "R_pr:", "0.5"},      {"scan_rgl", "R_gl:", "0.5"},
      {"quan_r0", "f_R0:", "2.0"},       {"quan_r1", "f_R1:", "3.0"},
      {"quan_r2", "f_R2:", "5.0"},       {"quan_s0", "f_S0:", "3.0"},
      {"quan_ncy", "NCY:", "40"},        {"quan_ste", "Ste:", "1"},
      {"quan_rat", "R_at:", "0.25"},     {"quan_ran", "R_an:", "0.25"},
      {"quan_rpr", "R_pr:", "0.25"},     {"quan_rgl", "R_gl:", "0.25"},
      {"cheb_order", "Order", "5"},      {"window_fourier", "Window", "2000"},
      {"cycles_fourier", "Cycles", "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* field = child<QLineEdit>(panel, row.name);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), row.text);
    // The tip must not be empty, because two empty tips would satisfy the comparison in label_for
    // without tying the label to this field.
    EXPECT_FALSE(field->toolTip().isEmpty());
    EXPECT_NE(label_for(panel, field, row.label), nullptr);
  }
  EXPECT_EQ(panel.scan_s1->toolTip(),
            "Weight fraction threshold, if lower than given value phases are eliminated from the scan");
  EXPECT_EQ(panel.degelder->text(), "90.0");
  EXPECT_TRUE(panel.degelder->toolTip().endsWith("between 0 and 100"));
  EXPECT_EQ(panel.button_run_qx->text(), "Run: QX Search");
  EXPECT_FALSE(panel.button_run_qx->isEnabled());
  EXPECT_EQ(panel.background_combo->currentText(), "Linear Interpolation");
}

TEST(SearchParamsForm, FieldsRefuseValuesOutsideTheirRange) {
  qxgui_test::app();
  SearchParams panel;
  struct Case {
    QLineEdit* field;
    const char* keys;
    const char* kept;
  };
  // Each row gives the keys typed and the text that remains. In scan_ncy "0" is refused outright,
  // and "101" stops at "10" because the third digit would leave the range. In cheb_order "23" fits
  // while "24" keeps only "2". In degelder "100." is accepted as unfinished input but the 5 after
  // it is not, and a fifth decimal is dropped.
  const Case cases[] = {
      {panel.scan_ncy, "0", ""},
      {panel.scan_ncy, "101", "10"},
      {panel.quan_ncy, "100", "100"},
      {panel.quan_ste, "1", "1"},
      {panel.degelder, "100.5", "100."},
      {panel.degelder, "95.12345", "95.1234"},
      {panel.degelder, "0.0001", "0.0001"},
      {panel.cheb_order, "24", "2"},
      {panel.cheb_order, "23", "23"},
      {panel.scan_r0, "2.5x", "2.5"},
      {panel.window_fourier, "-3", "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // typed() clears the field first, so several rows can use the same field without affecting
    // each other.
    EXPECT_EQ(typed(c.field, c.keys), c.kept);
  }
}

TEST(SearchParamsForm, BackgroundChoiceShowsOnlyItsFields) {
  qxgui_test::app();
  SearchParams panel;
  // Collects the visible background widgets in the fixed order of the list. Fields appear under
  // their object name and labels, which have none, under their text. The panel is never shown
  // before these checks, so isVisible would be false for all of them; isVisibleTo asks whether
  // they would appear along with the panel.
  auto shown = [&] {
    QStringList names;
    for (QWidget* w :
         std::initializer_list<QWidget*>{panel.cheb_order, panel.label_order, panel.window_fourier,
                                         panel.label_window, panel.cycles_fourier, panel.label_cycles}) {
      if (w->isVisibleTo(&panel))
        names << (w->objectName().isEmpty() ? qobject_cast<QLabel*>(w)->text() : w->objectName());
    }
    return names;
  };
  EXPECT_TRUE(shown().isEmpty());
  // Changing the index updates the fields directly through the combo's signal, so no events have
  // to be processed before the check.
  panel.background_combo->setCurrentIndex(1);
  EXPECT_EQ(shown(), (QStringList{"cheb_order", "Order"}));
  panel.background_combo->setCurrentIndex(2);
  EXPECT_EQ(shown(), (QStringList{"window_fourier", "Window", "cycles_fourier", "Cycles"}));
  // Going back to the first choice checks that fields shown earlier are hidden again, not just
  // that they start hidden.
  panel.background_combo->setCurrentIndex(0);
  EXPECT_TRUE(shown().isEmpty());
  qxgui_test::save_shot(panel, "search_params");
}

TEST(AutoRietveldForm, StartStatesTextsAndDefaults) {
  qxgui_test::app();
  AutoRietveld panel;
  EXPECT_EQ(panel.windowTitle(), "Automatic Rietveld Refinement");
  for (const char* name :
       {"button_minusminus", "button_minus", "pattern_combo", "button_plus", "button_plusplus", "load_pcr",
        "button_duplicate", "button_select_step", "button_run_qx"}) {
    // The names cover buttons as well as a combo box, so the lookup uses their common base
    // QWidget, which is enough to ask for the enabled state.
    auto* w = child<QWidget>(panel, name);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isEnabled()) << name;
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{panel.cheb_order, panel.label_order, panel.window_fourier,
                                       panel.label_window, panel.cycles_fourier, panel.label_cycles}) {
    EXPECT_FALSE(w->isVisibleTo(&panel));
  }
  panel.background_combo->setCurrentIndex(2);
  EXPECT_TRUE(panel.window_fourier->isVisibleTo(&panel));
  EXPECT_TRUE(panel.label_cycles->isVisibleTo(&panel));
  EXPECT_FALSE(panel.cheb_order->isVisibleTo(&panel));
  // Puts the background choice back to its start state, so the remaining checks and the screenshot
  // have no background fields showing.
  panel.background_combo->setCurrentIndex(0);

  EXPECT_EQ(panel.button_run_qx->text(), "Run QX: Workflow");
  // The greyed run button says what is missing, first the patterns, then their control files.
  panel.enable_run_button();
  EXPECT_TRUE(panel.button_run_qx->toolTip().startsWith("No patterns yet"));
  // The entries have no control files yet, so the reason in the tip moves on from missing patterns
  // to missing files and names both entries in chooser order.
  panel.pattern_combo->addItems({"scan_00", "scan_07"});
  panel.enable_run_button();
  EXPECT_TRUE(panel.button_run_qx->toolTip().contains("none yet for: scan_00, scan_07."))
      << panel.button_run_qx->toolTip().toStdString();
  EXPECT_EQ(panel.button_duplicate->text(), "Duplicate Sites");
  EXPECT_EQ(panel.line_ncy->text(), "20");
  EXPECT_EQ(panel.line_ste->text(), "1");
  for (QLineEdit* f : {panel.rat, panel.ran, panel.rpr, panel.rgl}) EXPECT_EQ(f->text(), "0.5");
  EXPECT_EQ(panel.rpr->toolTip(), "Relaxation factor of profile parameters");
  // As in the search form, the last digit would make 101 and is refused.
  EXPECT_EQ(typed(panel.line_ncy, "101"), "10");
  EXPECT_EQ(panel.sequential_check->text(), "Sequential Mode");
  EXPECT_FALSE(panel.sequential_check->isChecked());
  EXPECT_EQ(panel.tree_patterns->minimumHeight(), 300);
  EXPECT_EQ(panel.tree_patterns->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(panel.tree_parameters->model()->headerData(0, Qt::Horizontal).toString(),
            "Refinement Parameters");
  EXPECT_EQ(panel.tree_workflow->model()->columnCount(), 8);
  EXPECT_FALSE(panel.button_select_step->icon().isNull());
  EXPECT_EQ(panel.button_minus->toolTip(), "Eliminate current entry");

  // Flattens the three menu levels into one list, with two more spaces per level and " [x]" after
  // a checkable action, so that a single comparison covers texts, order and nesting.
  QStringList menu;
  for (QAction* a : panel.backg_menu->actions()) {
    menu << a->text();
    // The walk relies on every action of the first two levels having a submenu; a plain action
    // there would give a null menu.
    for (QAction* b : a->menu()->actions()) {
      menu << "  " + b->text();
      // The mark says that the action can be checked, not that it is checked at the start.
      for (QAction* c : b->menu()->actions()) menu << "    " + c->text() + (c->isCheckable() ? " [x]" : "");
    }
  }
  EXPECT_EQ(menu, (QStringList{"Background Options", "  Load on Selection", "    From Patterns Window",
                               "    From Background File (.bgr)", "  Load on Sequential",
                               "    Pattern Window [x]"}));
  panel.resize(1100, 700);
  qxgui_test::save_shot(panel, "auto_rietveld");
}

TEST(ManualParamsForm, StartStatesAndViewArea) {
  qxgui_test::app();
  ManualParams panel;
  EXPECT_EQ(panel.windowTitle(), "Manual Rietveld Refinement");
  // Nothing has been loaded and the chooser is empty, so every control of the bar starts disabled,
  // including the one for loading.
  for (const char* name : {"button_minusminus", "button_minus", "pattern_combo", "button_plus",
                           "button_plusplus", "load_pcr", "run_qx", "run_qx_new"}) {
    auto* w = child<QWidget>(panel, name);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isEnabled()) << name;
  }
  EXPECT_EQ(panel.load_pcr->text(), "Load .pcr(s)");
  EXPECT_EQ(panel.run_qx->text(), "Run QX");
  EXPECT_EQ(panel.run_qx_new->text(), "Run QX (New)");
  EXPECT_EQ(panel.button_plusplus->toolTip(), "Add selection phases to ALL entries");
  EXPECT_GE(panel.button_plus->minimumWidth(), 28);
  EXPECT_EQ(panel.scroll_area->minimumHeight(), 720);
  EXPECT_TRUE(panel.scroll_area->widgetResizable());
  EXPECT_EQ(panel.widget_layout->objectName(), "widget_layout");
  // The view area is empty because this test neither adds an entry nor calls change_pcr_view.
  EXPECT_EQ(panel.widget_layout->count(), 0);
  qxgui_test::save_shot(panel, "manual_params");
}

}  // namespace
