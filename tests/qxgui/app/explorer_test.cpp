/*
 * Exercises the work directory tree against real files in a temporary folder. The fixture joins a
 * tree view, the explorer and a fake host that holds the loaded paths and records what the
 * explorer tells it. Tests usually create files, give the host its paths, call set_filesystem, and
 * then act through the model, the explorer's methods or key events. Results are read from the disk
 * and from the host. Questions to the user are answered by scripted dialogs, whose answer has to
 * be set before the action that asks.
 */
#include "qxgui/app/explorer.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTreeView>

#include <filesystem>
#include <memory>

#include "qt_app.h"
#include "qxgui/widgets/dialogs.h"

namespace {

using qxgui::WorkdirExplorer;

// Stands in for the application. The path members are both input and result: a test sets them, and
// the explorer changes them when a folder is renamed or deleted. Terminal text and material events
// pile up, while status keeps the last text.
struct FakeHost : qxgui::ExplorerHost {
  QStringList patterns, irfs;
  QString cif, results, status, terminal;
  QStringList material_events;
  int enablings = 0;

  QStringList loaded_pattern_files() const override { return patterns; }
  QStringList loaded_irf_files() const override { return irfs; }
  QString cif_folder() const override { return cif; }
  void set_cif_folder(const QString& f) override { cif = f; }
  void clear_materials() override { material_events << "clear"; }
  void rename_material(const QString& a, const QString& b) override {
    material_events << "rename " + a + " " + b;
  }
  void remove_material(const QString& id) override { material_events << "remove " + id; }
  QString results_path() const override { return results; }
  void set_results_path(const QString& p) override { results = p; }
  void enable_actions_buttons() override { ++enablings; }
  void report(const QString& t) override { terminal += t; }
  void prompt() override { terminal += "\n>>> "; }
  void show_path_status(const QString& t) override { status = t; }
};

// Creates missing parent folders, so a test can name a deep path directly. A failed assert leaves
// this helper but not the calling test.
void write(const QString& path, const QByteArray& content = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
}

bool exists(const QString& path) { return QFileInfo::exists(path); }

class ExplorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget, so this comes ahead of the tree
    // view.
    qxgui_test::app();
    ASSERT_TRUE(tmp_.isValid());
    // The temporary path may contain symbolic links. Resolving them here lets the tests compare it
    // with QDir::currentPath() and the model's paths as plain strings.
    root_ = QDir(tmp_.path()).canonicalPath();
    tree_ = std::make_unique<QTreeView>();
    explorer_ = new WorkdirExplorer(tree_.get(), host_, nullptr);
    opened_.clear();
    // Records the path in place of starting a desktop program.
    explorer_->desktop_opener = [this](const QString& p) { opened_ << p; };
  }
  QString at(const QString& relative) const { return root_ + "/" + relative; }
  /// Renames through the model, as an edit in the tree does.
  bool rename(const QString& relative, const QString& new_name) {
    const QModelIndex index = explorer_->model()->index(at(relative));
    // True means that the model took the edit, not that the new name lasted: a rename that is
    // undone also returns true, so tests look at the disk afterwards.
    return index.isValid() && explorer_->model()->setData(index, new_name);
  }

  // Members are destroyed in reverse order, so the tree and its explorer go before the host they
  // call and before the folder they show.
  QTemporaryDir tmp_;
  QString root_;
  FakeHost host_;
  std::unique_ptr<QTreeView> tree_;
  WorkdirExplorer* explorer_ = nullptr;  // owned by the tree
  QStringList opened_;
};

TEST_F(ExplorerTest, SettingTheWorkDirectoryMakesItCurrentAndReportsIt) {
  ASSERT_TRUE(explorer_->set_filesystem(root_));
  EXPECT_EQ(QDir::currentPath(), root_);
  EXPECT_EQ(explorer_->work_directory(), root_);
  // The report ends with one line break and the prompt begins with another, which gives the blank
  // line before >>>.
  EXPECT_EQ(host_.terminal, "Work directory is in " + root_ + "\n\n>>> ");
  EXPECT_EQ(host_.status, "Current Workdir: " + root_);
  EXPECT_EQ(explorer_->model()->filePath(tree_->rootIndex()), root_);
  EXPECT_FALSE(explorer_->model()->isReadOnly());

  // A missing folder is refused and the earlier work directory stays in force.
  EXPECT_FALSE(explorer_->set_filesystem(at("missing")));
  EXPECT_EQ(explorer_->work_directory(), root_);

  qxgui::ScopedScriptedDialogs script;
  QDir().mkpath(at("sub"));
  // The detour through the parent has to be cleaned up, since the result is compared with the
  // plain path of sub.
  script->answer_path(at("sub/../sub"));
  explorer_->select_project_folder();
  EXPECT_EQ(explorer_->work_directory(), at("sub"));
  EXPECT_EQ(script->shown().at(0).title, "Select Project Folder");
}

TEST_F(ExplorerTest, CifFilesKeepTheirExtensionAndRenamesReachTheMaterials) {
  write(at("cifs/a.cif"));
  write(at("cifs/c.cif"));
  host_.cif = at("cifs");
  explorer_->set_filesystem(root_);

  // The changed extension is undone, so the file keeps its name and the materials hear nothing.
  EXPECT_TRUE(rename("cifs/a.cif", "a.txt"));
  EXPECT_TRUE(exists(at("cifs/a.cif")));
  EXPECT_FALSE(exists(at("cifs/a.txt")));
  EXPECT_TRUE(host_.material_events.isEmpty());

  EXPECT_TRUE(rename("cifs/a.cif", "b.cif"));
  EXPECT_TRUE(exists(at("cifs/b.cif")));
  // Materials are known by the file name without .cif, so a.cif to b.cif arrives as a to b.
  EXPECT_EQ(host_.material_events, (QStringList{"rename a b"}));

  // Renaming the CIF folder itself moves the host's path along with it.
  EXPECT_TRUE(rename("cifs", "structures"));
  EXPECT_EQ(host_.cif, at("structures"));
}

TEST_F(ExplorerTest, RenamingTheResultsFolderAsksAndFollowsOrUndoes) {
  write(at("MANUAL_1/job/job.sum"));
  host_.results = at("MANUAL_1");
  explorer_->set_filesystem(root_);
  qxgui::ScopedScriptedDialogs script;

  // Cancel puts the old folder name back and leaves the results path alone; Ok, further down,
  // keeps the new name and moves the path.
  script->answer(QMessageBox::Cancel);
  EXPECT_TRUE(rename("MANUAL_1", "MANUAL_9"));
  EXPECT_TRUE(exists(at("MANUAL_1")));
  EXPECT_EQ(host_.results, at("MANUAL_1"));
  EXPECT_TRUE(script->message_texts().at(0).startsWith("You are renaming the current results"));

  script->answer(QMessageBox::Ok);
  EXPECT_TRUE(rename("MANUAL_1", "MANUAL_9"));
  EXPECT_EQ(host_.results, at("MANUAL_9"));
  EXPECT_TRUE(exists(at("MANUAL_9/job/job.sum")));

  // Forgets the earlier dialogs, so that at(0) below is the question asked by the next rename.
  script->clear();
  script->answer(QMessageBox::Cancel);
  // A file deep inside the results folder also asks first, with a wording of its own.
  EXPECT_TRUE(rename("MANUAL_9/job/job.sum", "other.sum"));
  EXPECT_TRUE(exists(at("MANUAL_9/job/job.sum")));
  EXPECT_TRUE(script->message_texts().at(0).startsWith("You are renaming files and folders inside"));
}

TEST_F(ExplorerTest, RenamesThatWouldBreakLoadedFilesAreUndone) {
  write(at("data/p.xy"));
  write(at("irf/i.irf"));
  write(at("other.txt"));
  host_.patterns = {at("data/p.xy")};
  host_.irfs = {at("irf/i.irf")};
  explorer_->set_filesystem(root_);
  qxgui::ScopedScriptedDialogs script;

  // The folder is renamed, not the loaded file, but the file's stored path would break all the
  // same.
  EXPECT_TRUE(rename("data", "moved"));
  EXPECT_TRUE(exists(at("data/p.xy")));
  // The same new name can be used again because the first rename was undone.
  EXPECT_TRUE(rename("irf", "moved"));
  EXPECT_TRUE(exists(at("irf/i.irf")));
  EXPECT_EQ(script->message_texts(),
            (QStringList{"Cannot rename (" + at("moved") + "), loaded pattern file paths will get corrupted",
                         "Cannot rename (" + at("moved") + "), loaded IRF file paths will get corrupted"}));

  // No loaded file is touched, so this rename stands.
  EXPECT_TRUE(rename("other.txt", "renamed.txt"));
  EXPECT_TRUE(exists(at("renamed.txt")));
}

TEST_F(ExplorerTest, DeletingRefusesLoadedFilesAndForgetsDeletedHeldPaths) {
  write(at("data/p.xy"));
  write(at("cifs/a.cif"));
  write(at("cifs2/z.cif"));
  write(at("QXAUTO_1/job/out.sum"));
  write(at("loose.txt"));
  host_.patterns = {at("data/p.xy")};
  host_.results = at("QXAUTO_1");
  host_.cif = at("cifs");
  explorer_->set_filesystem(root_);

  // The folder data is kept because it holds a loaded pattern. The refusal does not stop the
  // others: the remaining three are deleted and returned in the order given.
  const auto removed =
      explorer_->delete_paths({at("data"), at("cifs/a.cif"), at("QXAUTO_1"), at("loose.txt")});
  EXPECT_EQ(removed, (QStringList{at("cifs/a.cif"), at("QXAUTO_1"), at("loose.txt")}));
  EXPECT_TRUE(exists(at("data/p.xy")));
  EXPECT_EQ(host_.material_events, (QStringList{"remove a"}));
  EXPECT_TRUE(host_.results.isEmpty());

  // Deleting the whole CIF folder clears the materials in one step and empties the held path.
  explorer_->delete_paths({at("cifs")});
  EXPECT_TRUE(host_.cif.isEmpty());
  EXPECT_EQ(host_.material_events.last(), "clear");

  // a .cif outside the CIF folder is just a file
  host_.cif = at("data");
  explorer_->delete_paths({at("cifs2/z.cif")});
  // Still the two events from before, remove a and clear.
  EXPECT_EQ(host_.material_events.size(), 2);
}

TEST_F(ExplorerTest, DeleteKeyAsksWithTheSelectedPaths) {
  write(at("a.txt"));
  write(at("b.txt"));
  explorer_->set_filesystem(root_);
  auto* selection = tree_->selectionModel();
  // Select adds to the selection without clearing it, so both files are selected after the second
  // call.
  selection->select(explorer_->model()->index(at("a.txt")), QItemSelectionModel::Select);
  selection->select(explorer_->model()->index(at("b.txt")), QItemSelectionModel::Select);
  qxgui::ScopedScriptedDialogs script;

  script->answer(QMessageBox::Cancel);
  explorer_->delete_selection();
  EXPECT_TRUE(exists(at("a.txt")));
  // The question lists every selected path on its own line, so the user sees what Ok will delete.
  EXPECT_EQ(
      script->message_texts().at(0),
      "Are you sure you want to delete the following files/folders?\n\n" + at("a.txt") + "\n" + at("b.txt"));

  script->answer(QMessageBox::Ok);
  explorer_->delete_selection();
  EXPECT_FALSE(exists(at("a.txt")));
  EXPECT_FALSE(exists(at("b.txt")));
}

TEST_F(ExplorerTest, ClearingTheWorkDirectoryRemovesOnlyRunFolders) {
  // One folder for each of five run prefixes, plus a data folder and a loose file that have to
  // survive.
  for (const char* f :
       {"QXSEARCH_1/x", "SIMULATE_2/x", "MANUAL_3/x", "QXAUTO_4/x", "QXSEQ_5/x", "data/p.xy", "notes.txt"}) {
    write(at(f));
  }
  explorer_->set_filesystem(root_);
  qxgui::ScopedScriptedDialogs script;
  script->answer(QMessageBox::Cancel);
  explorer_->clear_work_directory();
  EXPECT_TRUE(exists(at("MANUAL_3")));
  EXPECT_EQ(script->message_texts().at(0), "Are you sure you want to delete all your previous jobs?");

  script->answer(QMessageBox::Ok);
  explorer_->clear_work_directory();
  // Comparing the complete listing shows both that all five run folders are gone and that nothing
  // else was taken.
  EXPECT_EQ(QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{"data", "notes.txt"}));
}

TEST(ExplorerPaths, CopySetKeepsOnlyTopmostPaths) {
  // A path below another listed path is dropped even when it comes first; the rest keep their
  // order.
  EXPECT_EQ(qxgui::top_level_paths({"/w/f/inner.txt", "/w/f", "/w/g.txt", "/w/f/sub/deep"}),
            (QStringList{"/w/f", "/w/g.txt"}));
  // Being inside is decided by whole path parts: /w/ab begins with the text /w/a but is its
  // neighbour, not its child.
  EXPECT_EQ(qxgui::top_level_paths({"/w/ab", "/w/a"}), (QStringList{"/w/ab", "/w/a"}));
  EXPECT_TRUE(qxgui::is_same_or_inside("/w/a/b", "/w/a"));
  EXPECT_FALSE(qxgui::is_same_or_inside("/w/ab", "/w/a"));
}

TEST_F(ExplorerTest, PastingNamesCopiesFreelyAndCopiesAFolderIntoItselfOnce) {
  write(at("data.xy"), "1 2\n");
  write(at("README"));
  write(at("f/inner.txt"), "inner");
  // Five hours back, so a copy stamped with the current time could not match by accident.
  const auto old_time = std::filesystem::last_write_time(at("data.xy").toStdString()) - std::chrono::hours(5);
  std::filesystem::last_write_time(at("data.xy").toStdString(), old_time);
  const QString scratch = at("tmp_dir_for_safe_copy_in_filesystem");

  EXPECT_EQ(qxgui::copy_into(at("data.xy"), root_, scratch), at("data_copy_1.xy"));
  // The first number is taken by now, so the next free one is used.
  EXPECT_EQ(qxgui::copy_into(at("data.xy"), root_, scratch), at("data_copy_2.xy"));
  EXPECT_EQ(std::filesystem::last_write_time(at("data_copy_2.xy").toStdString()), old_time);
  EXPECT_EQ(qxgui::copy_into(at("README"), root_, scratch), at("README_copy_1"));
  // A folder gets just a number, without the word copy that files get.
  EXPECT_EQ(qxgui::copy_into(at("f"), root_, scratch), at("f_1"));
  write(scratch + "/user_file");  // a folder of the user's that carries the scratch name
  // Inside f the name f is still free, so no number is added. The copy holds inner.txt but not a
  // copy of itself, which is what f/f/f would be.
  EXPECT_EQ(qxgui::copy_into(at("f"), at("f"), scratch), at("f/f"));
  EXPECT_TRUE(exists(at("f/f/inner.txt")));
  EXPECT_FALSE(exists(at("f/f/f")));
  EXPECT_TRUE(exists(scratch + "/user_file"));
  // No numbered scratch folder may be left behind either.
  EXPECT_FALSE(exists(scratch + "_1"));
  QString error;
  // Failure is reported as an empty path plus a text in error.
  EXPECT_TRUE(qxgui::copy_into(at("nothing"), root_, scratch, &error).isEmpty());
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(ExplorerTest, CopyAndPasteThroughTheClipboard) {
  write(at("f/inner.txt"));
  write(at("g.txt"));
  explorer_->set_filesystem(root_);
  // The inner file is dropped from the clipboard because its folder is copied as well.
  explorer_->copy_paths({at("f/inner.txt"), at("f"), at("g.txt")});
  EXPECT_EQ(explorer_->clipboard(), (QStringList{at("f"), at("g.txt")}));
  explorer_->paste();  // nothing selected: into the work directory
  // The work directory already holds f and g.txt, so both copies get new names.
  EXPECT_TRUE(exists(at("f_1/inner.txt")));
  EXPECT_TRUE(exists(at("g_copy_1.txt")));
  EXPECT_TRUE(explorer_->clipboard().isEmpty());

  // Pasting emptied the clipboard, so the file has to be copied again.
  explorer_->copy_paths({at("g.txt")});
  const QModelIndex inner = explorer_->model()->index(at("f/inner.txt"));
  // Sets the current item as well as the selection, since the paste goes by the current item's
  // folder.
  tree_->setCurrentIndex(inner);
  tree_->selectionModel()->select(inner, QItemSelectionModel::Select);
  explorer_->paste();  // into the folder of the current item
  // The name is free in that folder, so it stays g.txt.
  EXPECT_TRUE(exists(at("f/g.txt")));
}

TEST_F(ExplorerTest, ShowFileAndDoubleClickOpenFiles) {
  write(at("notes.txt"), "hello\nworld\n");
  explorer_->set_filesystem(root_);
  const QModelIndex index = explorer_->model()->index(at("notes.txt"));
  tree_->selectionModel()->select(index, QItemSelectionModel::Select);
  explorer_->show_file();
  // Asserted because the following lines use the window through this pointer.
  ASSERT_NE(explorer_->text_view(), nullptr);
  EXPECT_EQ(explorer_->text_view()->windowTitle(), "File Text");
  EXPECT_EQ(explorer_->text_view()->text(), "hello\nworld\n");
  explorer_->text_view()->close();

  // Emits the tree's signal directly, with no mouse involved; the recording opener then receives
  // the path.
  emit tree_->doubleClicked(index);
  EXPECT_EQ(opened_, (QStringList{at("notes.txt")}));
}

TEST_F(ExplorerTest, TreeKeysCopyPasteAndDelete) {
  write(at("a.txt"));
  explorer_->set_filesystem(root_);
  const QModelIndex index = explorer_->model()->index(at("a.txt"));
  tree_->setCurrentIndex(index);
  tree_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
  auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // Delivered before the call returns, so the effect of a key can be checked on the next line.
    QCoreApplication::sendEvent(tree_.get(), &event);
  };
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(explorer_->clipboard(), (QStringList{at("a.txt")}));
  // The current item is a file, so the paste goes into its folder, where a.txt exists and the copy
  // becomes a_copy_1.txt.
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(exists(at("a_copy_1.txt")));

  qxgui::ScopedScriptedDialogs script;
  // Set before the key is pressed, because the question is asked while the event is being handled.
  script->answer(QMessageBox::Ok);
  press(Qt::Key_Delete, Qt::NoModifier);
  EXPECT_FALSE(exists(at("a.txt")));
  EXPECT_TRUE(exists(at("a_copy_1.txt")));
}

}  // namespace
