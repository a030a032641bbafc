// The Queried Materials and Selected Materials tables of the main window: loading a CIF folder,
// submitting a selection, deleting rows and renaming a structure together with its CIF file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <string>

#include <gemmi/cifdoc.hpp>

#include "qxfunctions/text/table.h"
#include "qxgui/models/custommodels_columntable.h"

class QTableView;

namespace qxgui {

struct WindowState;

/// The summary table of a CIF folder as the views show it: typed cells, rows labelled 0, 1, ...
ColumnTable to_column_table(const qx::Table& table);

/// Why a new identifier cannot be used, or empty when it can: it must be a plain file name (no path
/// separator, not "." or "..", no control character) and not name another row of `table`.
QString identifier_refusal(const QString& new_id, const ColumnTable& table, int edited_row);

class MaterialsTables : public QObject {
  Q_OBJECT

 public:
  explicit MaterialsTables(WindowState& state);

  /// Parsed CIF documents of the table's rows, by identifier.
  std::map<std::string, gemmi::cif::Document> cif_data;

  /// Identifiers of the selected rows of the Selected Materials view, or of every row when none is.
  QStringList candidate_identifiers() const;

 public slots:
  /// "Search in Local Database".
  void search_local_database();
  /// Loads the window's CIF folder into the Queried Materials table; false when the folder cannot
  /// be read (nothing changed then).
  /// With `quiet` (a project being reopened) the files that could not be read are listed in the terminal
  /// instead of a box: the user was told when the folder was chosen.
  bool update_summary(bool quiet = false);
  /// Makes `folder` the CIF folder and loads it; on failure goes back to the previous folder.
  void load_folder(const QString& folder);
  /// "Submit Selection".
  void update_selection();
  /// Delete key in one of the two views.
  void delete_selected(QTableView* view);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void identifier_edited(ColumnTableModel* model, const QModelIndex& index);
  void refuse_rename(ColumnTableModel* model, const QModelIndex& index, const QString& old_id,
                     const QString& new_id, const QString& reason);
  void finish_change();

  WindowState& state_;
  bool renaming_ = false;  // a rename in progress changes the other table too
};

}  // namespace qxgui
