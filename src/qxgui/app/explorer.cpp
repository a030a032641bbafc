/*
 * Shows the work directory in a tree and lets the user delete, copy, paste, rename, view and open
 * its entries, while keeping the host's CIF folder, results path and loaded files in step with the
 * disk. Menu actions and keys lead to the selection methods, which work on cleaned absolute paths.
 * A deletion is refused before it touches the disk, but a rename is checked after the model has
 * made it, so a refusal renames it back. set_filesystem must have succeeded before there is a
 * model to work on.
 */
#include "qxgui/app/explorer.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>
#include <QUrl>
#include <filesystem>

#include "qxgui/app/appinfo.h"
#include "qxgui/widgets/desktop_open.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/textview.h"

namespace qxgui {
namespace {

// Gives paths one absolute, normalised spelling so that they can be compared as text. Relative
// paths resolve against the process's current directory, which set_filesystem changes; symbolic
// links are not resolved.
QString clean(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// `held` must be a cleaned path equal to or below old_path, because only its length is used to cut
// the prefix. With held "/w/a/res", old "/w/a" and new "/w/b", mid(4) leaves "/res" and the result
// is "/w/b/res"; if held equals old_path, the result is new_path.
QString path_relocated(const QString& held, const QString& old_path, const QString& new_path) {
  return QDir::cleanPath(new_path + held.mid(QDir::cleanPath(old_path).size()));
}

void open_with_system(const QString& path) {
  if (host_system() == HostSystem::Other) {
    critical(nullptr, "Critical", kUnsupportedSystemText);
    return;
  }
  // The desktop opener runs as a child process and is judged by how it ends, so a file type
  // without a program gets a message instead of nothing (and the window never waits on it).
  if (!open_with_desktop(QUrl::fromLocalFile(path)))
    warning(nullptr, "Warning", "No program could open " + path + ".");
}

}  // namespace

WorkdirExplorer::WorkdirExplorer(QTreeView* tree, ExplorerHost& host, QWidget* dialog_parent)
    : QObject(tree), tree_(tree), host_(host), dialog_parent_(dialog_parent) {
  // The opener is a replaceable callable; open_with_desktop does nothing when it is empty.
  desktop_opener = open_with_system;
  tree_->setAlternatingRowColors(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  // No click or key starts an edit, which leaves double-click free for opening; renaming begins
  // only through the explicit edit() call in rename_current.
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->installEventFilter(this);
  connect(tree_, &QTreeView::customContextMenuRequested, this, &WorkdirExplorer::on_context_menu);
  connect(tree_, &QTreeView::doubleClicked, this, &WorkdirExplorer::on_double_clicked);
}

WorkdirExplorer::~WorkdirExplorer() {
  // show_file creates the view without a parent widget, so no parent deletes it.
  if (text_view_) text_view_->deleteLater();
}

bool WorkdirExplorer::set_filesystem(const QString& folder) {
  const QString dir = clean(folder.isEmpty() ? QDir::currentPath() : folder);
  // Both tests come before any member changes, so after a failure the earlier directory and model
  // stay in use. Success also moves the current directory of the whole process.
  if (!QFileInfo(dir).isDir() || !QDir::setCurrent(dir)) {
    host_.report("Cannot use " + dir + " as work directory\n");
    host_.prompt();
    return false;
  }
  work_directory_ = dir;
  // The old model is kept until the tree has switched to the new one, and deleteLater then
  // postpones its end to the event loop.
  auto* old_model = model_;
  model_ = new QFileSystemModel(this);
  // QFileSystemModel is read-only by default, and renaming in the tree would then be refused.
  model_->setReadOnly(false);
  model_->setRootPath(dir);
  connect(model_, &QFileSystemModel::fileRenamed, this, &WorkdirExplorer::on_file_renamed);
  tree_->setModel(model_);
  tree_->setRootIndex(model_->index(dir));
  tree_->header()->resizeSection(0, 240);
  if (old_model) old_model->deleteLater();
  host_.report("Work directory is in " + dir + "\n");
  host_.show_path_status("Current Workdir: " + dir);
  host_.prompt();
  emit work_directory_changed(dir);
  return true;
}

void WorkdirExplorer::select_project_folder() {
  const QString chosen = existing_directory(dialog_parent_, "Select Project Folder");
  // An empty choice falls back to the current directory, which still runs the full set-up and
  // rebuilds the model.
  set_filesystem(chosen.isEmpty() ? QDir::currentPath() : QDir::cleanPath(chosen));
}

void WorkdirExplorer::clear_work_directory() {
  const auto answer =
      warning(dialog_parent_, "Warning", "Are you sure you want to delete all your previous jobs?",
              QMessageBox::Ok | QMessageBox::Cancel);
  // The test for an empty work directory matters because QDir with an empty path means the current
  // directory.
  if (answer != QMessageBox::Ok || work_directory_.isEmpty()) return;
  QStringList runs;
  const auto entries =
      QDir(work_directory_)
          .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const auto& entry : entries) {
    // Only direct children whose names match the run-folder pattern are collected; delete_paths
    // still spares those that hold loaded files.
    if (is_run_folder_name(entry.fileName())) runs << entry.absoluteFilePath();
  }
  delete_paths(runs);
}

QStringList WorkdirExplorer::selected_paths() const {
  QStringList paths;
  if (!model_ || !tree_->selectionModel()) return paths;
  // selectedIndexes() returns an index for each selected column, so one row can give the same path
  // several times; the contains test keeps one.
  for (const auto& index : tree_->selectionModel()->selectedIndexes()) {
    const QString path = clean(model_->filePath(index));
    if (!paths.contains(path)) paths << path;
  }
  return paths;
}

void WorkdirExplorer::delete_selection() {
  const QStringList paths = selected_paths();
  if (paths.isEmpty()) return;
  const auto answer =
      warning(dialog_parent_, "Warning",
              "Are you sure you want to delete the following files/folders?\n\n" + paths.join("\n"),
              QMessageBox::Ok | QMessageBox::Cancel);
  if (answer == QMessageBox::Ok) delete_paths(paths);
}

// Handles each path on its own, so one that is refused or fails does not stop the rest, and
// returns those gone from the disk. The host is updated only after a path is really gone.
QStringList WorkdirExplorer::delete_paths(const QStringList& paths) {
  namespace fs = std::filesystem;
  QStringList removed;
  QStringList held = host_.loaded_pattern_files() + host_.loaded_irf_files();
  for (const QString& raw : paths) {
    const QString path = clean(raw);
    // A path holding a loaded pattern or resolution file stays.
    const bool holds_loaded = std::any_of(
        held.begin(), held.end(), [&](const QString& f) { return is_same_or_inside(clean(f), path); });
    if (holds_loaded) continue;

    std::error_code ec;
    fs::remove_all(fs::path(path.toStdString()), ec);
    // Success is judged by looking at the disk, not by `ec`. exists() follows links and is false
    // for a dangling one, hence the extra link test. A path that had already vanished, such as a
    // child of a folder deleted earlier in the list, counts as removed.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
      host_.report("Cannot delete " + path + "\n");
      host_.prompt();
      continue;
    }
    removed << path;

    // Asked anew for each path, because an earlier deletion in this loop may have cleared the
    // folder.
    const QString cif = host_.cif_folder().isEmpty() ? QString() : clean(host_.cif_folder());
    if (!cif.isEmpty()) {
      // Losing the CIF folder itself, or a folder above it, drops all materials; losing a .cif
      // file directly inside it drops only the material with that base name. "a.b.cif" gives
      // "a.b".
      if (is_same_or_inside(cif, path)) {
        host_.set_cif_folder({});
        host_.clear_materials();
        host_.enable_actions_buttons();
      } else if (path.endsWith(".cif", Qt::CaseInsensitive) && QFileInfo(path).absolutePath() == cif) {
        host_.remove_material(QFileInfo(path).completeBaseName());
        host_.enable_actions_buttons();
      }
    }
    const QString results = host_.results_path();
    if (!results.isEmpty() && is_same_or_inside(clean(results), path)) {
      host_.set_results_path({});
      host_.enable_actions_buttons();
    }
  }
  return removed;
}

// Only paths are stored; the files are copied when paste() runs.
void WorkdirExplorer::copy_paths(const QStringList& paths) { clipboard_ = top_level_paths(paths); }

void WorkdirExplorer::copy_selection() { copy_paths(selected_paths()); }

QString WorkdirExplorer::paste_destination() const {
  const QModelIndex current = tree_->currentIndex();
  const bool selected = tree_->selectionModel() && tree_->selectionModel()->hasSelection();
  // The current index can stay valid with nothing selected, so both are tested. With a selection
  // the target is the folder that contains the current item, even if that item is itself a folder:
  // "/w/a" gives "/w".
  if (!model_ || !current.isValid() || !selected) return work_directory_;
  return QFileInfo(model_->filePath(current)).absolutePath();
}

void WorkdirExplorer::paste() {
  if (clipboard_.isEmpty() || work_directory_.isEmpty()) return;
  const QString destination = paste_destination();
  const QString scratch = QDir(work_directory_).filePath("tmp_dir_for_safe_copy_in_filesystem");
  for (const QString& source : clipboard_) {
    QString error;
    // An empty result means this source failed; it is reported and the loop goes on with the next.
    if (copy_into(source, destination, scratch, &error).isEmpty()) {
      host_.report(error + "\n");
      host_.prompt();
    }
  }
  // Emptied even after failures, so each copy serves one paste.
  clipboard_.clear();
}

void WorkdirExplorer::show_file() {
  const QStringList paths = selected_paths();
  if (paths.isEmpty() || QFileInfo(paths.front()).isDir()) return;
  // One view is created on first use and reused for later files. Only the first selected path is
  // shown, and a folder is ignored.
  if (!text_view_) text_view_ = new TextView();
  if (!text_view_->show_file(paths.front())) {
    host_.report("Cannot read " + paths.front() + "\n");
    host_.prompt();
    return;
  }
  text_view_->show();
  text_view_->raise();
}

void WorkdirExplorer::rename_current() {
  // Committing the edit makes the model rename the entry on disk and emit fileRenamed, which leads
  // to on_file_renamed.
  if (tree_->currentIndex().isValid()) tree_->edit(tree_->currentIndex());
}

void WorkdirExplorer::open_with_desktop(const QString& path) {
  if (desktop_opener) desktop_opener(path);
}

void WorkdirExplorer::on_double_clicked(const QModelIndex& index) {
  if (model_ && index.isValid()) open_with_desktop(model_->filePath(index));
}

void WorkdirExplorer::on_context_menu(const QPoint& pos) {
  QMenu menu(tree_);
  menu.addAction("Show File", this, &WorkdirExplorer::show_file);
  menu.addAction("Rename", this, &WorkdirExplorer::rename_current);
  menu.addAction("Copy <Ctrl + C>", this, &WorkdirExplorer::copy_selection);
  menu.addAction("Paste <Ctrl + V>", this, &WorkdirExplorer::paste);
  // The tree reports the position in viewport coordinates, so it is the viewport that maps it to
  // the screen.
  menu.exec(tree_->viewport()->mapToGlobal(pos));
}

bool WorkdirExplorer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tree_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      delete_selection();
      // Returning true consumes the key; otherwise the tree would handle it too, and its own Copy
      // would put item text on the system clipboard.
      return true;
    }
    if (key->matches(QKeySequence::Copy)) {
      copy_selection();
      return true;
    }
    if (key->matches(QKeySequence::Paste)) {
      paste();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- rename checks ----

void WorkdirExplorer::undo_rename(const QString& folder, const QString& old_name, const QString& new_name) {
  // Renaming back through the model emits fileRenamed again. The flag makes on_file_renamed ignore
  // that signal, which would otherwise run the checks and questions a second time.
  undoing_rename_ = true;
  const QModelIndex index = model_ ? model_->index(QDir(folder).filePath(new_name)) : QModelIndex();
  // If the model no longer knows the entry or refuses the change, the rename is done directly on
  // disk.
  if (!index.isValid() || !model_->setData(index, old_name)) QDir(folder).rename(new_name, old_name);
  undoing_rename_ = false;
}

void WorkdirExplorer::on_file_renamed(const QString& folder, const QString& old_name,
                                      const QString& new_name) {
  if (undoing_rename_) return;
  const QString old_path = clean(QDir(folder).filePath(old_name));
  const QString new_path = clean(QDir(folder).filePath(new_name));
  // Every check may refuse; the held paths change only once the rename is kept.
  bool results_moved = false;
  // The checks stop at the first refusal, so the user is not asked about results once the CIF
  // check has failed. results_moved may be set although a later check refuses, so it is used only
  // after `kept` is tested.
  const bool kept = check_cif_rename(old_path, new_path) && check_results_rename(old_path, &results_moved) &&
                    check_loaded_files(host_.loaded_pattern_files(), new_path, "pattern") &&
                    check_loaded_files(host_.loaded_irf_files(), new_path, "IRF");
  if (!kept) {
    undo_rename(folder, old_name, new_name);
    return;
  }
  const QString cif = host_.cif_folder().isEmpty() ? QString() : clean(host_.cif_folder());
  const QFileInfo new_info(new_path);
  // The CIF folder was renamed itself or through a folder above it, so the held path moves along.
  // The other branch handles a file directly inside it, tested by its new path because the old one
  // no longer exists.
  if (!cif.isEmpty() && is_same_or_inside(cif, old_path)) {
    host_.set_cif_folder(path_relocated(cif, old_path, new_path));
    host_.enable_actions_buttons();
  } else if (!cif.isEmpty() && new_info.isFile() && new_info.absolutePath() == cif) {
    host_.rename_material(QFileInfo(old_path).completeBaseName(), new_info.completeBaseName());
    host_.enable_actions_buttons();
  }
  if (results_moved) {
    host_.set_results_path(path_relocated(clean(host_.results_path()), old_path, new_path));
    host_.enable_actions_buttons();
  }
}

bool WorkdirExplorer::check_cif_rename(const QString& old_path, const QString& new_path) {
  // A CIF file keeps its extension.
  const QFileInfo new_info(new_path);
  // Applies to files only: "a.cif" to "b.cif" passes, "a.cif" to "a.txt" is refused, and a folder
  // may take any name.
  return !(new_info.isFile() && QFileInfo(old_path).suffix().contains("cif", Qt::CaseInsensitive) &&
           !new_info.suffix().contains("cif", Qt::CaseInsensitive));
}

bool WorkdirExplorer::check_results_rename(const QString& old_path, bool* results_moved) {
  const QString results = host_.results_path().isEmpty() ? QString() : clean(host_.results_path());
  if (results.isEmpty()) return true;
  // Covers the results folder itself and folders above it, where the held path must follow. The
  // second case below covers entries inside it, where the held path stays right and only a
  // confirmation is needed.
  if (is_same_or_inside(results, old_path)) {
    const auto answer =
        warning(dialog_parent_, "Warning",
                "You are renaming the current results directory. This operation should be safe. Continue?",
                QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
      host_.enable_actions_buttons();
      return false;
    }
    *results_moved = true;
    return true;
  }
  if (is_same_or_inside(old_path, results)) {
    const auto answer = warning(dialog_parent_, "Warning",
                                "You are renaming files and folders inside the current results "
                                "directory. This can result in errors when plotting the refined "
                                "profiles and results. Do you want to continue?",
                                QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) {
      host_.enable_actions_buttons();
      return false;
    }
  }
  return true;
}

bool WorkdirExplorer::check_loaded_files(const QStringList& files, const QString& new_path,
                                         const QString& what) {
  for (const QString& file : files) {
    // The rename has already happened on disk, so a loaded file that was renamed, or lay in a
    // renamed folder, is now missing at its held path.
    if (!QFileInfo::exists(file)) {
      critical(dialog_parent_, "Critical",
               "Cannot rename (" + new_path + "), loaded " + what + " file paths will get corrupted");
      return false;
    }
  }
  return true;
}

}  // namespace qxgui
