// Edit handling of the manual editor: count cells, check boxes, text lines, refused values.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QValidator>

#include "manual_fixture.h"
#include "qxgui/editors/commandedits.h"
#include "qxgui/widgets/dialogs.h"

namespace {

using qxgui_test::ManualEditor;

// Null when the key is absent or holds something other than a table. The pointer leads into the
// control file, and an edit can replace or remove the block, so fetch it again after each edit.
const qx::PcrTable* stored(qx::PcrIO& pcr, const char* key) {
  return pcr.custom_pcr.get_if<qx::PcrTable>(key);
}
// Reads the count stored in the control file rather than the cell, so a test can tell whether a
// refused edit left the file alone. The default pattern index means the global flag.
int flag(qx::PcrIO& pcr, const char* tag, qx::PattIndex patt = {}) {
  return static_cast<int>(pcr.get_flags_global(tag, patt).as_int());
}

TEST(ManualEdits, BackgroundPointCountResizesAndConverts) {
  qxgui::ScopedScriptedDialogs dialogs;
  ManualEditor editor("single_points");  // four anchor points, Thmin 10, Step 0.02, Thmax 80
  // Column 3 is the Nba count. Growing from 4 to 6 keeps the existing rows and appends zero rows,
  // so row 3 still holds 150 and row 5 starts with 0; shrinking to 3 cuts from the end.
  editor.edit("table_params1", 0, 3, "6");
  ASSERT_EQ(stored(editor.pcr(), "background")->rows, 6u);
  EXPECT_EQ(stored(editor.pcr(), "background")->at(5, 0), 0.0);
  EXPECT_EQ(stored(editor.pcr(), "background")->at(3, 1), 150.0);
  EXPECT_EQ(editor.model("table_background")->rowCount(), 6);
  editor.edit("table_params1", 0, 3, "3");
  EXPECT_EQ(stored(editor.pcr(), "background")->rows, 3u);
  EXPECT_EQ(stored(editor.pcr(), "background")->at(2, 1), 160.25);

  // A refused value must leave both the flag and the displayed cell at the last accepted count, 3.
  editor.edit("table_params1", 0, 3, "1");
  EXPECT_EQ(dialogs->message_texts(), QStringList{"Value of Nba parameter not implemented"});
  EXPECT_EQ(flag(editor.pcr(), "nba"), 3);
  EXPECT_EQ(editor.cell("table_params1", 0, 3), "3");

  // A negative count changes the kind of background: the stored table takes another shape, and the
  // editor swaps the points table for the polynomial one.
  editor.edit("table_params1", 0, 3, "-5");
  const auto* cheb = stored(editor.pcr(), "background");
  ASSERT_NE(cheb, nullptr);
  EXPECT_EQ(cheb->rows, 8u);
  EXPECT_EQ(cheb->cols, 6u);
  EXPECT_NE(editor.model("table_chebyshev"), nullptr);
  EXPECT_EQ(editor.model("table_background"), nullptr);

  editor.edit("table_params1", 0, 3, "10");  // back to points sampled from the polynomial
  EXPECT_EQ(stored(editor.pcr(), "background")->cols, 3u);
  // Compares the flag with the rows actually stored, not with the 10 typed: the two must agree
  // whatever number of points the sampling yields.
  EXPECT_EQ(flag(editor.pcr(), "nba"), static_cast<int>(stored(editor.pcr(), "background")->rows));

  editor.edit("table_params1", 0, 3, "-2");
  const auto* fourier = stored(editor.pcr(), "background");
  EXPECT_EQ(fourier->rows, 1u);
  EXPECT_EQ(fourier->at(0, 0), 700.0);  // (80 - 10) / (0.02 * 5)
  EXPECT_EQ(fourier->at(0, 1), 1.0);
  EXPECT_FALSE(editor.pcr().background.at(std::nullopt).empty());  // the curve that was in force

  dialogs->clear();
  // This mode is final, so even a normally valid point count is refused and the flag stays at -2.
  editor.edit("table_params1", 0, 3, "5");
  EXPECT_EQ(dialogs->message_texts(),
            QStringList{"PCR is set with fourier filtered background, can't transform to any other mode"});
  EXPECT_EQ(flag(editor.pcr(), "nba"), -2);
}

TEST(ManualEdits, CountCellsRefuseNegativeHugeAndFractionalValues) {
  struct Case {
    const char* table;
    int column;
    const char* text;
    const char* tag;
    // The count the fixture starts with, which must still be in the file after the refusal.
    int kept;
    const char* message;
  };
  // Covers three kinds of refusal: below zero, above the limit of 999, and not whole. A value of
  // 2.5 is rejected rather than rounded.
  const Case cases[] = {
      {"table_params1", 4, "-1", "nex", 1, "Can't have negative Nex value"},
      {"table_params1", 13, "-3", "nre", 2, "Can't have negative Nre value"},
      {"table_params2", 8, "-1", "nli", 1, "Can't have negative NLI value"},
      {"table_params1", 3, "100000", "nba", 4, "The value of Nba is too large (at most 999)"},
      {"table_params1", 4, "2.5", "nex", 1, "The value of Nex must be a whole number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    qxgui::ScopedScriptedDialogs dialogs;
    // A new editor for each row keeps one case from affecting the start values of the next.
    ManualEditor editor("single_points");
    editor.edit(c.table, 0, c.column, c.text);
    EXPECT_EQ(dialogs->message_texts(), QStringList{c.message});
    EXPECT_EQ(flag(editor.pcr(), c.tag), c.kept);
  }
}

TEST(ManualEdits, ExcludedLimitRestraintAndSiteCountsResizeTheirBlocks) {
  qxgui::ScopedScriptedDialogs dialogs;
  ManualEditor editor("single_points");
  // A count of zero removes the stored block and its table altogether, and raising it afterwards
  // has to create both again.
  editor.edit("table_params1", 0, 4, "0");
  EXPECT_EQ(stored(editor.pcr(), "exclude"), nullptr);
  EXPECT_EQ(editor.model("table_excluded"), nullptr);
  editor.edit("table_params1", 0, 4, "2");
  ASSERT_NE(editor.model("table_excluded"), nullptr);
  EXPECT_EQ(editor.model("table_excluded")->rowCount(), 2);

  // The fixture has two limits, so raising the count to 3 appends one at index 2 filled with
  // default values.
  editor.edit("table_params1", 0, 13, "3");
  EXPECT_EQ(editor.pcr().count_limits(), 3);
  EXPECT_EQ(editor.pcr().get_limits(2), (qx::TokenList{"299", "0.0000", "1.0000", "0.0000", "0"}));
  editor.edit("table_params1", 0, 13, "1");
  EXPECT_EQ(editor.pcr().count_limits(), 1);

  // From one restraint to three: indexes 1 and 2 are new, and the index becomes part of the
  // default name, hence "Restraint2". The rebuilt panel must also have a coefficient line for it.
  editor.edit("table_params2", 0, 8, "3");
  ASSERT_EQ(editor.pcr().count_restraint(), 3);
  EXPECT_EQ(editor.pcr().get_restraint(2).values.front(), "Restraint2");
  EXPECT_EQ(editor.pcr().get_restraint(1).coeff, (qx::TokenList{"1.0000", "299", "1.0000", "298"}));
  EXPECT_NE(editor.panel.findChild<QLineEdit*>("rescoeff2"), nullptr);

  // The last argument is the phase index. Going from two sites to four adds X1 and X2 after the
  // existing atoms, and going down to one keeps only the first, Fe1.
  editor.edit("table_phparams1global_single", 0, 0, "4", 0);
  EXPECT_EQ(editor.pcr().read_site_labels("Fe2O3"), (std::vector<std::string>{"Fe1", "O1", "X1", "X2"}));
  editor.edit("table_phparams1global_single", 0, 0, "1", 0);
  EXPECT_EQ(editor.pcr().read_site_labels("Fe2O3"), (std::vector<std::string>{"Fe1"}));
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
}

TEST(ManualEdits, ChecksSwitchOptionalBlocks) {
  ManualEditor editor("single_points");
  // Ticking adds the extra table and unticking takes it away again, so the pair checks both
  // directions.
  editor.check("table_params5", 0, 8, true);
  EXPECT_NE(editor.model("table_params5more"), nullptr);
  editor.check("table_params5", 0, 8, false);
  EXPECT_EQ(editor.model("table_params5more"), nullptr);

  editor.check("table_phatoms", 0, 9, false, 0);  // Fe1 anisotropic -> isotropic
  EXPECT_EQ(editor.model("table_phatoms", 0)->rowCount(), 4);
  editor.check("table_phparams1more", 0, 12, false, 0);  // phase shifts off
  EXPECT_EQ(editor.model("table_phshifts_single", 0), nullptr);
  editor.check("table_phprof1", 0, 6, false, 0);  // strain model off
  EXPECT_EQ(editor.model("table_strain_0", 0), nullptr);
  EXPECT_EQ(editor.model("table_lorentzstrain", 0), nullptr);
  // Has to come last, since it removes the table in which the phase shift box was unticked above.
  editor.check("table_phparams1global_single", 0, 14, false, 0);  // phase MORE line off
  EXPECT_EQ(editor.model("table_phparams1more", 0), nullptr);
  EXPECT_EQ(editor.model("table_phbvs", 0), nullptr);
}

TEST(ManualEdits, TextLinesWriteWithoutRebuilding) {
  ManualEditor editor("single_points");
  auto* limit = editor.panel.findChild<QLineEdit*>("limval1");
  ASSERT_NE(limit, nullptr);
  limit->setFocus();
  limit->setText("5 0.1 0.9 0.0 0");
  // Qt sends textEdited only for input by the user, not for setText(), so the test emits it itself
  // to reach the editor's handler.
  emit limit->textEdited(limit->text());
  EXPECT_EQ(editor.pcr().get_limits(1), (qx::TokenList{"5", "0.1", "0.9", "0.0", "0"}));
  // A rebuild would create a new line edit and take the focus from someone still typing, so the
  // pointer has to stay the same.
  EXPECT_EQ(editor.panel.findChild<QLineEdit*>("limval1"), limit);  // same widget: no rebuild

  auto* irf = editor.panel.findChild<QLineEdit*>("irf");
  irf->setText("other.irf");
  emit irf->textEdited(irf->text());
  EXPECT_EQ(editor.pcr().get_irf(), "other.irf");
}

TEST(ManualEdits, NumericCellsRefuseTextAndKeepTheirValue) {
  ManualEditor editor("single_points");
  editor.panel.show();
  auto* view = editor.panel.findChild<QTableView*>("table_params4");
  ASSERT_NE(view, nullptr);
  const QModelIndex thmin = view->model()->index(0, 6);
  // Asks the delegate for the cell's input widget directly, without opening it in the view, so the
  // test owns the widget and has to delete it.
  QWidget* editor_widget =
      view->itemDelegate()->createEditor(view->viewport(), QStyleOptionViewItem(), thmin);
  auto* line = qobject_cast<QLineEdit*>(editor_widget);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(line->validator(), nullptr);
  // validate() takes both arguments by non-const reference, so they must be variables and not
  // literals.
  QString text = "abc";
  int pos = 0;
  EXPECT_EQ(line->validator()->validate(text, pos), QValidator::Invalid);
  text = "12.5";
  EXPECT_EQ(line->validator()->validate(text, pos), QValidator::Acceptable);
  delete editor_widget;
  // Text cells (atom labels) take any text.
  auto* atoms = editor.panel.findChild<QTableView*>("table_phatoms_0");
  QWidget* label_editor = atoms->itemDelegate()->createEditor(atoms->viewport(), QStyleOptionViewItem(),
                                                              atoms->model()->index(0, 0));
  EXPECT_EQ(qobject_cast<QLineEdit*>(label_editor)->validator(), nullptr);
  delete label_editor;
  // Nothing was committed to the model, so the cell still shows its first value.
  EXPECT_EQ(editor.cell("table_params4", 0, 6), "10.0000");
}

TEST(ManualEdits, TypedCommandsAreWrittenBackBeforeEditsAndRuns) {
  ManualEditor editor("single_points");
  // Surrounding blank lines are trimmed when the commands are stored, while line breaks between
  // commands stay. The display then adds one line break at the end.
  editor.panel.phase_editors[0]->setPlainText("\nVARY xyz\nFIX occ\n\n");
  // An emptied line removes its key from the control file instead of storing an empty string.
  editor.panel.vary_lines[0]->setText("");
  editor.panel.fix_lines[0]->setText("FIX zero");
  editor.edit("table_params4", 0, 0, "20");  // any edit writes the commands back first
  EXPECT_EQ(editor.pcr().custom_pcr.find("varyglobal"), nullptr);
  EXPECT_EQ(editor.pcr().custom_pcr.get<std::string>("fixglobal"), "FIX zero");
  EXPECT_EQ(std::get<std::string>(*editor.pcr().get_phase("Fe2O3").find("commands")), "VARY xyz\nFIX occ");
  // and they are shown again after the rebuild
  EXPECT_EQ(editor.panel.phase_editors[0]->toPlainText(), "VARY xyz\nFIX occ\n");

  editor.panel.phase_editors[1]->setPlainText("SAME_Biso");
  // A disabled button ignores click(), so it is enabled first. The click must write the typed
  // commands back with no table edit before it.
  editor.panel.run_qx->setEnabled(true);
  editor.panel.run_qx->click();
  EXPECT_EQ(std::get<std::string>(*editor.pcr().get_phase(editor.pcr().read_ids()[1]).find("commands")),
            "SAME_Biso");
}

TEST(ManualEdits, MultiPatternGlobalLinesUseThePatternKeys) {
  ManualEditor editor("multi_tof");
  editor.panel.vary_lines[2]->setText("VARY zero");
  editor.panel.set_command_to_pcr();
  EXPECT_EQ(editor.pcr().custom_pcr.get<std::string>("varyglobalpatt2"), "VARY zero");
  // The Nre cell of the global flag table touches limits only.
  const auto excluded = editor.pcr().get_excluded(0);
  editor.edit("table_params1_global", 0, 3, "2");
  EXPECT_EQ(editor.pcr().count_limits(), 2);
  EXPECT_EQ(editor.pcr().get_excluded(0), excluded);
}

}  // namespace
