// The "File System" tab: the work directory as a tree that can be browsed, viewed, renamed,
// copied, pasted and deleted without corrupting the paths the main window holds.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "qxgui/widgets/textview.h"

class QFileSystemModel;
class QModelIndex;
class QTreeView;
class QWidget;

namespace qxgui {

/// What the explorer reads and changes in the window that owns it.
class ExplorerHost {
 public:
  virtual ~ExplorerHost() = default;
  /// Files of every loaded pattern and of its resolution file (absolute paths).
  virtual QStringList loaded_pattern_files() const = 0;
  virtual QStringList loaded_irf_files() const = 0;
  /// Folder of the queried CIF files; empty for none.
  virtual QString cif_folder() const = 0;
  virtual void set_cif_folder(const QString& folder) = 0;
  /// The CIF folder is gone: materials and selection become empty tables.
  virtual void clear_materials() = 0;
  /// A CIF file was renamed or removed: its identifier (file name without ".cif").
  virtual void rename_material(const QString& old_id, const QString& new_id) = 0;
  virtual void remove_material(const QString& id) = 0;
  /// Run folder whose results are shown; empty for none.
  virtual QString results_path() const = 0;
  virtual void set_results_path(const QString& path) = 0;
  virtual void enable_actions_buttons() = 0;
  /// Terminal output and the status bar's path area.
  virtual void report(const QString& text) = 0;
  virtual void prompt() = 0;
  virtual void show_path_status(const QString& text) = 0;
};

/// True when `path` is `folder` or lies inside it (both absolute; compared after cleaning).
bool is_same_or_inside(const QString& path, const QString& folder);

/// Copy set: ordered by depth, keeping a path only if none of the kept ones is its parent folder.
QStringList top_level_paths(QStringList paths);

/// Copies a file or folder into `destination_dir` with the naming rules ("_copy_N" for files,
/// "_N" for folders); a folder pasted into itself goes through `scratch_dir`. Returns the new path,
/// or an empty string on failure (with `error` set).
QString copy_into(const QString& source, const QString& destination_dir, const QString& scratch_dir,
                  QString* error = nullptr);

/// Names of the run folders "Clear Work Directory" removes.
bool is_run_folder_name(const QString& name);

class WorkdirExplorer : public QObject {
  Q_OBJECT

 public:
  WorkdirExplorer(QTreeView* tree, ExplorerHost& host, QWidget* dialog_parent);
  ~WorkdirExplorer() override;

  /// Makes `folder` the work directory and the process's current directory; false if unusable.
  bool set_filesystem(const QString& folder);
  QString work_directory() const { return work_directory_; }
  QFileSystemModel* model() const { return model_; }
  QTreeView* tree() const { return tree_; }

  /// "Select Project Folder".
  void select_project_folder();
  /// "Clear Work Directory": asks, then removes every run folder of the work directory.
  void clear_work_directory();

  /// Delete key: asks about the selected paths, then deletes them.
  void delete_selection();
  /// Deletes `paths` (no question), keeping held paths sound. Returns the paths removed.
  QStringList delete_paths(const QStringList& paths);

  /// Ctrl+C / Ctrl+V.
  void copy_paths(const QStringList& paths);
  void copy_selection();
  void paste();
  QStringList clipboard() const { return clipboard_; }

  /// Context-menu actions.
  void show_file();
  void rename_current();
  void open_with_desktop(const QString& path);

  /// Absolute paths of the selected items (distinct, in selection order).
  QStringList selected_paths() const;

  /// Opens a path with the desktop; tests replace it. Default: xdg-open (Linux).
  std::function<void(const QString&)> desktop_opener;

  /// The "File Text" window, once "Show File" made it.
  TextView* text_view() const { return text_view_; }

 signals:
  void work_directory_changed(const QString& folder);

 private slots:
  void on_file_renamed(const QString& folder, const QString& old_name, const QString& new_name);
  void on_context_menu(const QPoint& pos);
  void on_double_clicked(const QModelIndex& index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool check_cif_rename(const QString& old_path, const QString& new_path);
  bool check_results_rename(const QString& old_path, bool* results_moved);
  bool check_loaded_files(const QStringList& files, const QString& new_path, const QString& what);
  void undo_rename(const QString& folder, const QString& old_name, const QString& new_name);
  QString paste_destination() const;

  QTreeView* tree_;
  ExplorerHost& host_;
  QWidget* dialog_parent_;
  QFileSystemModel* model_ = nullptr;
  QString work_directory_;
  QStringList clipboard_;
  bool undoing_rename_ = false;
  QPointer<TextView> text_view_;
};

}  // namespace qxgui
