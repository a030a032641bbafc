/*
 * Keeps two tables of structures in step with a folder of CIF files and with the parsed documents
 * in cif_data. Loading a folder replaces the queried table and cif_data together; submitting
 * copies selected rows into the second table, which then holds its own copies. The Delete key
 * removes rows, and an edited identifier is carried to the file on disk, the cif_data key and the
 * other table. The tables in WindowState are changed directly and their model is reset afterwards,
 * so that the views follow. The flag renaming_ stops a rename from reacting to the change signals
 * it causes itself.
 */
#include "qxgui/materials/materials_tables.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <algorithm>
#include <filesystem>
#include <set>

#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxgui/app/enabling.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/tab_visibility.h"

namespace qxgui {
namespace {

QString kind_name(qx::ColumnKind kind) {
  switch (kind) {
    case qx::ColumnKind::kReal:
      return "real";
    case qx::ColumnKind::kInteger:
      return "integer";
    case qx::ColumnKind::kText:
      break;
  }
  return "text";
}

QVariant cell(const qx::TableValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return QString::fromStdString(*text);
  if (const auto* real = std::get_if<double>(&value)) return *real;
  // The conversion to qlonglong gives the variant the same integer type on every platform,
  // whichever built-in type std::int64_t stands for there.
  if (const auto* integer = std::get_if<std::int64_t>(&value))
    return QVariant::fromValue<qlonglong>(*integer);
  // A value that holds none of the three types becomes an invalid variant, which ColumnTable
  // defines as a missing cell.
  return {};
}

// Labels follow the row position, so this must run after every insertion or removal: when row 1 of
// three is deleted, the remaining rows become 0 and 1 again.
void renumber(ColumnTable& table) {
  table.row_labels.clear();
  for (int r = 0; r < table.row_count(); ++r) table.row_labels << QString::number(r);
}

/// Source rows of the selected rows of a view, ascending, mapped through a proxy when there is one.
QList<int> selected_source_rows(QTableView* view) {
  // The view reports one index per selected cell. The set folds them into one entry per row and
  // sorts them, so a fully selected row of five columns counts once.
  std::set<int> rows;
  if (!view->selectionModel()) return {};
  // With a sorting or filtering proxy in front, the row seen in the view is not the row in the
  // table; using it unmapped would act on another structure.
  const auto* proxy = qobject_cast<const QSortFilterProxyModel*>(view->model());
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes()) {
    rows.insert(proxy ? proxy->mapToSource(index).row() : index.row());
  }
  return {rows.begin(), rows.end()};
}

QString identifier_at(const ColumnTable& table, int row) {
  const int col = table.column("identifier");
  // The column index is checked against the row's own length as well, so a table without the
  // column or a short row gives an empty text. The row index is not checked and must be valid.
  return col >= 0 && col < table.rows[row].size() ? table.rows[row][col].toString() : QString();
}

}  // namespace

// The source stores its values by column and the views want them by row, so cell r of every column
// is gathered into row r. Each column must therefore hold at least row_count() values.
ColumnTable to_column_table(const qx::Table& table) {
  ColumnTable out;
  const auto& columns = table.columns();
  for (const auto& column : columns) {
    out.columns << QString::fromStdString(column.name);
    out.dtypes << kind_name(column.kind);
  }
  out.rows.reserve(static_cast<qsizetype>(table.row_count()));
  for (std::size_t r = 0; r < table.row_count(); ++r) {
    QVariantList row;
    row.reserve(static_cast<qsizetype>(columns.size()));
    for (const auto& column : columns) row << cell(column.values[r]);
    out.rows << row;
  }
  renumber(out);
  return out;
}

// The first rule that fails decides the answer. The texts are fragments without a capital or full
// stop because refuse_rename puts them in the middle of its sentence.
QString identifier_refusal(const QString& new_id, const ColumnTable& table, int edited_row) {
  if (new_id.trimmed().isEmpty()) return "the name is empty";
  if (new_id.contains('/') || new_id.contains('\\')) return "the name holds a path separator";
  if (new_id == "." || new_id == "..") return "the name is not a file name";
  if (std::any_of(new_id.begin(), new_id.end(), [](QChar c) { return c.category() == QChar::Other_Control; }))
    return "the name holds a control character";
  for (int r = 0; r < table.row_count(); ++r) {
    // The edited row is skipped because the model has already stored the new name there when this
    // is called from identifier_edited; otherwise each rename would collide with itself.
    if (r != edited_row && identifier_at(table, r) == new_id) return "another structure has that name";
  }
  return {};
}

// Both models share one handler, and the lambda captures which of them was edited so that
// identifier_edited can tell the other one. Being a child of the main window, the object is
// deleted with it.
MaterialsTables::MaterialsTables(WindowState& state) : QObject(state.parts.window), state_(state) {
  for (ColumnTableModel* model : {state_.materials_model, state_.selection_model}) {
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, model](const QModelIndex& top_left, const QModelIndex&, const QList<int>& roles) {
              // An empty role list is Qt's way of saying that any role may have changed, so it has
              // to count as an edit too.
              if (roles.isEmpty() || roles.contains(Qt::EditRole)) identifier_edited(model, top_left);
            });
  }
  state_.parts.query_table->installEventFilter(this);
  state_.parts.selected_table->installEventFilter(this);
  connect(state_.parts.submit_button, &QPushButton::clicked, this, &MaterialsTables::update_selection);
}

bool MaterialsTables::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    if (auto* view = qobject_cast<QTableView*>(watched)) {
      delete_selected(view);
      // Returning true consumes the key press, so the view does not handle Delete a second time.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// ---- loading ----

void MaterialsTables::search_local_database() {
  const QString chosen =
      existing_directory(state_.parts.window, "Select Local Database", state_.work_directory);
  // An empty answer from the dialog is replaced by ".", which absolutePath turns into the current
  // directory of the process. The path is made absolute and clean here so that load_folder can
  // compare it with the previous one as plain text.
  load_folder(QDir::cleanPath(QDir(chosen.isEmpty() ? QString(".") : chosen).absolutePath()));
}

void MaterialsTables::load_folder(const QString& folder) {
  const QString previous = state_.cif_folder;
  // update_summary reads the folder from the state, so it has to be set before the call and put
  // back when loading fails.
  state_.cif_folder = folder;
  if (update_summary()) return;
  // Going back makes sense only for a different, non-empty folder. If A was loaded and B cannot be
  // read, A is read again; if that fails too, no folder is left set.
  if (!previous.isEmpty() && previous != folder) {
    state_.notifier.report("ERROR loading materials from " + folder + ", returning to previous folder\n");
    state_.cif_folder = previous;
    if (!update_summary()) state_.cif_folder = {};
  } else {
    state_.notifier.report("ERROR loading materials from " + folder + "\n");
    state_.cif_folder = {};
  }
  state_.notifier.prompt();
}

bool MaterialsTables::update_summary(bool quiet) {
  const QString folder = state_.cif_folder;
  state_.notifier.report("Loading materials from local folder " + folder + "...\n");
  qx::CifReaderWriter reader;
  try {
    // Reading comes before any change of the tables, so the early return on an exception leaves
    // cif_data and the shown rows as they were.
    reader.read_from_dir(std::filesystem::path(folder.toStdString()));
  } catch (const std::exception& e) {
    state_.notifier.report(QString::fromUtf8(e.what()) + "\n");
    return false;
  }
  // Files that could not be read do not stop the loading; they are listed, and the structures that
  // were read go on into the table.
  if (!reader.error.empty()) {
    QString text = "CIF READ ERROR: The following CIF files could not be loaded:\n";
    for (const auto& [file, message] : reader.error)
      text += "\n - " + QString::fromStdString(file) + "\n  " + QString::fromStdString(message) + "\n";
    if (quiet) {
      state_.notifier.report(text + "\n");
    } else {
      warning(state_.parts.window, "Warning", text);
    }
  }
  const auto& [table, failed] = reader.summary;
  if (!failed.empty()) {
    QString text = "CIF READ ERROR: The following CIF files could not be loaded \n\n ";
    for (const auto& id : failed) {
      // A failed structure need not have a recorded reason; without one just its identifier is
      // listed.
      const auto why = reader.failure_reasons.find(id);
      text += "\n - " + QString::fromStdString(id);
      if (why != reader.failure_reasons.end()) text += ": " + QString::fromStdString(why->second);
      text += "\n";
    }
    text += "\n\n Some fields were missing or could not be read as numbers";
    if (quiet) {
      state_.notifier.report(text + "\n");
    } else {
      warning(state_.parts.window, "Warning", text);
    }
  }
  // Documents and table are replaced in one go because rename and delete look up cif_data by the
  // identifiers in the rows. The summary is a separate member of the reader, so moving its data
  // leaves the table reference intact.
  cif_data = std::move(reader.data);
  state_.materials_table = to_column_table(table);
  state_.has_materials_table = true;
  // The table was overwritten behind the model's back; until the reset, views and proxy would keep
  // indexes to rows that may be gone. The columns are resized afterwards, when the new contents
  // are known.
  state_.materials_model->reset();
  state_.parts.query_table->resizeColumnsToContents();
  set_tab_shown(state_.parts.materials_tabs, "Queried Materials", true);
  for (int i = 0; i < state_.parts.materials_tabs->count(); ++i) {
    if (state_.parts.materials_tabs->tabText(i) == "Queried Materials") {
      state_.parts.materials_tabs->setTabEnabled(i, true);
      state_.parts.materials_tabs->setCurrentIndex(i);
    }
  }
  state_.notifier.report("Loaded " + QString::number(state_.materials_table.row_count()) + " files\n");
  state_.notifier.prompt();
  EnablingFacts facts;
  if (state_.area_facts) state_.area_facts(facts);
  // The other actions are refreshed here only if patterns are loaded as well.
  if (facts.patterns_loaded) state_.notifier.actions_changed();
  return true;
}

// ---- selection and deletion ----

void MaterialsTables::update_selection() {
  const ColumnTable& materials = state_.materials_table;
  ColumnTable& selection = state_.selection_table;
  const QList<int> rows = selected_source_rows(state_.parts.query_table);
  // A hidden tab, a table never filled or a different set of columns starts a new selection;
  // otherwise the rows are added to the existing one. Rows under other columns could not share one
  // table.
  const bool fresh = !tab_shown(state_.parts.materials_tabs, "Selected Materials") ||
                     !state_.has_selection_table || selection.columns != materials.columns;
  if (fresh) {
    selection = ColumnTable{materials.columns, materials.dtypes, {}, {}};
  }
  for (int r : rows) {
    if (r < 0 || r >= materials.row_count()) continue;
    if (selection.rows.contains(materials.rows[r])) continue;  // identical rows are kept once
    // The row is copied, so deleting it later from the queried table leaves the selection
    // untouched.
    selection.rows << materials.rows[r];
  }
  renumber(selection);
  state_.has_selection_table = true;
  state_.selection_model->reset();
  state_.parts.selected_table->resizeColumnsToContents();
  set_tab_shown(state_.parts.materials_tabs, "Selected Materials", true);
  const int count = selection.row_count();
  const QString n = QString::number(count) + (count == 1 ? " phase\n" : " phases\n");
  state_.notifier.report(fresh ? "Selection consists of " + n : "New selection consists of " + n);
  state_.notifier.prompt();
  finish_change();
}

void MaterialsTables::delete_selected(QTableView* view) {
  const bool queried = view == state_.parts.query_table;
  ColumnTable& table = queried ? state_.materials_table : state_.selection_table;
  ColumnTableModel* model = queried ? state_.materials_model : state_.selection_model;
  // The rows are collected before anything is removed, as the reset below discards the view's
  // selection.
  QList<int> rows = selected_source_rows(view);
  // Removing from the bottom up keeps the remaining indexes valid: for rows 1 and 3, removing 1
  // first would move row 3 to place 2.
  std::sort(rows.begin(), rows.end(), std::greater<>());
  for (int r : rows) {
    if (r < 0 || r >= table.row_count()) continue;
    // The identifier must be read before the row goes. Only the queried table owns the parsed
    // documents, so deleting from the selection leaves cif_data alone.
    if (queried) cif_data.erase(identifier_at(table, r).toStdString());
    table.rows.removeAt(r);
  }
  renumber(table);
  model->reset();
  state_.notifier.report("Deleted " + QString::number(rows.size()) + " phases from " +
                         (queried ? "Queried Materials" : "Selected Materials") + "\n");
  state_.notifier.prompt();
  finish_change();
}

QStringList MaterialsTables::candidate_identifiers() const {
  const ColumnTable& selection = state_.selection_table;
  QList<int> rows = selected_source_rows(state_.parts.selected_table);
  // No selection means the whole table. With three rows and none selected the result holds three
  // identifiers, with row 2 selected just one.
  if (rows.isEmpty()) {
    for (int r = 0; r < selection.row_count(); ++r) rows << r;
  }
  QStringList ids;
  for (int r : rows) {
    if (r < selection.row_count()) ids << identifier_at(selection, r);
  }
  return ids;
}

void MaterialsTables::finish_change() { state_.notifier.actions_changed(); }

// ---- renaming ----

void MaterialsTables::identifier_edited(ColumnTableModel* model, const QModelIndex& index) {
  // Runs after the model has stored the new text, so a refusal has to write the old one back.
  // Changes made while renaming_ is set come from this class and are passed over.
  if (renaming_ || !index.isValid() || index.column() != model->table()->column("identifier")) return;
  const QString old_id = model->oldid.toString();
  const QString new_id = model->data(index, ColumnTableModel::ValueRole).toString();
  if (old_id.isEmpty() || old_id == new_id) return;

  const QString refusal = identifier_refusal(new_id, *model->table(), index.row());
  const QDir folder(state_.cif_folder);
  // A structure without a file on disk can still be renamed in the tables; the two file checks
  // below then do not apply.
  const bool has_file = !state_.cif_folder.isEmpty() && QFileInfo(folder.filePath(old_id + ".cif")).isFile();
  if (!refusal.isEmpty()) return refuse_rename(model, index, old_id, new_id, refusal);
  // This catches files in the folder that have no row in the table, which identifier_refusal
  // cannot know about.
  if (has_file && QFileInfo::exists(folder.filePath(new_id + ".cif")))
    return refuse_rename(model, index, old_id, new_id, new_id + ".cif already exists in the CIF folder");
  // The file is renamed first since this is the step that can fail. Documents and the other table
  // follow once it has worked, so a refusal has just the edited cell to restore.
  if (has_file && !QDir(folder).rename(old_id + ".cif", new_id + ".cif"))
    return refuse_rename(model, index, old_id, new_id, "the file " + old_id + ".cif cannot be renamed");

  // Extracting the node changes the key without copying the document. An identifier without a
  // document gives an empty node, and the step is skipped.
  if (auto node = cif_data.extract(old_id.toStdString())) {
    node.key() = new_id.toStdString();
    cif_data.insert(std::move(node));
  }
  // change_data goes through setData and emits dataChanged, which arrives back in
  // identifier_edited. Without the flag the second table's change would be treated as a new
  // rename, for a file that has already moved.
  renaming_ = true;
  ColumnTableModel* other = model == state_.materials_model ? state_.selection_model : state_.materials_model;
  if (other->table()->row_count() > 0) other->change_data(old_id, new_id);
  renaming_ = false;
}

void MaterialsTables::refuse_rename(ColumnTableModel* model, const QModelIndex& index, const QString& old_id,
                                    const QString& new_id, const QString& reason) {
  renaming_ = true;
  // Writing the old name back is itself an edit that emits dataChanged, hence the flag around it.
  model->setData(index, old_id, Qt::EditRole);
  renaming_ = false;
  // That edit left the refused name in oldid, as the value it replaced, so the name now in the
  // cell is put there again.
  model->oldid = old_id;
  warning(state_.parts.window, "Warning",
          "Cannot rename " + old_id + " to " + new_id + ": " + reason + ". Nothing was renamed.");
}

}  // namespace qxgui
