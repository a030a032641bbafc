// Project files: written whole or not at all, refused with a reason when not whole, and restoring the
// window as it was, also after the project folder moved or lost some of its files.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <cstdio>
#include <thread>

#include "qxgui/app/terminal.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/jobs/scheduler.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/project/project_file.h"
#include "qxgui/project/project_state.h"
#include "qxgui/protocols/generation_runner.h"
#include "qxgui/protocols/qxsearchparams.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/toolbar.h"
#include "window_fixture.h"

namespace {

using qxgui::ProjectFileError;
using qxgui::ProjectValues;

const QString kExamples = QStringLiteral(KALVENOR_FIXTURES "/../../examples");
const QString kBin = QStringLiteral(KALVENOR_BIN_DIR "/resources/qxsuite/linux/");
constexpr char kChildEnv[] = "QX_PROJECT_SAVE_CHILD";

QByteArray read_all(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write_all(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QStringList files_in(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }

ProjectValues sample_values(int size = 3) {
  QStringList many;
  for (int i = 0; i < size; ++i) many << QString("entry %1, with \"quotes\" = and ; [brackets]").arg(i);
  return {{"mainwindow/workdir", "/some where/ü"},
          {"mainwindow/querymaterials", QVariant()},
          {"toolbar/npatt", "0"},
          {"toolbar/pattern", 2},
          {"qxauto/workflow", many.join("\n")}};
}

// ---- the file itself ----

TEST(ProjectFile, ValuesReadBackAsWrittenAndNoneStaysNone) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.qxapp");
  qxgui::write_project_file(path, sample_values());
  const QVariantMap read = qxgui::read_project_file(path);
  for (const auto& [key, value] : sample_values()) {
    ASSERT_TRUE(read.contains(key)) << key.toStdString();
    EXPECT_EQ(read[key].isValid(), value.isValid()) << key.toStdString();
    if (value.isValid()) {
      EXPECT_EQ(read[key].toString(), value.toString()) << key.toStdString();
    }
  }
  EXPECT_EQ(files_in(dir.path()), QStringList{"p.qxapp"});  // nothing left beside it
}

TEST(ProjectFile, FilesThatAreNotWholeProjectsAreRefusedWithTheReason) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.qxapp");
  qxgui::write_project_file(good, sample_values(50));
  const QByteArray whole = read_all(good);
  QByteArray flipped = whole;
  flipped[whole.size() / 2] = flipped[whole.size() / 2] == 'a' ? 'b' : 'a';
  QByteArray newer = whole;
  newer.replace("format=1", "format=7");
  struct Case {
    const char* name;
    QByteArray content;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"cut in the middle", whole.left(whole.size() / 2), "is incomplete"},
      {"cut in the checksum", whole.left(whole.size() - 10), "is incomplete"},
      {"one byte changed", flipped, "is damaged"},
      {"newer format", newer, "newer version of KalvenorAPP (project format 7"},
      {"another program's settings", "[General]\napplication=Other\nformat=1\n",
       "is not a KalvenorAPP project"},
      {"not a settings file", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), "is not a KalvenorAPP project"},
      {"empty", "", "is not a KalvenorAPP project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath("bad.qxapp");
    write_all(path, c.content);
    try {
      qxgui::read_project_file(path);
      ADD_FAILURE() << "read";
    } catch (const ProjectFileError& e) {
      EXPECT_TRUE(QString(e.what()).startsWith("bad.qxapp ")) << e.what();
      EXPECT_TRUE(QString(e.what()).contains(c.reason)) << e.what();
    }
  }
  // Line ends changed on the way (a mail or another system) do not count as damage.
  QByteArray crlf = whole;
  crlf.replace("\n", "\r\n");
  write_all(dir.filePath("crlf.qxapp"), crlf);
  EXPECT_EQ(qxgui::read_project_file(dir.filePath("crlf.qxapp")).value("toolbar/pattern").toInt(), 2);
  EXPECT_THROW(qxgui::read_project_file(dir.filePath("absent.qxapp")), ProjectFileError);
}

TEST(ProjectFile, AFailedSaveLeavesThePreviousFileAsItWas) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.qxapp");
  qxgui::write_project_file(path, sample_values(1));
  const QByteArray before = read_all(path);
  // Failure after the new content was written out (the disk filled up, the program stopped).
  EXPECT_THROW(
      qxgui::write_project_file(path, sample_values(100), [] { throw std::runtime_error("disk full"); }),
      std::runtime_error);
  EXPECT_EQ(read_all(path), before);
  EXPECT_EQ(files_in(dir.path()), QStringList{"p.qxapp"});
  // A folder that cannot hold the file (its parent is a file; permissions do not stop root).
  try {
    qxgui::write_project_file(path + "/inside.qxapp", sample_values());
    ADD_FAILURE() << "written";
  } catch (const ProjectFileError& e) {
    EXPECT_TRUE(QString(e.what()).contains("could not be saved in " + path + "/inside.qxapp")) << e.what();
    EXPECT_TRUE(QString(e.what()).contains("previous file, if any, is unchanged")) << e.what();
  }
  EXPECT_EQ(read_all(path), before);
}

// Child side of the next test: saves a large project and stops for good just before the new file
// takes the old one's place, telling the parent on standard output.
TEST(ProjectFile, SaveChild) {
  const QByteArray target = qgetenv(kChildEnv);
  if (target.isEmpty()) GTEST_SKIP() << "runs as a child of KilledDuringSaveKeepsThePreviousFile";
  qxgui::write_project_file(QString::fromUtf8(target), sample_values(20000), [] {
    std::fputs("about to replace\n", stdout);
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
}

TEST(ProjectFile, KilledDuringSaveKeepsThePreviousFile) {
  qxgui_test::app();
  QTemporaryDir dir;
  const QString path = dir.filePath("p.qxapp");
  qxgui::write_project_file(path, sample_values(2));
  const QByteArray before = read_all(path);

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildEnv, path);
  child.setProcessEnvironment(env);
  child.setWorkingDirectory(dir.path());  // earlier tests may have left the process in a removed folder
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ProjectFile.SaveChild"});
  ASSERT_TRUE(child.waitForStarted());
  QByteArray said;
  while (!said.contains("about to replace") && child.state() == QProcess::Running) {
    child.waitForReadyRead(-1);
    said += child.readAllStandardOutput();
  }
  ASSERT_TRUE(said.contains("about to replace")) << said.toStdString();
  child.kill();
  child.waitForFinished(-1);
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(read_all(path), before);
  EXPECT_EQ(files_in(dir.path()), QStringList{"p.qxapp"});  // and no half-written file beside it
  EXPECT_EQ(qxgui::read_project_file(path).value("toolbar/pattern").toInt(), 2);
}

// ---- the window ----

class ProjectWindowTest : public qxgui_test::WindowInWorkDir {
 protected:
  bool wait_for(const std::function<void()>& start) {
    QSignalSpy idle(window_->scheduler(), &qxgui::ProcessScheduler::all_finished);
    start();
    return idle.count() > 0 || idle.wait(120000);
  }

  /// Three scans with their resolution file in data/, checked, with backgrounds and peaks.
  void import_scans(int count = 3) {
    QDir().mkpath(dir_.filePath("data"));
    QFile::copy(kExamples + "/series/lab.irf", dir_.filePath("data/lab.irf"));
    qxgui::PatternGroup group;
    for (int i = 0; i < count; ++i) {
      const QString name = QString("scan_%1.xye").arg(i, 2, 10, QChar('0'));
      QFile::copy(kExamples + "/series/" + name, dir_.filePath("data/" + name));
      add_lab_scan(group, dir_.filePath("data/" + name), dir_.filePath("data/lab.irf"));
    }
    ASSERT_TRUE(ws_->set_patterns({group}));
    QList<int> rows;
    for (int i = 0; i < count; ++i) rows << i;
    ws_->toolbar()->grid()->check_indexes(rows, {0});
    ws_->background_values(-3.0, 6.0);
    ws_->peak_values(0.1, 3.0);
  }

  /// Everything a project holds: patterns, materials and selection, panel fields, both editors'
  /// control files, a workflow with a relation and a profile-matching choice, and a finished manual
  /// refinement whose results are shown.
  void build_full_state() {
    ASSERT_TRUE(QFile::exists(kBin + "qx2k"));
    window_->generation(false)->set_converter(kBin + "Morvik");
    window_->generation(true)->set_converter(kBin + "Morvik");
    import_scans();
    const QString cifs = dir_.filePath("cifs");
    QDir().mkpath(cifs);
    QFile::copy(kExamples + "/cifs/Silicon.cif", cifs + "/Silicon.cif");
    window_->materials()->load_folder(cifs);
    QTableView* view = window_->query_table();
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->materials()->update_selection();
    window_->filter_field()->setText("Si");

    qxgui::SearchParams* search = window_->search_panel();
    search->background_combo->setCurrentIndex(1);
    search->cheb_order->setText("9");
    search->scan_r0->setText("0.123");
    search->degelder->setText("0.77");

    qxgui::AutoRietveld* automatic = window_->auto_panel();
    ASSERT_TRUE(wait_for([&] { automatic->button_plusplus->click(); }));
    ASSERT_EQ(automatic->pattern_pcrs.size(), 3u) << window_->terminal()->text().toStdString();
    for (const QStringList& step :
         {QStringList{"Pattern 0", "Scale Factors"}, QStringList{"Pattern 0", "Zero"}}) {
      const auto item = automatic->parameter_tree.find(step);
      ASSERT_TRUE(item);
      automatic->set_parameter_state(*item, Qt::Checked);
      automatic->button_select_step->click();
    }
    automatic->new_limit({{QStringList{"Pattern 0", "Zero"}, qxgui::LimitFields{"-0.1", "0.1", "0", "1"}}});
    automatic->make_lebail_actions("Silicon");
    automatic->lebail_const.at("Silicon")->setChecked(true);
    automatic->sequential_check->setChecked(true);
    automatic->line_elements->setText("O");
    automatic->rat->setText("0.25");

    qxgui::ManualParams* manual = window_->manual_panel();
    ASSERT_TRUE(wait_for([&] { manual->button_plusplus->click(); }));
    ASSERT_EQ(manual->pattern_pcrs.size(), 3u);
    manual->pattern_combo->setCurrentIndex(1);
    ASSERT_TRUE(wait_for([&] { manual->run_qx_new->click(); }));
    ASSERT_FALSE(window_->results_path().isEmpty());
    ws_->toolbar()->update_combo(2, 0);
    dialogs_->clear();
  }

  /// Writes the project through "Save As".
  QString save_as(const QString& name) {
    const QString path = dir_.filePath(name);
    dialogs_->answer_path(path);
    window_->action("actionSave_As")->trigger();
    return path;
  }

  /// A second window that loads `path` through "Load".
  std::unique_ptr<qxgui::MainWindow> load_in_new_window(const QString& path) {
    auto other = std::make_unique<qxgui::MainWindow>();
    dialogs_->answer_path(path);
    other->action("actionLoad")->trigger();
    return other;
  }

  static std::map<QString, QVariant> state_of(qxgui::MainWindow& w) {
    std::map<QString, QVariant> out;
    for (const auto& [key, value] : w.project()->capture()) out[key] = value;
    return out;
  }

  qxgui::ScopedScriptedDialogs dialogs_;
};

TEST_F(ProjectWindowTest, ALoadedProjectShowsTheWindowAsItWasSaved) {
  build_full_state();
  const QString path = save_as("work.qxapp");
  EXPECT_EQ(window_->project_file, path);
  EXPECT_TRUE(dialogs_->message_texts().isEmpty()) << dialogs_->message_texts().join("\n").toStdString();

  auto other = load_in_new_window(path);
  EXPECT_TRUE(dialogs_->message_texts().isEmpty()) << dialogs_->message_texts().join("\n").toStdString();
  EXPECT_EQ(other->project_file, path);
  // Every saved key holds the same value in both windows.
  const auto saved = state_of(*window_);
  const auto loaded = state_of(*other);
  for (const auto& [key, value] : saved) {
    EXPECT_EQ(loaded.at(key).toString().toStdString(), value.toString().toStdString()) << key.toStdString();
    EXPECT_EQ(loaded.at(key).isValid(), value.isValid()) << key.toStdString();
  }
  // And what the user sees follows the restored state.
  auto& entries = other->workspace()->entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1][0].background, window_->workspace()->entries()[1][0].background);
  EXPECT_EQ(other->workspace()->toolbar()->current_entry(), 2);
  EXPECT_EQ(other->workspace()->toolbar()->checked_index, (QList<int>{0, 1, 2}));
  EXPECT_EQ(other->manual_panel()->pattern_pcrs, window_->manual_panel()->pattern_pcrs);
  EXPECT_EQ(other->manual_panel()->pattern_combo->currentText(), "scan_01");
  EXPECT_EQ(other->auto_panel()->pattern_pcrs, window_->auto_panel()->pattern_pcrs);
  EXPECT_EQ(other->auto_panel()->workflow_commands.step_count(), 2);
  EXPECT_TRUE(other->auto_panel()->lebail_const.at("Silicon")->isChecked());
  EXPECT_TRUE(other->auto_panel()->button_run_qx->isEnabled());
  EXPECT_TRUE(other->manual_panel()->run_qx->isEnabled());
  EXPECT_EQ(other->selection_table.row_count(), 1);
  EXPECT_EQ(other->materials_table.row_count(), window_->materials_table.row_count());
  for (const char* tab : {"Prf Data", "Summary"})
    EXPECT_TRUE(other->tab_shown(other->graph_tabs(), tab)) << tab;
  EXPECT_TRUE(other->tab_shown(other->materials_tabs(), "Results"));
  EXPECT_EQ(other->graph_tabs()->currentIndex(), window_->graph_tabs()->currentIndex());
  EXPECT_TRUE(other->statusBar()->currentMessage().startsWith("Project loaded from "));
}

TEST_F(ProjectWindowTest, AProjectMovedWithItsFolderFindsItsFilesInTheNewPlace) {
  build_full_state();
  save_as("work.qxapp");
  QTemporaryDir moved;
  for (QDirIterator it(dir_.path(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString from = it.next();
    const QString to = moved.filePath(QDir(dir_.path()).relativeFilePath(from));
    if (it.fileInfo().isDir())
      QDir().mkpath(to);
    else
      QFile::copy(from, to);
  }
  // One scan lost on the way: the rest loads and the loss is told once.
  QFile::remove(moved.filePath("data/scan_01.xye"));

  auto other = load_in_new_window(moved.filePath("work.qxapp"));
  ASSERT_EQ(dialogs_->message_texts().size(), 1) << dialogs_->message_texts().join("\n").toStdString();
  EXPECT_TRUE(dialogs_->message_texts()[0].contains(dir_.filePath("data/scan_01.xye")));
  EXPECT_EQ(other->work_directory(), moved.path());
  const auto& entries = other->workspace()->entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(QString::fromStdString(entries[0][0].filename), moved.filePath("data/scan_00.xye"));
  EXPECT_EQ(QString::fromStdString(entries[1][0].irf), moved.filePath("data/lab.irf"));
  EXPECT_EQ(other->workspace()->toolbar()->current_entry(), 1);  // scan_02, shown before the move
  EXPECT_EQ(other->workspace()->toolbar()->checked_index, (QList<int>{0, 1}));
  EXPECT_EQ(other->cif_folder(), moved.filePath("cifs"));
  EXPECT_TRUE(other->results_path().startsWith(moved.path())) << other->results_path().toStdString();
  EXPECT_TRUE(other->tab_shown(other->materials_tabs(), "Results"));
}

TEST_F(ProjectWindowTest, ARefusedProjectLeavesTheWindowAsItWas) {
  import_scans(2);
  window_->search_panel()->scan_r0->setText("0.5");
  const QString path = save_as("p.qxapp");
  window_->search_panel()->scan_r0->setText("0.6");
  const auto before = state_of(*window_);
  const QByteArray whole = read_all(path);
  // A value that is no longer JSON, with the file's sum as it was, or made to match the new content:
  // a damaged file is told as damaged, even though the broken value is met before the sum is known.
  QByteArray broken = whole;
  ASSERT_TRUE(broken.contains("checks=\"[[1],[1]]\""));
  broken.replace("checks=\"[[1],[1]]\"", "checks=\"[[1],[1\"");
  const auto resum = [](QByteArray content) {
    const qsizetype trailer = content.lastIndexOf("\n[checksum]");
    return content.left(trailer) + "\n[checksum]\nsha256=" +
           QCryptographicHash::hash(content.left(trailer), QCryptographicHash::Sha256).toHex() + "\n";
  };
  const QByteArray resummed = resum(broken);
  // A value nested 20,000 levels deep, with a matching sum: refused before anything recurses into it.
  QByteArray deep = whole;
  deep.replace("checks=\"[[1],[1]]\"", "checks=\"" + QByteArray(20000, '[') + QByteArray(20000, ']') + "\"");
  deep = resum(deep);
  const std::vector<std::pair<QByteArray, QString>> cases = {
      {whole.left(whole.size() * 2 / 3), "p.qxapp is incomplete"},
      {resummed, "p.qxapp is damaged: the value of \"toolbar/checks\" cannot be read"},
      {deep, "nested deeper than 200"},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(message.toStdString());
    write_all(path, content);
    dialogs_->clear();
    dialogs_->answer(QMessageBox::No);  // the window's own changes are not saved first
    dialogs_->answer_path(path);
    window_->action("actionLoad")->trigger();
    ASSERT_EQ(dialogs_->message_texts().size(), 2);
    EXPECT_TRUE(dialogs_->message_texts()[0].startsWith("Do you want to save the current configuration"));
    EXPECT_TRUE(dialogs_->message_texts()[1].contains(message)) << dialogs_->message_texts()[1].toStdString();
    EXPECT_EQ(dialogs_->shown().back().icon, qxgui::MessageIcon::Critical);
    EXPECT_EQ(state_of(*window_), before);
  }
  // A checksum that does not match is offered for loading anyway; refusing changes nothing, and here the
  // broken value then stops the load all the same.
  write_all(path, broken);
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    dialogs_->clear();
    dialogs_->answer(QMessageBox::No);
    dialogs_->answer_path(path);
    dialogs_->answer(answer);
    window_->action("actionLoad")->trigger();
    const QStringList texts = dialogs_->message_texts();
    ASSERT_GE(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains("p.qxapp is damaged: its content does not match its checksum"));
    EXPECT_TRUE(texts[1].contains("Load it anyway?"));
    EXPECT_EQ(texts.size(), answer == QMessageBox::Yes ? 3 : 2);
    if (answer == QMessageBox::Yes) {
      EXPECT_TRUE(texts[2].contains("\"toolbar/checks\" cannot be read"));
    }
    EXPECT_EQ(state_of(*window_), before);
  }
}

TEST_F(ProjectWindowTest, HandEditedProjectsLoadOnTheUsersWordAndOnlyChangesAskToBeSaved) {
  import_scans(2);
  const QString typed = dir_.filePath("projA");
  dialogs_->answer_path(typed);
  window_->action("actionSave_As")->trigger();
  const QString path = typed + ".qxapp";
  EXPECT_EQ(window_->project_file, path);
  ASSERT_TRUE(QFileInfo::exists(path));
  EXPECT_FALSE(window_->project_changed());  // just saved

  // A value edited by hand, and a file whose checksum section was taken away.
  QByteArray edited = read_all(path);
  ASSERT_TRUE(edited.contains("\nscanr0="));
  const qsizetype at = edited.indexOf("\nscanr0=") + 1;
  edited.insert(at + 7, "0.75");
  edited.remove(at + 11, edited.indexOf('\n', at) - at - 11);
  const QByteArray no_sum = edited.left(edited.lastIndexOf("\n[checksum]") + 1);
  for (const auto& [content, reason] : {std::pair{edited, QString("does not match its checksum")},
                                        std::pair{no_sum, QString("has no checksum section")}}) {
    SCOPED_TRACE(reason.toStdString());
    write_all(path, content);
    dialogs_->clear();
    dialogs_->answer_path(path);
    dialogs_->answer(QMessageBox::Yes);
    window_->action("actionLoad")->trigger();
    ASSERT_EQ(dialogs_->message_texts().size(), 1) << dialogs_->message_texts().join("|").toStdString();
    EXPECT_TRUE(dialogs_->message_texts()[0].contains(reason)) << dialogs_->message_texts()[0].toStdString();
    EXPECT_FALSE(dialogs_->message_texts()[0].contains("cut short)."));
    EXPECT_EQ(window_->search_panel()->scan_r0->text(), "0.75");
    EXPECT_FALSE(window_->project_changed());
  }

  // A change makes closing ask; "Yes" saves to the project's own file without a file dialog.
  window_->search_panel()->scan_r0->setText("0.5");
  EXPECT_TRUE(window_->project_changed());
  dialogs_->clear();
  dialogs_->answer(QMessageBox::Yes);
  EXPECT_TRUE(window_->close());
  ASSERT_EQ(dialogs_->shown().size(), 1);
  EXPECT_NO_THROW(qxgui::read_project_file(path));
  EXPECT_EQ(qxgui::read_project_file(path).value("qxsearch/scanr0").toString(), "0.5");
}

TEST_F(ProjectWindowTest, SavingWhereNoFileCanBeWrittenSaysSoAndForgetsNothing) {
  const QString previous = save_as("p.qxapp");
  dialogs_->clear();
  save_as("p.qxapp/inside.qxapp");
  ASSERT_EQ(dialogs_->message_texts().size(), 1);
  EXPECT_TRUE(dialogs_->message_texts()[0].contains("could not be saved in"))
      << dialogs_->message_texts()[0].toStdString();
  EXPECT_EQ(window_->project_file, previous);
  EXPECT_NO_THROW(qxgui::read_project_file(previous));
}

TEST_F(ProjectWindowTest, ClosingWithYesSavesThroughSaveAsAndClosesAndTheCommandLineOpensIt) {
  import_scans(2);
  ws_->toolbar()->update_combo(1, 0);
  const QString path = dir_.filePath("closing.qxapp");
  dialogs_->answer(QMessageBox::Yes);
  dialogs_->answer_path(path);
  EXPECT_TRUE(window_->close());
  EXPECT_FALSE(dialogs_->message_texts().contains("Failed at saving configuration. Close anyways?"));
  dialogs_->clear();
  qxgui::MainWindow reopened({"-style", "fusion", path});
  EXPECT_TRUE(dialogs_->message_texts().isEmpty()) << dialogs_->message_texts().join("\n").toStdString();
  EXPECT_EQ(reopened.project_file, path);
  EXPECT_EQ(reopened.workspace()->entries().size(), 2u);
  EXPECT_EQ(reopened.workspace()->toolbar()->current_entry(), 1);
}

TEST_F(ProjectWindowTest, AProjectWithoutPatternsRestoresThePanelsAndEmptiesTheWorkspace) {
  window_->search_panel()->background_combo->setCurrentIndex(2);
  window_->search_panel()->window_fourier->setText("33");
  window_->auto_panel()->cycles_fourier->setText("4");
  const QString path = save_as("empty.qxapp");
  import_scans(2);
  dialogs_->answer(QMessageBox::No);  // the imported scans are not saved first
  dialogs_->answer_path(path);
  window_->action("actionLoad")->trigger();
  EXPECT_TRUE(ws_->entries().empty());
  EXPECT_TRUE(ws_->toolbar()->patt_num->text().isEmpty());
  EXPECT_EQ(window_->search_panel()->background_combo->currentIndex(), 2);
  EXPECT_EQ(window_->search_panel()->window_fourier->text(), "33");
  EXPECT_EQ(window_->auto_panel()->cycles_fourier->text(), "4");
}

}  // namespace

namespace {

// Writes the bundled example project (examples/example.qxapp over the work directory
// examples/project) when KALVENOR_WRITE_EXAMPLE_PROJECT names the examples folder:
// the eight scans of the series with backgrounds and peaks, silicon and corundum as materials, both
// editors' control files for two entries, a two-step workflow, and a finished manual refinement.
TEST(ExampleProject, Write) {
  const QString examples = qEnvironmentVariable("KALVENOR_WRITE_EXAMPLE_PROJECT");
  if (examples.isEmpty()) GTEST_SKIP() << "set KALVENOR_WRITE_EXAMPLE_PROJECT to the examples folder";
  qxgui_test::app();
  qxgui::ScopedScriptedDialogs dialogs;
  const QDir root(examples);
  const QString work = root.filePath("project");
  QDir(work).removeRecursively();
  QDir().mkpath(work + "/cifs");
  for (const char* cif : {"Silicon.cif", "Corundum.cif"})
    ASSERT_TRUE(QFile::copy(root.filePath(QString("cifs/") + cif), work + "/cifs/" + cif));
  QDir::setCurrent(work);
  qxgui::MainWindow window;
  window.resize(1280, 800);
  window.generation(false)->set_converter(kBin + "Morvik");
  window.generation(true)->set_converter(kBin + "Morvik");
  window.suite.engine = kBin + "qx2k";
  auto wait_for = [&](const std::function<void()>& start) {
    QSignalSpy idle(window.scheduler(), &qxgui::ProcessScheduler::all_finished);
    start();
    return idle.count() > 0 || idle.wait(300000);
  };
  qxgui::PatternWorkspace* ws = window.workspace();
  qxgui::PatternGroup group;
  for (int i = 0; i < 8; ++i) {
    group.patterns << root.filePath(QString("series/scan_%1.xye").arg(i, 2, 10, QChar('0')));
    group.irf << root.filePath("series/lab.irf");
    group.fmt << "xys";
    group.res << "4";
    // The series carries no measurable Kalpha2: refined as a doublet (ratio 0.5) its peaks come out
    // broader and lower than observed (scan_07 Rwp 11.9, scan_00 9.4); as Kalpha1 alone they fit
    // (10.6 and 8.5, chi2 1.7 and 1.1).
    group.wavelength << std::array<double, 3>{1.54056, 1.54439, 0.0};
    group.radiation << "xrd";
    group.geometry << "brag";
    group.option_ilo << std::nullopt;
  }
  ASSERT_TRUE(ws->set_patterns({group}));
  qxgui::CheckTableWidget* grid = ws->toolbar()->grid();
  grid->check_indexes({0, 1, 2, 3, 4, 5, 6, 7}, {0});
  ws->background_values(-1.5, 7.0);
  ws->peak_values(1.0, 3.0);
  grid->uncheck_indexes({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
  window.materials()->load_folder(work + "/cifs");
  QTableView* view = window.query_table();
  view->selectAll();
  window.materials()->update_selection();
  qxgui::AutoRietveld* automatic = window.auto_panel();
  ASSERT_TRUE(wait_for([&] { automatic->button_plusplus->click(); }));
  for (const QStringList& step :
       {QStringList{"Pattern 0", "Scale Factors"}, QStringList{"Pattern 0", "Background"}}) {
    const auto item = automatic->parameter_tree.find(step);
    ASSERT_TRUE(item);
    automatic->set_parameter_state(*item, Qt::Checked);
    automatic->button_select_step->click();
  }
  qxgui::ManualParams* manual = window.manual_panel();
  ASSERT_TRUE(wait_for([&] { manual->button_plusplus->click(); }));
  ASSERT_EQ(manual->pattern_pcrs.size(), 2u) << window.terminal()->text().toStdString();
  // The converter's files only calculate: refine scales, zero, background points, cells and widths as a
  // user would (the automatic background sits a little high under the peaks; refining its points is what
  // makes the calculated peaks reach the observed ones); in the first scan corundum has barely begun to
  // grow, so only its scale is refined there.
  for (auto& [job, pcr] : manual->pattern_pcrs) {
    pcr.edit_flags_global("ncy", 20);
    pcr.edit_shifts_global("zerocode", 1.0);
    pcr.edit_background_code(true);
    for (const std::string& id : pcr.read_ids()) {
      pcr.edit_profile_phase(id, "scalecode", 1.0);
      if (job == "scan_00" && id == "Corundum") continue;
      for (const char* code : {"acode", "bcode", "ccode", "ucode", "ycode"})
        pcr.edit_profile_phase(id, code, 1.0);
    }
  }
  ASSERT_TRUE(wait_for([&] { manual->run_qx_new->click(); }));
  ASSERT_TRUE(window.runs()->failed_jobs.isEmpty()) << window.terminal()->text().toStdString();
  ws->toolbar()->update_combo(7, 0);
  window.project()->save(root.filePath("example.qxapp"));
  EXPECT_TRUE(dialogs->message_texts().isEmpty()) << dialogs->message_texts().join("\n").toStdString();
}

}  // namespace
