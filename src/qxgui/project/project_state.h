// The window state a project file carries: taken from the window for saving, and for loading first
// read, checked and prepared whole (patterns read, control files parsed, moved paths found) before
// anything of the window changes, then put in place.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/editors/workflow_tree.h"
#include "qxgui/models/custommodels_columntable.h"
#include "qxgui/models/custommodels_tree.h"
#include "qxgui/project/project_file.h"
#include "qxgui/workspace/diffparamdialog_group.h"

class QWidget;

namespace qxgui {

struct WindowState;

/// Where the paths of a project point now: the saved work directory, the one in use after loading,
/// and whether the project was moved with its folder.
struct ProjectPlaces {
  QString old_workdir;
  QString workdir;
  bool moved = false;
  /// Where a saved file or folder is now, or empty. Unmoved: the saved path, else its moved form.
  /// Moved: the moved form; for paths outside the old work directory, then the saved path.
  QString find(const QString& saved) const;
  /// `saved` made relative to the old work directory and joined to the current one.
  QString relocated(const QString& saved) const;
};

/// Everything a project restores, read and checked. Keys absent from the file are left as none.
struct PreparedProject {
  QString path;
  QVariantMap values;
  ProjectPlaces places;
  /// Files and folders named by the project that were not found (listed to the user once).
  QStringList missing;

  std::vector<std::vector<qx::DiffractionSignal>> entries;  ///< with anchors, backgrounds, peaks
  QList<PatternGroup> groups;
  std::vector<std::vector<int>> checks;
  int toolbar_entry = -1;
  QString toolbar_pattern;

  QString cif_folder;  ///< empty: none or missing
  std::optional<ColumnTable> selection;

  Json search_fields, auto_fields;
  std::optional<Json> search_excluded, auto_excluded;
  std::map<QString, qx::PcrIO> manual_pcrs, auto_pcrs;
  std::map<QString, QStringList> auto_phases;
  std::optional<ParameterTree> parameter_tree;
  Json workflow;
  Relations relations;
  std::map<QString, bool> lebail_const, lebail_mode;

  QString results_path;  ///< empty: none or missing
  std::optional<TreeValue> results_tree;

  /// A saved text (empty when absent or none).
  QString text(const QString& key) const;
  /// The same in UTF-8.
  QByteArray utf8(const QString& key) const;
  bool has(const QString& key) const;
};

class ProjectState : public QObject {
  Q_OBJECT

 public:
  explicit ProjectState(WindowState& state);

  /// The window state as project keys, in writing order.
  ProjectValues capture() const;
  /// Writes the window state to `path`; throws ProjectFileError.
  void save(const QString& path) const;
  /// Reads and checks a project file and prepares all it restores; throws ProjectFileError naming
  /// what is wrong. The window is not touched.
  /// With `accept_unverified`, a file whose checksum is missing or does not match is read all the same.
  PreparedProject prepare(const QString& path, bool accept_unverified = false) const;
  /// Puts a prepared project in place; returns what was not found (files, folders).
  QStringList apply(PreparedProject project);
  /// "Load" and the command line: prepare, then apply; a refusal is shown in a box and the window
  /// stays as it was. Missing files are listed in one box after loading. True when loaded.
  bool load(const QString& path);
  /// Takes the window as it is now as the saved state (after saving or loading).
  void mark_unchanged();
  /// Whether the window differs from the state of the last mark_unchanged (true before the first).
  bool changed() const;

 private:
  void apply_patterns(PreparedProject& project);
  void apply_materials(PreparedProject& project);
  void apply_search(const PreparedProject& project);
  void apply_manual(PreparedProject& project);
  void apply_auto(PreparedProject& project);
  void apply_results(const PreparedProject& project);

  WindowState& state_;
  std::optional<ProjectValues> unchanged_;
};

}  // namespace qxgui
