// The manual editor's view of a control file: which tables, lines and editors it shows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>

#include "manual_fixture.h"
#include "qxgui/editors/commandedits.h"
#include "screenshots.h"

namespace {

using qxgui_test::ManualEditor;

// Lists the view's tables in the order of view_models. A name that is a pair comes out as index
// and text, so index 0 with "table_phatoms" gives "0:table_phatoms", and any other name is its
// plain text. Order and phase can then be compared as strings.
QStringList table_names(const qxgui::ManualParams& panel) {
  QStringList names;
  for (const auto* model : panel.view_models) {
    const auto& n = model->get_name();
    names << (n.is_pair() ? QString::number(n.index) + ":" + n.text : n.text);
  }
  return names;
}

TEST(ManualView, SinglePatternFileShowsItsBlocksInFileOrder) {
  ManualEditor editor("single_points");
  const QStringList expected = {
      "table_params1", "table_params2", "table_params3", "table_params4", "table_background",
      "table_excluded", "table_params5",
      // phase 1: flags, MORE line, bond valence and ions, atoms, profiles, phase shifts, size and strain
      "0:table_phparams1global_single", "0:table_phparams1more", "0:table_phbvs", "0:table_phbvsions",
      "0:table_phatoms", "0:table_phprof1", "0:table_phprof2", "0:table_phprof3", "0:table_phprof4",
      "0:table_phshifts_single", "0:table_size_0", "0:table_size_1", "0:table_strain_0",
      "0:table_lorentzstrain"};
  const QStringList names = table_names(editor.panel);
  // Only the leading names are compared, because tables of the second phase come after them. The
  // size is asserted first so that a list that is too short fails with its length.
  ASSERT_GE(names.size(), expected.size());
  EXPECT_EQ(names.mid(0, expected.size()), expected);
  // Second phase follows.
  EXPECT_TRUE(names.contains("1:table_phprof1"));

  // Anisotropic first site: parameter, code and the two anisotropy rows; the plain second site adds two.
  auto* atoms = editor.model("table_phatoms", 0);
  // The first site takes rows 0 to 3 and the second rows 4 and 5, which is why the check boxes in
  // column 9 are read at rows 0 and 4.
  EXPECT_EQ(atoms->rowCount(), 6);
  EXPECT_EQ(atoms->data(atoms->index(0, 9), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(atoms->data(atoms->index(4, 9), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  // A code row stands under X..Occ.
  EXPECT_EQ(editor.cell("table_phatoms", 1, 4, 0), "151.0000");
  // An empty string here means a blank cell in an existing table, since cell() answers "<no
  // table>" when the model is missing.
  EXPECT_EQ(editor.cell("table_phatoms", 1, 0, 0), "");
  // Scale in exponent form, other numbers with four decimals.
  EXPECT_EQ(editor.cell("table_phprof1", 0, 0, 0), "1.2340e-03");
  EXPECT_EQ(editor.cell("table_params5", 0, 0), "0.0123");

  auto* irf = editor.panel.findChild<QLineEdit*>("irf");
  ASSERT_NE(irf, nullptr);
  EXPECT_EQ(irf->text(), "instrument.irf");
  for (const char* name : {"limval0", "limval1", "resval0", "rescoeff0", "cations0", "anions0"})
    EXPECT_NE(editor.panel.findChild<QLineEdit*>(name), nullptr) << name;
  // Field numbers start at 0, so finding limval0 and limval1 but not limval2 pins the number of
  // these fields to two.
  EXPECT_EQ(editor.panel.findChild<QLineEdit*>("limval2"), nullptr);

  // A single pattern has one global VARY line without a pattern suffix in its name; with several
  // patterns the names are numbered, as in "varyglobalpatt2". The size is asserted because the
  // next lines index the list.
  ASSERT_EQ(editor.panel.vary_lines.size(), 1);
  EXPECT_EQ(editor.panel.vary_lines[0]->objectName(), "varyglobal");
  EXPECT_EQ(editor.panel.vary_lines[0]->text(), "VARY Scale Bov");
  EXPECT_EQ(editor.panel.fix_lines[0]->placeholderText(), "# Add global FIX COMMANDS here");
  ASSERT_EQ(editor.panel.phase_editors.size(), 2);
  EXPECT_EQ(editor.panel.phase_editors[0]->toPlainText(), "VARY x y z\n");
  EXPECT_EQ(editor.panel.phase_editors[1]->placeholderText(), "# Add COMMANDS here");
}

TEST(ManualView, MultiPatternFileShowsPerPatternTablesAndTimeOfFlightLines) {
  ManualEditor editor("multi_tof");
  const QStringList names = table_names(editor.panel);
  for (const char* name : {"table_npatt",
                           "table_wpatt",
                           "table_params1_global",
                           "table_params1_pattern",
                           "table_params2_global",
                           "table_params2_pattern",
                           "table_params3_patt0",
                           "table_params3_patt2",
                           "table_params4_global",
                           "table_params4_patt2",
                           "table_background_patt0",
                           "table_excluded_patt0",
                           "table_chebyshev_patt1",
                           "table_fourier_patt2",
                           "table_params5_patt2",
                           "0:table_phparams1global_multi",
                           "0:table_phcontributions",
                           "0:table_phparams1_1_patt1",
                           "0:table_phprof5_patt2",
                           "0:table_phabscor_multi"}) {
    // Only presence is checked here, not order. The suffix _pattN counts patterns from 0, and a
    // leading "0:" is the phase index.
    EXPECT_TRUE(names.contains(name)) << name;
  }
  // No profile line 5 for the constant-wavelength patterns.
  EXPECT_FALSE(names.contains("0:table_phprof5_patt0"));
  // This table has one row for each of the three patterns, while the params3 block is split into a
  // table per pattern.
  EXPECT_EQ(editor.model("table_params1_pattern")->rowCount(), 3);
  EXPECT_EQ(editor.model("table_params3_patt2")->headerData(0, Qt::Horizontal).toString(), "Bkpos");
  // The same column has another heading depending on the pattern's kind: column 8 reads MORE for
  // the constant-wavelength pattern 0 and 2ThetaBank for the time-of-flight pattern 2.
  EXPECT_EQ(editor.model("table_params5_patt0")->headerData(8, Qt::Horizontal).toString(), "MORE");
  EXPECT_EQ(editor.model("table_params5_patt2")->headerData(8, Qt::Horizontal).toString(), "2ThetaBank");
  // Resolution lines only for patterns with Res set (1 and 3).
  EXPECT_NE(editor.panel.findChild<QLineEdit*>("irfpatt0"), nullptr);
  // Object names count from 0, so patterns 1 and 3 in the comment above are irfpatt0 and irfpatt2,
  // and the missing one is irfpatt1.
  EXPECT_EQ(editor.panel.findChild<QLineEdit*>("irfpatt1"), nullptr);
  EXPECT_NE(editor.panel.findChild<QLineEdit*>("irfpatt2"), nullptr);
  ASSERT_NE(editor.panel.findChild<QLineEdit*>("namepatt1"), nullptr);
  EXPECT_EQ(editor.panel.findChild<QLineEdit*>("namepatt1")->text(), "neutron_d2b.dat");
  ASSERT_EQ(editor.panel.vary_lines.size(), 3);
  EXPECT_EQ(editor.panel.vary_lines[2]->objectName(), "varyglobalpatt2");
  // The text shown to the user counts patterns from 1, so the line with index 2 speaks of Pattern
  // 3.
  EXPECT_EQ(editor.panel.vary_lines[2]->placeholderText(), "# Add global VARY COMMANDS for Pattern 3 here");
}

TEST(ManualView, TablesShowEveryCellWithoutScrolling) {
  ManualEditor editor("single_points");
  editor.panel.resize(560, 760);
  // Layouts give the views their final sizes once the panel is shown and its events have run;
  // measured earlier, the widths would not be those of the view.
  editor.panel.show();
  QApplication::processEvents();
  for (auto* view : editor.panel.findChildren<QTableView*>()) {
    // A hidden view is not sized by its layout, so its width says nothing and it is skipped.
    if (!view->isVisibleTo(&editor.panel)) continue;
    SCOPED_TRACE(view->objectName().toStdString());
    // The expected width is the frame on both sides plus all columns: a frame of 1 and three
    // columns of 50 give 152. Equality means that no column is cut off and that no space is left
    // over, so a vertical header taking up width would also fail here.
    int width = 2 * view->frameWidth();
    for (int c = 0; c < view->model()->columnCount(); ++c) width += view->columnWidth(c);
    EXPECT_EQ(view->width(), width);
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  }
  qxgui_test::save_shot(editor.panel, "manual_editor_single");
}

TEST(ManualView, FoldedSectionsStayFoldedAcrossRebuilds) {
  ManualEditor editor("single_points");
  // The button is looked up by its text on each call, because a rebuild may replace it and a
  // pointer kept from before would then dangle.
  auto phase_button = [&]() -> QToolButton* {
    for (auto* button : editor.panel.findChildren<QToolButton*>("section_button"))
      if (button->text() == "Phase 1: Fe2O3") return button;
    return nullptr;
  };
  ASSERT_NE(phase_button(), nullptr);
  phase_button()->setChecked(false);
  editor.edit("table_params1", 0, 4, "2");  // any edit rebuilds the view
  // Widgets released with deleteLater remain children of the panel until their deferred delete
  // event is delivered, which processEvents may leave queued. Sending those events here keeps old
  // buttons out of the lookup and the count below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(phase_button(), nullptr);
  EXPECT_FALSE(phase_button()->isChecked());
  // The exact count also shows that the rebuild left no second set of section buttons behind.
  EXPECT_EQ(editor.panel.findChildren<QToolButton*>("section_button").size(), 7);
}

TEST(ManualView, EntryWithoutFileShowsNothingAndKeepsRunButtonsOff) {
  // A QWidget needs a QApplication to exist first. ManualEditor gets this from its AppFirst base,
  // but this test makes the panel directly.
  qxgui_test::app();
  qxgui::ManualParams panel;
  panel.pattern_combo->addItems({"a", "b"});
  panel.pattern_pcrs.emplace("a", qxgui_test::read_fixture("single_points"));
  // Index 1 is "b", the entry without a file, so the view must stay empty although "a" has one.
  panel.pattern_combo->setCurrentIndex(1);
  panel.change_pcr_view();
  EXPECT_TRUE(panel.view_models.isEmpty());
  // The run buttons depend on all entries and not just on the one shown: with a file for "a" only
  // they stay off, and once "b" has one too they come on.
  panel.enable_run_button();
  EXPECT_FALSE(panel.run_qx->isEnabled());
  // The greyed buttons say why: the entry without a control file is named.
  EXPECT_TRUE(panel.run_qx->toolTip().contains("none yet for: b.")) << panel.run_qx->toolTip().toStdString();
  EXPECT_EQ(panel.run_qx_new->toolTip(), panel.run_qx->toolTip());
  panel.pattern_pcrs.emplace("b", qxgui_test::read_fixture("single_cheb"));
  panel.enable_run_button();
  EXPECT_TRUE(panel.run_qx->isEnabled());
  EXPECT_TRUE(panel.run_qx_new->isEnabled());
  EXPECT_FALSE(panel.run_qx->toolTip().contains("none yet"));
}

TEST(ManualView, AFileOfTheSameShapeRefillsTheWidgetsInPlace) {
  ManualEditor editor("single_points");
  editor.panel.resize(560, 760);
  editor.panel.show();
  QApplication::processEvents();
  // QPointer turns null when its widget is destroyed, so the test can later tell a kept table from
  // a deleted one without touching freed memory.
  const QPointer<QTableView> table = editor.panel.findChild<QTableView*>("table_params4");
  ASSERT_FALSE(table.isNull());
  // This pointer is only compared with later ones and never dereferenced, so it may outlive its
  // model.
  qxgui::ListTableModel* model = editor.model("table_params4");
  QScrollBar* bar = editor.panel.scroll_area->verticalScrollBar();
  // The range must exceed 200, or setValue would clamp and the position check below would fail for
  // the wrong reason.
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(200);

  // The refined file of a run: another object with other values, the same blocks.
  qx::PcrIO refined = editor.pcr();
  refined.custom_pcr.get<qx::TokenList>("params4")[0] = "25";
  refined.replace_global_vary("VARY Cells", std::nullopt);
  // The key exists already, so emplace would keep the old file; insert_or_assign replaces it.
  editor.panel.pattern_pcrs.insert_or_assign("entry", std::move(refined));
  editor.panel.change_pcr_view();
  QApplication::processEvents();
  // The same view, the same model and an unchanged scroll position together show that the widgets
  // were refilled rather than rebuilt.
  EXPECT_EQ(editor.panel.findChild<QTableView*>("table_params4"), table.data());
  EXPECT_EQ(editor.model("table_params4"), model);
  EXPECT_EQ(editor.cell("table_params4", 0, 0), "25");
  ASSERT_EQ(editor.panel.vary_lines.size(), 1);
  EXPECT_EQ(editor.panel.vary_lines[0]->text(), "VARY Cells");
  EXPECT_EQ(bar->value(), 200);
  // Edits reach the new file.
  editor.edit("table_params4", 0, 0, "30");
  EXPECT_EQ(editor.pcr().custom_pcr.get<qx::TokenList>("params4")[0], "30");

  // Another shape builds new widgets.
  const int regions = editor.cell("table_params1", 0, 4).toInt();
  editor.edit("table_params1", 0, 4, QString::number(regions + 1));   // one more excluded region
  // Right after the rebuild the old table may be destroyed already or be hidden and waiting for
  // deletion; both count as gone.
  EXPECT_TRUE(table.isNull() || !table->isVisibleTo(&editor.panel));  // the old view goes
  EXPECT_NE(editor.model("table_params4"), model);
  EXPECT_NE(editor.model("table_excluded"), nullptr);
  // The value typed before the rebuild is still there, because the edit was written to the control
  // file from which the new widgets are filled.
  EXPECT_EQ(editor.cell("table_params4", 0, 0), "30");
}

}  // namespace
