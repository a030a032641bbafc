// The Queried and Selected Materials tables in the window: loading a CIF folder with bad files,
// submitting, deleting and renaming structures.
#include "qxgui/materials/materials_tables.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "qxgui/widgets/dialogs.h"
#include "qxgui/app/terminal.h"
#include "window_fixture.h"

namespace {

using qxgui::ColumnTable;
using qxgui::MaterialsTables;

// Checks how a folder of CIF files becomes the Queried Materials table, how rows are copied into
// Selected Materials, and how deleting or renaming a row carries through to the rest of the
// window. The tests act through the window's actions, views and models, then compare the two
// tables, the cif_data map, the files on disk, the message boxes and the terminal text. These must
// stay in step: a rename, for instance, has to reach the file, the map key and both tables, or
// none of them. A folder must be loaded before rows can be selected, and rows submitted before the
// selection table can be edited.
const QString kExampleCifs = QStringLiteral(KALVENOR_FIXTURES "/../../examples/cifs");

class MaterialsTablesTest : public qxgui_test::WindowInWorkDir {
 protected:
  void SetUp() override {
    // The base class has to be set up first, because window_ is used on the next line.
    WindowInWorkDir::SetUp();
    materials = window_->materials();
    ASSERT_NE(materials, nullptr);
  }

  /// A folder "cifs" in the work directory holding copies of the example CIF files.
  QString example_folder(const QStringList& names = {"Silicon", "Corundum", "Rutile"}) {
    // mkpath also succeeds when the folder exists already. QFile::copy never overwrites, so an
    // example placed here earlier stays as it was.
    QDir(dir_.path()).mkpath("cifs");
    for (const QString& name : names)
      QFile::copy(kExampleCifs + "/" + name + ".cif", dir_.filePath("cifs/" + name + ".cif"));
    return dir_.filePath("cifs");
  }
  // Lists the identifiers in the order of the table's own rows, which need not be the order a
  // sorted view shows. The column is looked up by name, so its position does not matter.
  QStringList identifiers(const ColumnTable& table) const {
    QStringList ids;
    const int col = table.column("identifier");
    for (const auto& row : table.rows) ids << row[col].toString();
    return ids;
  }
  // The row numbers are those of the model attached to the view, so they follow the view's
  // sorting. Select adds to what is already selected, which is why the selection is cleared first
  // and several rows can be gathered in the loop; the Rows flag widens column 0 to the whole row.
  void select_rows(QTableView* view, const QList<int>& rows) {
    view->clearSelection();
    for (int r : rows)
      view->selectionModel()->select(view->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  void press_delete(QTableView* view) {
    // sendEvent delivers the key directly and returns once it has been handled, so the view needs
    // no focus and the result can be checked at once. The event stays owned by the caller and may
    // live on the stack.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
  }
  QString terminal() const { return window_->terminal()->text(); }

  MaterialsTables* materials = nullptr;
  // Supplies the answers to dialogs and collects message texts, so a test can count the boxes that
  // would have been shown.
  qxgui::ScopedScriptedDialogs dialogs;
};

TEST_F(MaterialsTablesTest, LoadingAFolderListsGoodFilesAndNamesEveryBadOneWithItsReason) {
  const QString folder = example_folder({"Silicon", "Corundum", "Broken_example"});
  write("cifs/empty.cif", "");
  write("cifs/notes.txt", "not a structure");
  // The length is given because the data begins with a null byte, where a plain C string would end
  // at once.
  write("cifs/binary.cif", QByteArray("\x00\x01\x02 data_ loop_ ;", 14));
  QFile::copy(kExampleCifs + "/Silicon.cif", folder + "/Silicon.cif.cif");  // same identifier
  // Only the beta angle is left out, so the reason reported must name exactly that field.
  write("cifs/no_angle.cif",
        "data_x\n_cell_length_a 1\n_cell_length_b 1\n_cell_length_c 1\n"
        "_cell_angle_alpha 90\n_cell_angle_gamma 90\n_space_group_IT_number 1\n");
  // The answer must be ready before the trigger, because the action asks for the folder while it
  // runs.
  dialogs->answer_path(folder);
  window_->action("actionSearch_in_Local_Database")->trigger();

  EXPECT_EQ(window_->cif_folder(), folder);
  // Silicon appears once although two files give that identifier; the second file is reported
  // instead of adding a row.
  EXPECT_EQ(identifiers(window_->materials_table), (QStringList{"Corundum", "Silicon"}));
  EXPECT_EQ(window_->materials_table.columns.mid(0, 3), (QStringList{"provider", "identifier", "formula"}));
  EXPECT_EQ(materials->cif_data.size(), 2u);
  // Two boxes are expected. The first names files with their extension and includes the duplicate
  // identifier; the second lists files with missing data or fields by bare name.
  const QStringList boxes = dialogs->message_texts();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[0].startsWith("CIF READ ERROR: The following CIF files could not be loaded:\n"));
  for (const char* bad : {"Broken_example.cif", "binary.cif", "Silicon.cif.cif"})
    EXPECT_TRUE(boxes[0].contains(QString("\n - ") + bad + "\n  ")) << bad;
  EXPECT_TRUE(boxes[0].contains("another file gives the same identifier 'Silicon'"));
  EXPECT_TRUE(boxes[1].startsWith("CIF READ ERROR: The following CIF files could not be loaded \n\n "));
  EXPECT_TRUE(boxes[1].contains("\n - empty: the file holds no data block\n")) << boxes[1].toStdString();
  EXPECT_TRUE(boxes[1].contains("\n - no_angle: no number in _cell_angle_beta\n"));
  EXPECT_TRUE(boxes[1].endsWith("\n\n Some fields were missing or could not be read as numbers"));
  EXPECT_TRUE(window_->tab_shown(window_->materials_tabs(), "Queried Materials"));
  EXPECT_EQ(window_->materials_tabs()->tabText(window_->materials_tabs()->currentIndex()),
            "Queried Materials");
  EXPECT_TRUE(terminal().contains("Loading materials from local folder " + folder + "...\nLoaded 2 files\n"));
}

// An empty path counts as a cancelled dialog and loads the work directory. A folder that does not
// exist must leave both the current folder and the rows as they were.
TEST_F(MaterialsTablesTest, CancelledDialogLoadsTheWorkDirectoryAndAVanishedFolderFallsBack) {
  write("Silicon.cif", [] {
    QFile f(kExampleCifs + "/Silicon.cif");
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }());
  dialogs->answer_path("");
  materials->search_local_database();
  EXPECT_EQ(QDir(window_->cif_folder()).canonicalPath(), QDir(dir_.path()).canonicalPath());
  EXPECT_EQ(identifiers(window_->materials_table), QStringList{"Silicon"});

  const QString previous = window_->cif_folder();
  materials->load_folder(dir_.filePath("gone"));
  EXPECT_EQ(window_->cif_folder(), previous);
  EXPECT_TRUE(terminal().contains("ERROR loading materials from " + dir_.filePath("gone") +
                                  ", returning to previous folder\n"));
  EXPECT_EQ(identifiers(window_->materials_table), QStringList{"Silicon"});
}

TEST_F(MaterialsTablesTest, SubmittingTwiceKeepsOneCopyAndDeletingEveryRowLeavesAnEmptySelection) {
  materials->load_folder(example_folder());
  // Sorting fixes the view rows as Corundum 0, Rutile 1 and Silicon 2, so the row numbers used
  // below have a known meaning.
  window_->query_table()->sortByColumn(window_->materials_table.column("identifier"), Qt::AscendingOrder);
  select_rows(window_->query_table(), {0, 2});  // Corundum, Silicon in the sorted view
  materials->update_selection();
  EXPECT_EQ(window_->selection_table.row_count(), 2);
  QStringList selected = identifiers(window_->selection_table);
  selected.sort();
  EXPECT_EQ(selected, (QStringList{"Corundum", "Silicon"}));
  EXPECT_TRUE(terminal().contains("Selection consists of 2 phases\n"));

  // Two of these three rows were submitted before. The selection grows from 2 to 3 rows, not to 5,
  // and its labels run from 0 without a gap.
  select_rows(window_->query_table(), {0, 1, 2});
  materials->update_selection();
  EXPECT_EQ(window_->selection_table.row_count(), 3);
  EXPECT_EQ(window_->selection_table.row_labels, (QStringList{"0", "1", "2"}));
  EXPECT_TRUE(terminal().contains("New selection consists of 3 phases\n"));

  select_rows(window_->selected_table(), {1});
  EXPECT_EQ(materials->candidate_identifiers().size(), 1);
  select_rows(window_->selected_table(), {0, 1, 2});
  press_delete(window_->selected_table());
  // An empty selection table is not the same as having none: the flag stays set and the tab stays
  // visible with 0 rows.
  EXPECT_TRUE(window_->has_selection_table);
  EXPECT_EQ(window_->selection_table.row_count(), 0);
  EXPECT_TRUE(window_->tab_shown(window_->materials_tabs(), "Selected Materials"));
  EXPECT_TRUE(terminal().contains("Deleted 3 phases from Selected Materials\n"));
  EXPECT_TRUE(materials->candidate_identifiers().isEmpty());

  // View row 1 is Rutile. Deleting it must also drop its entry in cif_data, so both counts go from
  // 3 to 2.
  select_rows(window_->query_table(), {1});
  press_delete(window_->query_table());
  EXPECT_EQ(window_->materials_table.row_count(), 2);
  EXPECT_EQ(materials->cif_data.size(), 2u);
  EXPECT_TRUE(terminal().contains("Deleted 1 phases from Queried Materials\n"));
}

TEST_F(MaterialsTablesTest, RenamingInTheSelectionRenamesTheFileAndTheQueriedRow) {
  const QString folder = example_folder();
  materials->load_folder(folder);
  select_rows(window_->query_table(), {0, 1, 2});
  materials->update_selection();
  auto* model = window_->selection_model();
  const int col = window_->selection_table.column("identifier");
  // The row is found in the table's own order and used on the table's model directly, not through
  // the view, so sorting cannot shift it.
  const int row = static_cast<int>(identifiers(window_->selection_table).indexOf("Rutile"));

  // This one edit has to rename the file, the queried row and the map key before setData returns;
  // the checks follow without running the event loop.
  ASSERT_TRUE(model->setData(model->index(row, col), "TiO2_rutile", Qt::EditRole));
  EXPECT_TRUE(QFile::exists(folder + "/TiO2_rutile.cif"));
  EXPECT_FALSE(QFile::exists(folder + "/Rutile.cif"));
  EXPECT_TRUE(identifiers(window_->materials_table).contains("TiO2_rutile"));
  EXPECT_TRUE(materials->cif_data.count("TiO2_rutile"));
  EXPECT_FALSE(materials->cif_data.count("Rutile"));
  EXPECT_TRUE(dialogs->message_texts().isEmpty());
}

TEST_F(MaterialsTablesTest, RenamesToATakenOrPathLikeNameAreRefusedAndNothingIsRenamed) {
  const QString folder = example_folder();
  write("cifs/Taken.cif", "data_t\n");  // not a structure, but the file name is taken
  materials->load_folder(folder);
  // Loading has already reported Taken.cif as unreadable, and that box must not be counted with
  // the refusals.
  dialogs->clear();
  auto* model = window_->materials_model();
  const int col = window_->materials_table.column("identifier");
  const int row = static_cast<int>(identifiers(window_->materials_table).indexOf("Silicon"));
  // Corundum is taken by another row, while Taken is only a file name on disk. The names with
  // slashes or dots could lead out of the folder, and the last is blank.
  for (const QString& bad : {QString("Corundum"), QString("../Si"), QString("a/b"), QString(".."),
                             QString("Taken"), QString("  ")}) {
    dialogs->clear();
    model->setData(model->index(row, col), bad, Qt::EditRole);
    EXPECT_EQ(identifiers(window_->materials_table)[row], "Silicon") << bad.toStdString();
    ASSERT_EQ(dialogs->message_texts().size(), 1) << bad.toStdString();
    // The message repeats the name exactly as typed, even when it consists of spaces.
    EXPECT_TRUE(dialogs->message_texts()[0].startsWith("Cannot rename Silicon to " + bad + ": "))
        << bad.toStdString();
  }
  EXPECT_TRUE(QFile::exists(folder + "/Silicon.cif"));
  EXPECT_TRUE(materials->cif_data.count("Silicon"));
  // Three examples plus Taken.cif make 4, so no refused rename left an extra file behind.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
}

}  // namespace
