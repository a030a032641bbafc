// The automatic editor's relations and site duplication, driven like a user: dialogs answered through
// the form seam, relations deleted from the parameter tree's context menu.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "qt_app.h"
#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/workflow_dialogs.h"
#include "qxgui/editors/workflow_sites.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/forms.h"

namespace {

const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES);

/// Types `texts` into the dialog's fields in creation order and presses OK.
std::function<void(QDialog&)> fill_and_ok(const QStringList& texts, int presses = 1) {
  // The texts are captured by copy because the function runs later, when the dialog opens, and the
  // caller's list is often a temporary that is gone by then.
  return [texts, presses](QDialog& dialog) {
    // Texts are matched to fields by position. The loop stops at the shorter of the two lists, so
    // surplus texts are ignored and surplus fields keep what they hold.
    const auto fields = dialog.findChildren<QLineEdit*>();
    for (int k = 0; k < texts.size() && k < fields.size(); ++k) fields[k]->setText(texts[k]);
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    for (int k = 0; k < presses; ++k) ok->click();
  };
}

class WorkflowPanelTest : public ::testing::Test {
 protected:
  // Loads one real control file and lists it in the chooser under its own name.
  // update_parameters_phases comes last because the parameter tree it fills, which path()
  // searches, is made from the stored files.
  void SetUp() override {
    qx::PcrIO pcr((kFixtures + "/engine").toStdString(), "si_sim");
    ASSERT_TRUE(pcr.read_custom_pcr());
    panel.pattern_pcrs["si_sim"] = pcr;
    panel.pattern_combo->addItem("si_sim");
    panel.set_radiation({"cw"});
    panel.update_parameters_phases();
  }
  qxgui::ItemPath path(const QStringList& texts) {
    // The path is a list of row numbers from the root. An unknown path records a failure but
    // returns an empty path, so the test carries on.
    const auto found = panel.parameter_tree.find(texts);
    EXPECT_TRUE(found) << texts.join(" > ").toStdString();
    return found.value_or(qxgui::ItemPath{});
  }
  void tick(const QStringList& texts) { panel.set_parameter_state(path(texts), Qt::Checked); }
  void select(const std::vector<QStringList>& items) {
    auto* selection = panel.tree_parameters->selectionModel();
    // The old selection is cleared once, and each item is then added to the new one, so several
    // items end up selected together. Rows extends each of them over all columns.
    selection->clearSelection();
    for (const QStringList& texts : items) {
      QModelIndex index;
      // Descends one level per row number: the path 0, 2 takes the first top row and then its
      // third child. An empty path leaves the index invalid.
      for (int row : path(texts)) index = panel.tree_parameters->model()->index(row, 0, index);
      selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }

  QApplication& application = qxgui_test::app();  // before any widget member
  qxgui::AutoRietveld panel;
  // As members these stay in place for the whole test body. Messages add up across dialogs, so a
  // test calls clear() before it compares the next ones.
  qxgui::ScopedScriptedDialogs dialogs;
  qxgui::ScopedScriptedForms forms;
};

TEST_F(WorkflowPanelTest, RelationDialogsCheckTheirFieldsBeforeClosing) {
  const std::vector<qxgui::ParamPath> two{{"Pattern 0", "Scale Factors", "Silicon"}, {"Pattern 0", "Zero"}};
  // Constraint: OK with an empty coefficient keeps the dialog open and names the parameter.
  forms.answer([](QDialog& dialog) {
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    ok->click();
    // The first OK must not have accepted the dialog. The same answer then fills both fields and
    // presses OK again, so one dialog covers the refusal and the success.
    EXPECT_FALSE(dialog.result() == QDialog::Accepted);
    fill_and_ok({"1", "-0.5"})(dialog);
  });
  const auto constraint = qxgui::run_constraint_dialog(&panel, two);
  ASSERT_TRUE(constraint);
  // Coefficients are kept as text, paired with their parameters in the order given, so index 1 is
  // Zero with "-0.5".
  EXPECT_EQ((*constraint)[1].second, "-0.5");
  EXPECT_EQ(dialogs->message_texts(),
            QStringList{"Input a coefficient for parameter 'Pattern 0 > Scale Factors > Silicon'"});
  EXPECT_EQ(forms.titles(), QStringList{"Constraint Parameters"});

  // The four texts go to the value, the sigma and one coefficient per parameter, in that order;
  // each case leaves one of them empty and expects the message for exactly that field.
  const struct {
    const char* name;
    QStringList typed;
    QString message;
  } restraints[] = {
      {"no value",
       {"", "0.1", "1", "1"},
       "Input a value for the result of the linear combination of restraints."},
      {"no sigma",
       {"0", "", "1", "1"},
       "Input a sigma for the tolerance of the linear combination of restraints."},
      {"no coefficient", {"0", "0.1", "1", ""}, "Input a coefficient for parameter 'Pattern 0 > Zero'"},
  };
  for (const auto& c : restraints) {
    dialogs->clear();
    forms.answer(fill_and_ok(c.typed));
    // The answer presses OK only once, so a refused input ends without a result.
    EXPECT_FALSE(qxgui::run_restraint_dialog(&panel, two)) << c.name;
    EXPECT_EQ(dialogs->message_texts(), QStringList{c.message}) << c.name;
  }
  dialogs->clear();
  // With all four fields filled, "0.1" lands in sigma and "2" in the coefficient of the second
  // parameter.
  forms.answer(fill_and_ok({"0", "0.1", "1", "2"}));
  const auto restraint = qxgui::run_restraint_dialog(&panel, two);
  ASSERT_TRUE(restraint);
  EXPECT_EQ(restraint->sigma, "0.1");
  EXPECT_EQ(restraint->coefficients[1].second, "2");

  // Limits: an empty Boundary answers with the coefficient message of that parameter.
  dialogs->clear();
  forms.answer(fill_and_ok({"-1", "1", "", "1"}));
  EXPECT_FALSE(qxgui::run_limits_dialog(&panel, {two[1]}));
  EXPECT_EQ(dialogs->message_texts(), QStringList{"Input a coefficient for parameter 'Pattern 0 > Zero'"});
  dialogs->clear();
  // No answer was queued for this dialog, unlike for the calls before it.
  EXPECT_FALSE(qxgui::run_limits_dialog(&panel, {two[1]}));  // cancelled: nothing, no message
  EXPECT_TRUE(dialogs->shown().empty());
  // The limits dialog carries the same title as the constraint dialog, so titles cannot tell the
  // two apart.
  EXPECT_EQ(forms.titles().last(), "Constraint Parameters");
}

TEST_F(WorkflowPanelTest, DeleteOnAMenuEntryDeletesThatRelationAndRenumbers) {
  tick({"Pattern 0", "Zero"});
  tick({"Pattern 0", "SyCos"});
  tick({"Pattern 0", "SySin"});
  ASSERT_TRUE(panel.new_constraint({{{"Pattern 0", "Zero"}, "1"}, {{"Pattern 0", "SyCos"}, "1"}}));
  ASSERT_TRUE(panel.new_constraint({{{"Pattern 0", "SySin"}, "1"}}));
  ASSERT_FALSE(panel.new_constraint({{{"Pattern 0", "Zero"}, "2"}}));  // Zero is constrained already
  // The selection touches both constraints, Zero in the first and SySin in the second, so the menu
  // has an entry for each.
  select({{"Pattern 0", "Zero"}, {"Pattern 0", "SySin"}});
  QStringList before, after;
  // The timer has to be set before the menu is requested: the open menu runs its own event loop
  // and holds the test at the emit below until it closes. This function runs inside that loop and
  // must close the menu at the end.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // A failed assertion in here leaves only this function, not the test; the lists then stay
    // empty and the checks after the emit fail too.
    ASSERT_NE(menu, nullptr);
    for (QAction* a : menu->actions()) before << a->text();
    for (QAction* a : menu->actions())
      if (a->text() == "New Constraint") menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Delete);  // New entries stay
    for (QAction* a : menu->actions())
      if (a->text() == "Constraint 1") menu->setActiveAction(a);
    QTest::keyClick(menu, Qt::Key_Delete);
    // The actions are read again because the menu stays open after the deletion and its entries
    // have changed.
    for (QAction* a : menu->actions()) after << a->text();
    menu->close();
  });
  emit panel.tree_parameters->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(before.contains("Constraint 2")) << before.join("|").toStdString();
  EXPECT_TRUE(after.contains("New Constraint"));
  EXPECT_TRUE(after.contains("Constraint 1"));
  EXPECT_FALSE(after.contains("Constraint 2")) << after.join("|").toStdString();
  // The relation left is the former second one, SySin alone, now under the first number. Deleting
  // "Constraint 1" therefore removed the pair of Zero and SyCos and moved the other up.
  ASSERT_EQ(panel.relations.constraint_fields.size(), 1u);
  EXPECT_EQ(panel.relations.constraint_fields[0].first, "Constraint 1");
  EXPECT_EQ(panel.relations.constraint_fields[0].second[0].first, (qxgui::ParamPath{"Pattern 0", "SySin"}));
}

TEST_F(WorkflowPanelTest, DuplicatedSitesCopyTheSourceIntoEveryFileHoldingThePhase) {
  // A second entry with the same phase, so that the new site has to arrive in both files.
  panel.pattern_pcrs["copy"] = panel.pattern_pcrs["si_sim"];
  panel.pattern_combo->addItem("copy");
  panel.update_parameters_phases();
  ASSERT_TRUE(panel.button_duplicate->isEnabled());
  panel.button_duplicate->click();
  EXPECT_EQ(dialogs->message_texts(), QStringList{"Atom selection is empty"});

  dialogs->clear();
  // This path ends at the phase, one level above an atom, so the selection is refused.
  select({{"Sites", "X", "Silicon"}});
  panel.button_duplicate->click();
  EXPECT_EQ(dialogs->message_texts(), QStringList{"Some Tree selections are not atoms"});

  dialogs->clear();
  // Gives the workflow something to lose, so that a step count of zero at the end does not merely
  // repeat the start state.
  tick({"Pattern 0", "Zero"});
  panel.button_select_step->click();
  // Both rows belong to the same site, so they must lead to one new site and not two.
  select({{"Sites", "X", "Silicon", "Si"}, {"Sites", "Biso", "Silicon", "Si"}});
  forms.answer([](QDialog& dialog) {
    fill_and_ok({"Si2", ""})(dialog);  // an empty element keeps the dialog open
    fill_and_ok({"Si2", "Ge"})(dialog);
  });
  panel.button_duplicate->click();
  EXPECT_EQ(dialogs->message_texts(), QStringList{"Empty fields, input a value"});
  for (const char* job : {"si_sim", "copy"}) {
    const qx::PcrIO& pcr = panel.pattern_pcrs.at(job);
    // The whole label list is compared, so a second copy or a changed order would also fail.
    EXPECT_EQ(pcr.read_site_labels("Silicon"), (std::vector<std::string>{"Si", "Si2"})) << job;
    EXPECT_EQ(pcr.get_site_phase("Silicon", "Si2", "type").as_text(), "Ge");
    // Apart from its label and type, the new site takes over the listed values of its source,
    // including the refinement code of x.
    for (const char* tag : {"x", "y", "z", "biso", "occ", "xcode"})
      EXPECT_EQ(pcr.get_site_phase("Silicon", "Si2", tag), pcr.get_site_phase("Silicon", "Si", tag)) << tag;
  }
  // The tree is rebuilt with the new site; the workflow went with the old tree.
  EXPECT_TRUE(panel.parameter_tree.find({"Sites", "X", "Silicon", "Si2"}));
  EXPECT_EQ(panel.workflow_commands.step_count(), 0);

  // A label that is taken is refused and nothing changes.
  const auto pcrs = panel.pattern_pcrs;
  // Calls the function directly, without the dialog. The key is the source phase and label, the
  // value the new label and type, and a refusal comes back as text.
  const QString refusal = qxgui::duplicate_sites(panel.pattern_pcrs, {{{"Silicon", "Si"}, {"Si2", "Si"}}});
  EXPECT_TRUE(refusal.contains("already has a site Si2")) << refusal.toStdString();
  // Comparing every file with the earlier copy also rules out a change made to one file before the
  // refusal.
  EXPECT_EQ(panel.pattern_pcrs, pcrs);
}

TEST_F(WorkflowPanelTest, ExcludedRegionsSitUnderTheWorkflowPerPatternPosition) {
  ASSERT_NE(panel.excludedtab, nullptr);
  EXPECT_EQ(panel.excludedtab->parentWidget(), panel.frame_workflow);
  panel.set_radiation({"xrd", "xrd", "xrd"});
  // Three radiation kinds give three positions. The number shown counts from 0, so at the first
  // position only the next button can be used.
  EXPECT_EQ(panel.excludedtab->max_patt, 3);
  EXPECT_EQ(panel.excludedtab->patt_num->text(), "0");
  EXPECT_TRUE(panel.excludedtab->next_button->isEnabled());
  EXPECT_FALSE(panel.excludedtab->back_button->isEnabled());
}

}  // namespace
