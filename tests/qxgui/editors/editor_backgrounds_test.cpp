/*
 * Checks how background points get into the control files that the automatic editor holds, either
 * from the anchor points of loaded patterns or from .bgr files. The first three tests call free
 * functions directly: the entry range of a sequential run, the menu flags and the .bgr reader. The
 * others run in a main window whose fixture attaches a three-pattern control file to the first
 * entry; they drive the editor and its menu and read the result back from the editor. Dialogs are
 * scripted, so answers must be queued before the action that asks for them.
 */
#include "qxgui/workspace/patternworkspace_backgrounds.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>

#include "qt_app.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/mainwindow.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/workspace/toolbar.h"
#include "screenshots.h"
#include "window_fixture.h"

namespace {

using qxgui::BackgroundMenuState;
using qxgui::PatternEntry;
using qxgui::PatternGroup;

// Both routes, from anchors and from files, report a failed job with this same text, and the tests
// compare it whole.
const char* kReplaceFailed =
    "ERROR: Background points could not be replaced into patterns loaded to AutoRietveld";

// Spreads the positions evenly from 10 to 80, both ends included. The step divides by count - 1,
// so count must be at least 2. For anchors(6) the positions are 10, 24, 38, 52, 66 and 80 with
// intensities 100 to 105; the offset shifts the intensities only, which lets a test tell patterns
// apart.
qx::PointTable anchors(int count, double offset = 0.0) {
  qx::PointTable table(count, 2);
  for (int i = 0; i < count; ++i) table.row(i) << 10.0 + 70.0 * i / (count - 1), 100.0 + i + offset;
  return table;
}

// With a count of zero the anchor table stays as default-constructed, which also keeps anchors()
// away from a count it cannot divide by.
qx::DiffractionSignal pattern(const std::string& name, int anchor_count) {
  qx::DiffractionSignal p;
  p.filename = "/data/" + name + ".xye";
  if (anchor_count > 0) p.anchor_points = anchors(anchor_count);
  return p;
}

TEST(SequentialRange, RunsFromCheckedEntriesOrToTheEnd) {
  struct Case {
    QList<int> checked;
    int first, last;
  };
  // The second argument of the call below is the number of entries, so a single checked entry 3
  // runs to 4, the last index. Several checked entries give the span from the lowest to the
  // highest, unchecked ones between them included: {0, 2, 3} gives 0 to 3. Nothing checked gives
  // an empty range, written here as last below first.
  for (const Case& c :
       std::vector<Case>{{{}, 0, -1}, {{3}, 3, 4}, {{4}, 4, 4}, {{1, 3}, 1, 3}, {{0, 2, 3}, 0, 3}}) {
    const qxgui::EntryRange range = qxgui::sequential_range(c.checked, 5);
    if (c.last < c.first) {
      EXPECT_TRUE(range.empty()) << c.checked.size();
    } else {
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.last, c.last);
    }
  }
}

TEST(BackgroundMenuState, ShowsWhatTheSelectionAndTheCheckedRangeAllow) {
  // Anchor-based loads need three anchors besides the first and the last on every pattern:
  // entry 1 has a pattern with only its end points, entry 2 one with two inner anchors.
  const std::vector<PatternEntry> entries = {{pattern("a0", 5), pattern("b0", 6)},
                                             {pattern("a1", 5), pattern("b1", 2)},
                                             {pattern("a2", 4), pattern("b2", 6)},
                                             {pattern("a3", 6), pattern("b3", 6)},
                                             {pattern("a4", 5), pattern("b4", 5)}};
  struct Case {
    const char* what;
    QStringList selected;
    QList<int> checked;
    bool sequential_mode;
    // Going by the rows below, the first flag needs a selection, the second also needs enough
    // anchors in each selected job, and the third needs a selection, sequential mode and a checked
    // range without a bare entry.
    BackgroundMenuState expected;
  };
  // Five anchors are the smallest count that passes, since 5 - 2 ends leaves three inner ones; a2
  // has 4 and fails. Checking only entry 3 covers 3 and 4, which both pass, while checking only
  // entry 0 runs through entries 1 and 2 and so turns the third flag off.
  const std::vector<Case> cases = {
      {"nothing selected", {}, {3}, true, {false, false, false}},
      {"selected with anchors", {"a0_and_b0"}, {}, false, {true, true, false}},
      {"one selected pattern lacks anchors", {"a0_and_b0", "a1_and_b1"}, {}, false, {true, false, false}},
      {"two inner anchors are too few", {"a2_and_b2"}, {}, false, {true, false, false}},
      {"job without an entry", {"zz"}, {}, false, {true, false, false}},
      {"one checked runs to the end", {"a0_and_b0"}, {3}, true, {true, true, true}},
      {"sequential box unchecked", {"a0_and_b0"}, {3}, false, {true, true, false}},
      {"one checked runs over a bare entry", {"a0_and_b0"}, {0}, true, {true, true, false}},
      {"range spans a bare entry", {"a0_and_b0"}, {0, 3}, true, {true, true, false}},
      {"several checked", {"a0_and_b0"}, {3, 4}, true, {true, true, true}},
      {"nothing checked", {"a0_and_b0"}, {}, true, {true, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qxgui::background_menu_state(entries, c.selected, c.checked, c.sequential_mode), c.expected)
        << c.what;
  }
}

TEST(ReadBgrTable, ShapesColumnsAndRefusesBadFormats) {
  qxgui_test::app();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* what;
    QByteArray text;
    std::vector<std::vector<double>> rows;  // none: the file is refused
  };
  // An accepted table has three columns whatever the file holds: the third is zero even when the
  // file gives a value there, and later ones are dropped.
  const std::vector<Case> cases = {
      {"two columns", "10 1\n20 2\n", {{10, 1, 0}, {20, 2, 0}}},
      {"third column zeroed", "10 1 7\n20 2 1\n", {{10, 1, 0}, {20, 2, 0}}},
      {"extra columns dropped", "10 1 7 8\n20 2 1 9\n", {{10, 1, 0}, {20, 2, 0}}},
      {"comments and blanks", "# a\n! b\n/ c\n@ d\n$ e\n\n10 1\n  20 2\n", {{10, 1, 0}, {20, 2, 0}}},
      {"one column", "10\n20\n", {}},
      {"empty", "# nothing\n", {}},
      {"not numbers", "10 1\nx y\n", {}},
      {"ragged", "10 1\n20\n", {}},
  };
  for (const Case& c : cases) {
    // The same path is reused for each case, so the file is truncated on opening and closed before
    // reading; otherwise text could remain from the previous case or still sit in the write
    // buffer.
    const QString path = dir.filePath("b.bgr");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.text);
    file.close();
    const auto table = qxgui::read_bgr_table(path);
    // Bad content comes back as an empty optional, whereas a file that does not exist throws, as
    // the last check shows. Callers have to handle the two separately.
    ASSERT_EQ(table.has_value(), !c.rows.empty()) << c.what;
    if (table) {
      EXPECT_EQ(table->to_rows(), c.rows) << c.what;
    }
  }
  EXPECT_THROW(qxgui::read_bgr_table(dir.filePath("missing.bgr")), std::runtime_error);
}

/// The main window with entries of three patterns each and the three-pattern control file attached to
/// the first entry in the automatic editor.
class EditorBackgroundsTest : public qxgui_test::WindowInWorkDir {
 protected:
  // The order matters: the patterns create the entries, checking the first one makes it a job of
  // the editor, and the control file must be in the map before the parameters and phases are
  // updated, because the tree row selected at the end comes from that update. The menu actions
  // work on this selection.
  void SetUp() override {
    WindowInWorkDir::SetUp();
    editor_ = window_->auto_panel();
    ASSERT_TRUE(ws_->set_patterns({group("a", 2, "tof"), group("b", 2, "tof"), group("c", 2, "tof")}));
    ws_->toolbar()->grid()->check_indexes({0}, {0});
    qx::PcrIO pcr(KALVENOR_FIXTURES "/pcr", "multi_tof");
    ASSERT_TRUE(pcr.read_custom_pcr());
    // Copied before the move below, so that tests can compare against the untouched control file.
    original_ = pcr;
    editor_->pattern_pcrs.insert_or_assign(job_, std::move(pcr));
    editor_->update_parameters_phases();
    auto* tree = editor_->tree_patterns;
    tree->selectionModel()->select(tree->model()->index(0, 0), QItemSelectionModel::Select);
  }
  // Makes files with 200 points from 10.0 to 79.65 whose intensities cycle through 100 to 106. The
  // generator ignores its index, so the files of a group have equal content and differ by name
  // only.
  PatternGroup group(const QString& prefix, int files, const QString& radiation) {
    QByteArray text;
    for (int i = 0; i < 200; ++i)
      text += QByteArray::number(10.0 + 0.35 * i) + " " + QByteArray::number(100 + i % 7) + "\n";
    return make_group(prefix, files, ".xy", radiation, [text](int) { return text; });
  }
  // Looks the job up anew on each call, so it still finds the right object after a test replaces
  // the map entry. It throws if the job has no control file.
  qx::PcrIO& pcr() { return editor_->pattern_pcrs.at(job_); }
  // Returns no rows both when the pattern has no background and when the background is of another
  // type than points, so a non-empty result also proves the type.
  std::vector<std::vector<double>> background_rows(int i) {
    const auto background = pcr().get_background(i);
    if (!background || background->second != qx::BackgroundType::POINTS) return {};
    return background->first.to_rows();
  }

  qxgui::AutoRietveld* editor_ = nullptr;
  const QString job_ = "a0_and_b0_and_c0";
  qx::PcrIO original_;
};

TEST_F(EditorBackgroundsTest, FromPatternsWindowPutsInnerAnchorsIntoEveryPattern) {
  EXPECT_EQ(editor_->radiation, QStringList({"tof", "tof", "tof"}));
  auto& entry = ws_->entries()[0];
  auto* menu = editor_->backg_menu;
  ASSERT_TRUE(ws_->editor_backgrounds()->prepare_menu());
  EXPECT_FALSE(menu->action_from_patterns->isVisible());  // only the two end anchors so far
  EXPECT_TRUE(menu->action_from_bgr->isVisible());
  // Six anchors per pattern leave four inner ones, which is enough to show the action. The offsets
  // 0, 10 and 20 make it visible if one pattern's points end up in another.
  for (int i = 0; i < 3; ++i) entry[static_cast<std::size_t>(i)].anchor_points = anchors(6, 10.0 * i);
  // Only entry 0 is checked, so the sequential range runs from it to the end and takes in entry 1.
  // The menu is then prepared again, as its visibility reflects the state at that moment.
  editor_->sequential_check->setChecked(true);
  ws_->editor_backgrounds()->prepare_menu();
  EXPECT_TRUE(menu->action_from_patterns->isVisible());
  EXPECT_FALSE(menu->menu_sequential->menuAction()->isVisible());  // entry 1 has no anchors
  editor_->resize(900, 600);
  qxgui_test::save_shot(*editor_, "editor_background_tree");
  qxgui_test::save_shot(*menu->menu_options, "editor_background_menu");
  qxgui_test::save_shot(*menu->menu_selection, "editor_background_menu_selection");

  qxgui::ScopedScriptedDialogs script;
  menu->action_from_patterns->trigger();
  EXPECT_EQ(script->message_texts(),
            QStringList({"Background points replaced into patterns loaded to AutoRietveld:\n\n - " + job_}));
  // The end anchors at 10 and 80 are left out, so six anchors become four rows from 24 to 66. For
  // pattern 1 the first row is 24, 111, 0.
  for (int i = 0; i < 3; ++i) {
    const auto rows = background_rows(i);
    ASSERT_EQ(rows.size(), 4u) << i;
    EXPECT_EQ(rows[0], std::vector<double>({24.0, 101.0 + 10.0 * i, 0.0}));
    EXPECT_EQ(rows[3][0], 66.0);
  }

  // Triggered anyway, a pattern with too few inner anchors fails the job and changes nothing.
  const qx::PcrIO before = pcr();
  // Three anchors leave one inner point. Only the last pattern is short, so comparing the whole
  // control file shows that the first two patterns were not written before the failure.
  entry[2].anchor_points = anchors(3);
  script->clear();
  menu->action_from_patterns->trigger();
  EXPECT_EQ(script->message_texts(), QStringList({kReplaceFailed}));
  EXPECT_TRUE(pcr() == before);
}

TEST_F(EditorBackgroundsTest, FromBgrFileAsksPerPatternSkipsCancelAndGoesOnAfterBadFormat) {
  const QString two = write("two.bgr", "! anchors\n20 5\n30 6\n40 7\n");
  const QString one = write("one.bgr", "20\n30\n40\n");
  qxgui::ScopedScriptedDialogs script;
  // Answers are used up in the order in which the patterns are asked for. An empty path stands for
  // a cancelled file dialog.
  script->answer_path(one);  // pattern 0: bad format, next pattern follows
  script->answer_path("");   // pattern 1: cancelled
  script->answer_path(two);  // pattern 2
  editor_->backg_menu->action_from_bgr->trigger();
  EXPECT_EQ(script->pending(), 0u);
  // Five dialogs: the request for pattern 0, its format error, the requests for patterns 1 and 2,
  // and the closing message. That is why index 2 below is the request for b0.
  ASSERT_EQ(script->shown().size(), 5u);
  const qxgui::DialogRequest& ask = script->shown()[0];
  EXPECT_EQ(ask.title, "Background for Pattern file " + dir_.filePath("a0.xy"));
  EXPECT_EQ(ask.filter, "BGR files (*.bgr)");
  EXPECT_EQ(QDir(ask.directory), QDir(window_->work_directory()));
  EXPECT_EQ(script->shown()[2].title, "Background for Pattern file " + dir_.filePath("b0.xy"));
  EXPECT_EQ(script->message_texts(),
            QStringList({"ERROR: Bad format in background file\n - " + one,
                         "Background points replaced into patterns loaded to AutoRietveld:\n\n - " + job_}));
  EXPECT_EQ(background_rows(2), std::vector<std::vector<double>>({{20, 5, 0}, {30, 6, 0}, {40, 7, 0}}));
  for (int i : {0, 1}) EXPECT_EQ(pcr().get_background(i), original_.get_background(i)) << i;

  // A table the control file cannot take ends the loop: no more patterns are asked for.
  const QString short_file = write("short.bgr", "20 5\n30 6\n");
  script->clear();
  script->answer_path(short_file);
  script->answer_path(two);
  editor_->backg_menu->action_from_bgr->trigger();
  // The second answer is still queued, which proves that pattern 1 was not asked about.
  EXPECT_EQ(script->pending(), 1u);
  EXPECT_EQ(script->message_texts(), QStringList({kReplaceFailed}));
  EXPECT_EQ(pcr().get_background(0), original_.get_background(0));
}

TEST_F(EditorBackgroundsTest, ControlFileOfAnotherPatternCountTakesNoBackground) {
  qx::PcrIO single(KALVENOR_FIXTURES "/pcr", "single_points");
  ASSERT_TRUE(single.read_custom_pcr());
  editor_->pattern_pcrs.insert_or_assign(job_, single);
  // Gives the patterns enough anchors, so that the pattern count is the only reason left for the
  // refusal.
  for (auto& p : ws_->entries()[0]) p.anchor_points = anchors(6);
  write("b.bgr", "20 5\n30 6\n40 7\n");
  qxgui::ScopedScriptedDialogs script;
  // Queued although it should not be used: if the action did ask for a file, the pending count
  // would drop to 0.
  script->answer_path(dir_.filePath("b.bgr"));
  for (QAction* action : {editor_->backg_menu->action_from_patterns, editor_->backg_menu->action_from_bgr}) {
    action->trigger();
  }
  EXPECT_EQ(script->pending(), 1u);  // no file was asked for
  EXPECT_EQ(script->message_texts(), QStringList(2, kReplaceFailed));
  EXPECT_TRUE(pcr() == single);
}

TEST_F(EditorBackgroundsTest, MenuOpensOnlyOverASelectedJobOrPhase) {
  auto* tree = editor_->tree_patterns;
  auto* menu = editor_->backg_menu;
  const QModelIndex job = tree->model()->index(0, 0);
  // Undoes the selection made in SetUp, so the request arrives with no job to act on.
  tree->selectionModel()->clearSelection();
  // The signal is emitted by hand in place of a right click; the menu decides by the selection.
  emit tree->customContextMenuRequested(QPoint(5, 5));
  EXPECT_FALSE(menu->isVisible());

  // A selected phase stands for its job.
  tree->selectionModel()->select(tree->model()->index(1, 0, job), QItemSelectionModel::Select);
  EXPECT_EQ(editor_->get_selected_topnames(), QStringList({job_}));
  emit tree->customContextMenuRequested(QPoint(5, 5));
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
}

TEST_F(EditorBackgroundsTest, NewImportAndUncheckingForgetControlFiles) {
  // Checking a second entry must leave the control file and the phases of the first in place.
  ws_->toolbar()->grid()->check_indexes({1}, {0});
  EXPECT_EQ(editor_->pattern_pcrs.count(job_), 1u);
  EXPECT_EQ(editor_->pattern_phase.count(job_), 1u);
  ws_->toolbar()->grid()->uncheck_indexes({{0, 0}, {0, 1}, {0, 2}});
  EXPECT_TRUE(editor_->pattern_pcrs.empty());  // its entry left the chooser
  EXPECT_EQ(editor_->tree_patterns->model()->rowCount(), 0);

  // Both editors get a file under an entry name of the old import, so the checks below show that
  // the import empties both maps.
  editor_->pattern_pcrs.insert_or_assign("a1_and_b1_and_c1", original_);
  window_->manual_panel()->pattern_pcrs.insert_or_assign("a1_and_b1_and_c1", original_);
  ASSERT_TRUE(ws_->set_patterns({group("a", 1, "xrd"), group("b", 1, "cw")}));
  EXPECT_TRUE(editor_->pattern_pcrs.empty());
  EXPECT_TRUE(window_->manual_panel()->pattern_pcrs.empty());
  // The radiation list has one item per pattern of an entry, so it shrinks from three to two with
  // the new groups.
  EXPECT_EQ(editor_->radiation, QStringList({"xrd", "cw"}));
  EXPECT_EQ(window_->manual_panel()->radiation, QStringList({"xrd", "cw"}));
}

}  // namespace
