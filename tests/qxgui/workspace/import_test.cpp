/*
 * Drives DiffParamDialog through its widgets and public calls and checks the records it builds.
 * Files are handed over with set_chosen_files, add_files turns them into entries of the checked
 * group with the settings shown at that moment, a consistency check switches the OK button, and
 * clicking OK makes the groups available through get_output. The tests share a fixture that writes
 * real files into a temporary folder and swaps the global hook OptionalIloDialog::ask, so that
 * geometry prompts are answered from a member.
 */
#include "qxgui/workspace/diffparamdialog.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qt_app.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/optionalilodialog.h"

namespace {

using qxgui::DiffParamDialog;

// googletest builds a new fixture object for each test, so the dialog, the folder and the recorded
// prompts start afresh. The ask hook is global and outlives the test, which is why it has to be
// put back.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxgui_test::app();
    ASSERT_TRUE(dir_.isValid());
    saved_ask_ = qxgui::OptionalIloDialog::ask;
    // The dialog member already exists at this point, so the swap works because the dialog looks
    // the hook up when it needs a value. The lambda captures this and must not stay installed once
    // the fixture is gone.
    qxgui::OptionalIloDialog::ask = [this](const QString& geometry, QWidget*) {
      asked_ << geometry;
      // Read at the time of the prompt, so a test can change answer_ between two add_files calls.
      return answer_;
    };
  }
  void TearDown() override { qxgui::OptionalIloDialog::ask = saved_ask_; }
  // Writes the text and returns the full path; the QFile destructor closes and flushes the file on
  // return, so it can be read at once. A name with a folder in it needs that folder to exist
  // already. The default text is two points of two columns.
  QString file(const QString& name, const QByteArray& text = "10 1\n20 2\n") {
    const QString path = dir_.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
  }
  QString irf(const QString& name, const QByteArray& text) { return file(name, text); }

  QTemporaryDir dir_;
  QStringList asked_;
  // A number stands for a confirmed prompt, 0.0 included; nullopt stands for a cancelled one.
  std::optional<double> answer_ = 0.0;
  decltype(qxgui::OptionalIloDialog::ask) saved_ask_;
  QApplication& app_ = qxgui_test::app();  // before any widget member
  // Members are destroyed in reverse order, so the dialog goes before the application reference,
  // the answers and the folder.
  DiffParamDialog dialog_;
};

TEST_F(ImportTest, StartsWithOneCheckedGroupAndCuKa) {
  EXPECT_EQ(dialog_.windowTitle(), "Load Patterns");
  EXPECT_EQ(dialog_.npatt_label->text(), "NPATT: 1  ");
  ASSERT_EQ(dialog_.lists.size(), 1);
  EXPECT_TRUE(dialog_.lists[0]->check->isChecked());
  EXPECT_EQ(dialog_.wav1->text(), "1.54059");
  EXPECT_EQ(dialog_.wav2->text(), "1.54431");
  EXPECT_EQ(dialog_.ratio->text(), "0.5");
  EXPECT_FALSE(dialog_.ok_button->isEnabled());
  EXPECT_TRUE(dialog_.cancel_button->isEnabled());
  EXPECT_FALSE(dialog_.has_output());
  // isHidden reports an explicit hide, so it is meaningful although the dialog is never shown;
  // isVisible would be false for the other buttons as well.
  EXPECT_TRUE(dialog_.radiation_buttons[2]->isHidden());
  // Bragg-Brentano, as the batch commands assume without a resolution file.
  EXPECT_EQ(dialog_.geometry(), "brag");
  EXPECT_TRUE(dialog_.geometry_buttons[1]->isChecked());
}

// The settings are taken per add: the first group is filled before the radiation changes and keeps
// "xrd", while the second one gets "cw".
TEST_F(ImportTest, TwoGroupsOfThreeFilesGiveTwoRecords) {
  dialog_.set_chosen_files({file("a1.xye"), file("a2.xye"), file("a3.xye")});
  dialog_.add_files();
  EXPECT_TRUE(dialog_.ok_button->isEnabled());
  dialog_.plus();
  EXPECT_EQ(dialog_.npatt_label->text(), "NPATT: 2  ");
  EXPECT_FALSE(dialog_.ok_button->isEnabled());  // group 1 empty
  // click() goes through the button's own toggling, which setChecked would bypass for the case two
  // lines below. The boxes act as an exclusive choice.
  dialog_.lists[1]->check->click();
  EXPECT_FALSE(dialog_.lists[0]->check->isChecked());
  dialog_.lists[1]->check->click();  // clicking the checked box keeps it checked
  EXPECT_TRUE(dialog_.lists[1]->check->isChecked());
  dialog_.radiation_buttons[1]->click();
  dialog_.set_chosen_files({file("b1.xye"), file("b2.xye"), file("b3.xye")});
  dialog_.add_files();
  EXPECT_TRUE(dialog_.ok_button->isEnabled());  // groups may differ in radiation
  dialog_.ok_button->click();
  const auto output = dialog_.get_output();
  ASSERT_EQ(output.size(), 2);
  EXPECT_EQ(output[1].patterns.size(), 3);
  EXPECT_EQ(output[0].radiation, QStringList({"xrd", "xrd", "xrd"}));
  EXPECT_EQ(output[1].radiation, QStringList({"cw", "cw", "cw"}));
  // The format is "xys" although the files are named .xye.
  EXPECT_EQ(output[0].fmt.front(), "xys");
  EXPECT_EQ(output[0].res.front(), "1");
  EXPECT_FALSE(output[0].option_ilo.front().has_value());
}

// Each case adds one file with the initial settings, changes one thing, adds a second file to the
// same group and looks at the OK button. Files in one group may differ by up to 0.01 in each
// wavelength field tried here, but not in radiation or geometry.
TEST_F(ImportTest, HealthCheckCases) {
  struct Case {
    const char* what;
    std::function<void(DiffParamDialog&)> second_add;
    bool ok;
  };
  const QString a = file("a.xye"), b = file("b.xye");
  // 1.54431 - 1.54059 = 0.00372 is within the tolerance. The ratio case sits on the limit: in
  // doubles 0.51 - 0.5 comes out slightly above 0.01, so a bare comparison with 0.01 would refuse
  // it and the check has to allow for rounding.
  const std::vector<Case> cases = {
      {"CuKa twice", [](DiffParamDialog&) {}, true},
      {"Ka1 vs Ka2 within 0.01", [](DiffParamDialog& d) { d.wav1->setText("1.54431"); }, true},
      {"CoKa with CuKa", [](DiffParamDialog& d) { d.choose_preset(7); }, false},
      {"mixed radiation", [](DiffParamDialog& d) { d.radiation_buttons[1]->click(); }, false},
      {"mixed geometry", [](DiffParamDialog& d) { d.geometry_buttons[0]->click(); }, false},
      {"missing IRF path", [](DiffParamDialog& d) { d.irf_field->setText("/no/such.irf"); }, false},
      {"ratio exactly 0.01 apart", [](DiffParamDialog& d) { d.ratio->setText("0.51"); }, true},
  };
  for (const Case& c : cases) {
    // A new dialog for each case keeps one case's settings and records out of the next.
    DiffParamDialog d;
    d.set_chosen_files({a});
    d.add_files();
    EXPECT_TRUE(d.ok_button->isEnabled()) << c.what;
    // Runs after the first add, so the first file keeps the old settings and only the second one
    // sees the change.
    c.second_add(d);
    d.set_chosen_files({b});
    d.add_files();
    EXPECT_EQ(d.ok_button->isEnabled(), c.ok) << c.what;
  }
}

TEST_F(ImportTest, MinusRemovesLastGroupAndItsCheck) {
  dialog_.plus();
  dialog_.lists[1]->check->click();
  dialog_.minus();
  EXPECT_EQ(dialog_.npatt_label->text(), "NPATT: 1  ");
  // The check went away with the removed group and does not fall back to the first one, which
  // leaves no group to add files to.
  EXPECT_FALSE(dialog_.lists[0]->check->isChecked());
  qxgui::ScopedScriptedDialogs script;
  dialog_.set_chosen_files({file("a.xye")});
  dialog_.add_files();  // no group checked: told, nothing added
  EXPECT_TRUE(dialog_.records()[0].empty());
  EXPECT_EQ(script->message_texts().size(), 1);
  dialog_.minus();  // single group stays
  EXPECT_EQ(dialog_.lists.size(), 1);
}

TEST_F(ImportTest, PresetsAndNonNumericFields) {
  dialog_.choose_preset(4);
  // Typed by hand so that the next preset has something to overwrite: the ratio must return to 0.5
  // along with the wavelengths.
  dialog_.ratio->setText("0.7");
  dialog_.choose_preset(0);
  EXPECT_EQ(dialog_.wav1->text(), "0.70932");
  EXPECT_EQ(dialog_.wav2->text(), "0.71360");
  EXPECT_EQ(dialog_.ratio->text(), "0.5");

  qxgui::ScopedScriptedDialogs script;
  // Neither the half-typed number nor the empty field may raise a message of its own: one message
  // in all is counted below, for both edits and the add.
  dialog_.wav1->setText("1.");
  dialog_.wav1->setText("");
  dialog_.set_chosen_files({file("a.xye")});
  dialog_.add_files();
  EXPECT_TRUE(dialog_.records()[0].empty());
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_TRUE(script->message_texts()[0].contains("Wav1:"));
}

TEST_F(ImportTest, IrfLocksWhatItSuppliesAndGivesTheGeometryValue) {
  // Every keyword here sets a field and locks it: neutc becomes radiation "cw", GEOM carries both
  // the geometry and its value, and WAVE fills the wavelengths.
  const QString path = irf("lab.irf", "JOBT neutc\nRES = 4\nWAVE 1.54056 1.54439 0.5\nGEOM sync 0.91\n");
  ASSERT_TRUE(dialog_.load_irf(path));
  EXPECT_EQ(dialog_.res_combo->currentText(), "4");
  EXPECT_FALSE(dialog_.res_combo->isEnabled());
  EXPECT_EQ(dialog_.radiation(), "cw");
  EXPECT_FALSE(dialog_.radiation_buttons[0]->isEnabled());
  EXPECT_EQ(dialog_.geometry(), "sync");
  EXPECT_FALSE(dialog_.geometry_buttons[0]->isEnabled());
  EXPECT_EQ(dialog_.wav1->text(), "1.54056");
  EXPECT_FALSE(dialog_.preset_combo->isEnabled());

  // load_irf was called directly, so the test fills the path field itself before adding.
  dialog_.irf_field->setText(path);
  dialog_.set_chosen_files({file("a.xye")});
  dialog_.add_files();
  // The sync geometry needs a value, but the IRF supplied 0.91, so no prompt appears and the value
  // goes straight into the record.
  EXPECT_TRUE(asked_.isEmpty());
  ASSERT_EQ(dialog_.records()[0].size(), 1);
  EXPECT_DOUBLE_EQ(*dialog_.records()[0].option_ilo[0], 0.91);
  EXPECT_TRUE(dialog_.ok_button->isEnabled());

  // A second IRF without these lines unlocks them.
  ASSERT_TRUE(dialog_.load_irf(irf("bare.irf", "PROF 7 0.01 0.01 0.01\n")));
  EXPECT_TRUE(dialog_.res_combo->isEnabled());
  EXPECT_TRUE(dialog_.geometry_buttons[0]->isEnabled());
  EXPECT_TRUE(dialog_.wav1->isEnabled());
}

TEST_F(ImportTest, ClearingTheIrfPathOrTheFilesReleasesItsLocks) {
  const QString path = irf("neutron.irf", "JOBT neutc\nRES = 4\nWAVE 1.9114 1.9114 0.0\nGEOM brag\n");
  // Two ways lead to the same release, emptying the path field or clearing the files, and both
  // have to leave the same state.
  for (const bool by_clear_files : {false, true}) {
    DiffParamDialog d;
    // The field must hold text first, because clearing an empty line edit signals no change.
    d.irf_field->setText(path);
    ASSERT_TRUE(d.load_irf(path));
    EXPECT_EQ(d.preset_combo->currentText(), "Manual");  // the fields no longer hold CuKa
    EXPECT_FALSE(d.wav1->isEnabled());
    if (by_clear_files) {
      d.clear_files();
    } else {
      d.irf_field->clear();
    }
    EXPECT_TRUE(d.irf_field->text().isEmpty());
    EXPECT_FALSE(d.last_irf().has_value());
    for (QWidget* w : std::initializer_list<QWidget*>{d.res_combo, d.wav1, d.wav2, d.ratio, d.preset_combo,
                                                      d.radiation_buttons[0], d.geometry_buttons[0]})
      EXPECT_TRUE(w->isEnabled()) << by_clear_files;
    // The wavelengths the IRF replaced come back, and the chooser says which they are.
    EXPECT_EQ(d.wav1->text(), "1.54059");
    EXPECT_EQ(d.preset_combo->currentText(), "CuKa1/CuKa2");
    // The IRF had set "cw"; a click that changes the radiation shows that the button works again
    // and is not merely enabled.
    d.radiation_buttons[0]->click();
    EXPECT_EQ(d.radiation(), "xrd");
  }
}

TEST_F(ImportTest, PresetChooserFollowsTheFieldsAndOkSaysWhyItIsOff) {
  dialog_.wav1->setText("1.78919");
  // The chooser matches on the fields together: with both wavelengths of the pair in place it
  // names the preset, and one foreign value turns it to "Manual".
  dialog_.wav2->setText("1.79321");
  EXPECT_EQ(dialog_.preset_combo->currentText(), "CoKa1/CoKa2");
  dialog_.wav1->setText("1.9");
  EXPECT_EQ(dialog_.preset_combo->currentText(), "Manual");
  EXPECT_TRUE(dialog_.health_label->text().contains("no files"));

  dialog_.choose_preset(1);
  dialog_.set_chosen_files({file("a.xye")});
  dialog_.add_files();
  EXPECT_TRUE(dialog_.ok_button->isEnabled());
  EXPECT_TRUE(dialog_.health_label->text().isEmpty());
  dialog_.choose_preset(7);
  // The chosen files stay after an add, so the same file goes in a second time, now with the other
  // wavelengths, and the group becomes inconsistent.
  dialog_.add_files();
  EXPECT_FALSE(dialog_.ok_button->isEnabled());
  EXPECT_TRUE(dialog_.health_label->text().contains("differ by more than 0.01"))
      << dialog_.health_label->text().toStdString();
  EXPECT_EQ(dialog_.ok_button->toolTip(), dialog_.health_label->text());
}

TEST_F(ImportTest, BadIrfKeepsThePreviousState) {
  ASSERT_TRUE(dialog_.load_irf(irf("good.irf", "RES = 4\n")));
  // A path that cannot be read gets a different message from a file that reads but has no known
  // keyword, such as plain data columns or nothing at all.
  const std::pair<QString, const char*> refused[] = {
      {dir_.path(), "Error reading the IRF file:\n\n "},  // a folder
      {irf("pattern.irf", "10.00 120 11\n10.02 131 11\n"), "is not a resolution file"},
      {irf("empty.irf", ""), "is not a resolution file"},
  };
  for (const auto& [path, reason] : refused) {
    // Created inside the loop, so the message count starts from zero for each refused path.
    qxgui::ScopedScriptedDialogs script;
    EXPECT_FALSE(dialog_.load_irf(path)) << reason;
    ASSERT_EQ(script->message_texts().size(), 1) << reason;
    EXPECT_TRUE(script->message_texts()[0].contains(reason)) << script->message_texts()[0].toStdString();
    // The lock and the value 4 come from good.irf and must survive the refusal.
    EXPECT_FALSE(dialog_.res_combo->isEnabled());
    EXPECT_EQ(dialog_.last_irf()->res, 4);
  }
  // Lines it does not know are named; the keywords it knows are still taken.
  qxgui::ScopedScriptedDialogs script;
  EXPECT_TRUE(dialog_.load_irf(irf("odd.irf", "RES = 4\nCOLOUR blue\n")));
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_TRUE(script->message_texts()[0].contains("COLOUR")) << script->message_texts()[0].toStdString();
  EXPECT_EQ(dialog_.last_irf()->res, 4);
}

TEST_F(ImportTest, GeometryWithoutIrfValuePromptsAndCancelAddsNothing) {
  dialog_.geometry_buttons[2]->click();  // SYNC
  dialog_.set_chosen_files({file("a.xye")});
  answer_ = std::nullopt;
  dialog_.add_files();
  EXPECT_EQ(asked_, QStringList({"sync"}));
  EXPECT_TRUE(dialog_.records()[0].empty());
  // Zero is a real answer and is stored as 0.0, unlike the nullopt of a cancelled prompt, which
  // adds nothing.
  answer_ = 0.0;
  dialog_.add_files();
  ASSERT_EQ(dialog_.records()[0].size(), 1);
  EXPECT_DOUBLE_EQ(*dialog_.records()[0].option_ilo[0], 0.0);
  EXPECT_EQ(qxgui::optional_ilo_texts("psd").first, "PSD Angle");
}

TEST_F(ImportTest, BufListsResolveRelativePathsAndWarnAboutMissingOnes) {
  const QString a = file("a.xye");
  // The folder has to be made first, since opening a file for writing does not create it.
  QDir(dir_.path()).mkdir("sub");
  file("sub/b.xye");
  // Three kinds of line: an absolute path, a relative one with blanks around it, and a name that
  // does not exist. Relative names resolve against the folder of the list, here sub, and not
  // against the working directory.
  const QString buf = file("sub/list.buf", (a + "\n  b.xye  \ngone.xye\n").toUtf8());
  dialog_.from_buf->setChecked(true);
  qxgui::ScopedScriptedDialogs script;
  script->answer_paths({buf});
  dialog_.browse_pattern_files();
  EXPECT_EQ(script->shown()[0].filter, "BUF Files (*.buf)");
  const QString sub = QDir::toNativeSeparators(dir_.filePath("sub"));
  EXPECT_EQ(dialog_.chosen_files(), QStringList({a, QDir::toNativeSeparators(sub + "/b.xye")}));
  ASSERT_EQ(script->message_texts().size(), 1);
  EXPECT_EQ(script->message_texts()[0],
            "In BUF file (" + buf + ") the following files don't exist and they will be ignored:\n\n - " +
                QDir::toNativeSeparators(sub + "/gone.xye") + "\n");
  // An empty answer plays a cancelled file dialog.
  script->answer_paths({});
  dialog_.browse_pattern_files();  // cancelled: list empty
  EXPECT_TRUE(dialog_.chosen_files().isEmpty());
}

TEST_F(ImportTest, CancelKeepsRecordsAndOutput) {
  dialog_.set_chosen_files({file("a.xye")});
  dialog_.add_files();
  dialog_.ok_button->click();
  // Empties the records, which disables OK, but leaves the output stored by the earlier OK click;
  // Cancel then does not touch it either.
  dialog_.clear_files();
  EXPECT_FALSE(dialog_.ok_button->isEnabled());
  dialog_.cancel_button->click();
  EXPECT_EQ(dialog_.get_output().size(), 1);
  EXPECT_EQ(dialog_.get_output()[0].size(), 1);
}

}  // namespace
