// Grid model over control-file values, its column documentation, and the multi-cell commit view.
#include "qxgui/models/custommodels_listtable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <charconv>

#include "qxfunctions/resources.h"

namespace qxgui {
namespace {

const QBrush kWhite(QColor(255, 255, 255));

// These tests go by the exact type that read_cell_value puts in the variant, a double or a
// qlonglong; a plain int would count as neither.
bool is_real(const QVariant& v) { return v.typeId() == QMetaType::Double; }
bool is_integer(const QVariant& v) { return v.typeId() == QMetaType::LongLong; }

}  // namespace

// A missing file or one that is not a JSON object gives an empty table and no error, so headers
// simply have no tooltip. Values that are not strings turn into empty texts.
QHash<QString, QString> read_column_docs(const QString& path) {
  QHash<QString, QString> docs;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return docs;
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  for (auto it = object.begin(); it != object.end(); ++it) docs.insert(it.key(), it.value().toString());
  return docs;
}

const QHash<QString, QString>& column_docs() {
  // Read once, on first use, and kept until the program ends, so references and iterators into it
  // stay valid.
  static const QHash<QString, QString> docs =
      read_column_docs(QString::fromStdString((qx::resources_dir() / "pcr_docs.json").string()));
  return docs;
}

// Decides the type of a cell from its text: "12" is an integer, "1.50" and "1e3" are reals, and
// anything else is returned as it came, with its surrounding spaces.
QVariant read_cell_value(const QString& text) {
  static const QRegularExpression integer("^[+-]?\\d+$");
  static const QRegularExpression real("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$");
  const QString t = text.trimmed();
  // The integer pattern has to be tried first because the real pattern also matches plain digits.
  if (integer.match(t).hasMatch()) {
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (ok) return v;
    // The pattern sets no limit on length: 9223372036854775808 is one above the largest qlonglong,
    // fails the conversion and is kept as a double.
    return t.toDouble();  // too long for an integer
  }
  if (real.match(t).hasMatch()) return t.toDouble();
  return text;
}

QString stored_cell_text(const QVariant& value) {
  if (is_integer(value)) return QString::number(value.toLongLong());
  if (is_real(value)) {
    char buffer[64];
    // Without a format argument to_chars writes the shortest text that reads back as exactly the
    // same double, independent of the locale. 64 characters are more than that form can take.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toDouble());
    QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
    // A whole number comes out without a point, so 2.0 gives "2" and would be read back as an
    // integer; ".0" keeps it real. Exponent forms, nan and inf are left as they are.
    if (!text.contains('.') && !text.contains('e') && !text.contains('n') && !text.contains('i'))
      text += ".0";
    return text;
  }
  return value.toString();
}

// ---------------------------------------------------------------------------------------------------

ListTableModel::ListTableModel(std::vector<Row*> rows, QStringList headers, TableCells edit,
                               TableCells checks, int offset, QObject* parent)
    : QAbstractTableModel(parent),
      rows_(std::move(rows)),
      headers_(std::move(headers)),
      edit_(std::move(edit)),
      checks_(std::move(checks)),
      offset_(offset) {
  // The rows stay with the caller and edits write through these pointers, so they must outlive the
  // model. The brushes are counted with rowCount() and therefore come last.
  init_brushes();
}

ListTableModel::ListTableModel(std::vector<Row> rows, QStringList headers, TableCells edit, TableCells checks,
                               int offset, QObject* parent)
    : QAbstractTableModel(parent),
      owned_rows_(std::move(rows)),
      headers_(std::move(headers)),
      edit_(std::move(edit)),
      checks_(std::move(checks)),
      offset_(offset) {
  // The pointers go into owned_rows_ itself, after the move. Adding or removing rows in that
  // vector later would leave them dangling.
  for (Row& row : owned_rows_) rows_.push_back(&row);
  init_brushes();
}

// Shows a flat array owned by the caller, row after row. Twelve values in four columns make three
// rows; a negative column count is taken as 0 and gives an empty table.
ListTableModel::ListTableModel(std::vector<double>* values, int columns, QStringList headers, TableCells edit,
                               TableCells checks, QObject* parent)
    : QAbstractTableModel(parent),
      array_(values),
      array_columns_(std::max(columns, 0)),
      headers_(std::move(headers)),
      edit_(std::move(edit)),
      checks_(std::move(checks)) {
  init_brushes();
}

// Describes the layout as one text: name, headers, size, cell lists and offset, but no cell
// values. Two models that differ just in their values have equal shapes.
QString ListTableModel::shape() const {
  auto cells = [](const TableCells& list) {
    QString text;
    // Each cell becomes "row,column;", so row 0, column 2 reads "0,2;" and an entry for a whole
    // column keeps its negative row.
    for (const TableCell& cell : list)
      text += QString::number(cell.row) + ',' + QString::number(cell.column) + ';';
    return text;
  };
  return QString::number(name_.index) + '|' + name_.text + '|' + headers_.join('\t') + '|' +
         QString::number(rowCount()) + 'x' + QString::number(columnCount()) + '|' + cells(edit_) + '|' +
         cells(checks_) + '|' + QString::number(offset_) + (array_ ? "|array" : "");
}

// Takes over the contents of another model while this object, and with it the views attached to
// it, stays in place. The source is left without its rows and should be discarded.
void ListTableModel::adopt(ListTableModel&& fresh) {
  beginResetModel();
  // Moving a vector keeps its buffer, so the row pointers into owned rows stay valid.
  owned_rows_ = std::move(fresh.owned_rows_);
  rows_ = std::move(fresh.rows_);
  // The array is not owned, so copying the pointer is enough.
  array_ = fresh.array_;
  array_columns_ = fresh.array_columns_;
  headers_ = std::move(fresh.headers_);
  edit_ = std::move(fresh.edit_);
  checks_ = std::move(fresh.checks_);
  offset_ = fresh.offset_;
  name_ = std::move(fresh.name_);
  // The recorded ticks are keyed by row and column of the old contents and would otherwise appear
  // on unrelated cells.
  user_checks_.clear();
  // Must follow the new rows, since it makes one brush for each of them. Colours set through
  // change_color are lost here.
  init_brushes();
  endResetModel();
}

void ListTableModel::init_brushes() {
  brushes_.clear();
  for (int r = 0; r < rowCount(); ++r) brushes_.append(kWhite);
}

int ListTableModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The division drops an incomplete last row: ten values in four columns show two rows. The test
  // for zero columns guards the division.
  if (array_) return array_columns_ > 0 ? static_cast<int>(array_->size()) / array_columns_ : 0;
  return static_cast<int>(rows_.size());
}

int ListTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (array_) return array_columns_;
  size_t longest = 0;
  // Rows may differ in length; the longest sets the width and placed() decides where the shorter
  // ones sit.
  for (const Row* row : rows_) longest = std::max(longest, row->size());
  return static_cast<int>(longest);
}

// Maps a column of the grid to a position in the row's own cells, or -1 for a blank. With 6
// columns, 3 cells and an offset of 1, start is 6 - 3 - 1 = 2: columns 2 to 4 show cells 0 to 2,
// and columns 0, 1 and 5 are blank. The row index must be valid.
int ListTableModel::placed(int row, int column) const {
  const int columns = columnCount();
  const int length = static_cast<int>(rows_[static_cast<size_t>(row)]->size());
  // A row of full width has no room to shift, so the offset does not apply to it.
  if (length >= columns) return column < length ? column : -1;
  // An offset larger than the free space would give a negative start; such a row begins at column
  // 0.
  const int start = std::max(0, columns - length - offset_);
  const int position = column - start;
  return position >= 0 && position < length ? position : -1;
}

QVariant ListTableModel::value(int row, int column) const {
  // Out-of-range indexes and blank cells both give an empty text instead of failing.
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return QString();
  if (array_) return array_->at(static_cast<size_t>(row * array_columns_ + column));
  const int position = placed(row, column);
  if (position < 0) return QString();
  // Row cells are stored as text and parsed on every read, so a change the caller makes to a row
  // is seen at once.
  return read_cell_value(
      QString::fromStdString(rows_[static_cast<size_t>(row)]->at(static_cast<size_t>(position))));
}

Qt::CheckState ListTableModel::check_state(const QVariant& value, const QModelIndex& index) const {
  // A tick set by the user takes precedence over the stored value, because setData records it
  // apart and leaves the cell's text unchanged.
  const auto user = user_checks_.find({index.row(), index.column()});
  if (user != user_checks_.end()) return user.value();
  // For an integer, 0 is unchecked and everything else, negative codes included, is checked. A
  // real is checked whatever its value.
  if (is_integer(value)) return value.toLongLong() == 0 ? Qt::Unchecked : Qt::Checked;
  if (is_real(value)) return Qt::Checked;
  return value.toString() == "BVS" ? Qt::Checked : Qt::Unchecked;
}

QString ListTableModel::display_text(int row, int column) const {
  const QVariant v = value(row, column);
  // One cell, the first of a table with this name, is shown in scientific form: 0.00123 becomes
  // "1.2300e-03". Four fixed decimals would leave "0.0012". Other reals get the fixed form, and
  // integers stay without decimals.
  const bool scale_cell = name_.is_pair() && name_.text.contains("table_phprof1") && row == 0 && column == 0;
  if (scale_cell && (is_real(v) || is_integer(v))) return QString::asprintf("%.4e", v.toDouble());
  if (is_real(v)) return QString::number(v.toDouble(), 'f', 4);
  return v.toString();
}

QVariant ListTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const bool check = is_check(index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      // Check cells give no text, so that the box appears alone.
      if (check) return {};
      return display_text(index.row(), index.column());
    case Qt::CheckStateRole:
      if (!check) return {};
      return check_state(value(index.row(), index.column()), index);
    case Qt::BackgroundRole:
      return brushes_.value(index.row(), kWhite);
    default:
      return {};
  }
}

bool ListTableModel::setData(const QModelIndex& index, const QVariant& new_value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return false;
  if (role == Qt::CheckStateRole) {
    user_checks_.insert({index.row(), index.column()}, static_cast<Qt::CheckState>(new_value.toInt()));
    emit dataChanged(index, index, {role});
    return true;
  }
  if (role != Qt::EditRole) return false;
  // The typed text is parsed and written back in normal form, so "1e3" is stored as "1000.0" and "
  // 7 " as "7". Text that is not a number is kept as typed.
  const QVariant number = read_cell_value(new_value.toString());
  if (array_) {
    if (!is_real(number) && !is_integer(number)) return false;  // the array holds numbers only
    (*array_)[static_cast<size_t>(index.row() * array_columns_ + index.column())] = number.toDouble();
  } else {
    const int position = placed(index.row(), index.column());
    if (position >= 0) {
      rows_[static_cast<size_t>(index.row())]->at(static_cast<size_t>(position)) =
          stored_cell_text(number).toStdString();
    }
  }
  emit dataChanged(index, index, {role});
  return true;
}

bool ListTableModel::contains(const TableCells& cells, int row, int column) {
  for (const TableCell& cell : cells) {
    // A negative row in the list stands for the entire column, so {-1, 2} matches column 2 in
    // every row.
    if (cell.column == column && (cell.row < 0 || cell.row == row)) return true;
  }
  return false;
}

Qt::ItemFlags ListTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  // The lock is tested before the check box, so a locked check cell cannot be toggled.
  if (is_locked(index.row(), index.column())) return base;
  if (is_check(index.row(), index.column())) return base | Qt::ItemIsUserCheckable;
  return base | Qt::ItemIsEditable;
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
  if (role == Qt::DisplayRole) return headers_[section];
  if (role == Qt::ToolTipRole) {
    // The documentation is looked up by the exact header text; a header without an entry has no
    // tooltip.
    const auto it = column_docs().find(headers_[section]);
    if (it != column_docs().end()) return it.value();
  }
  return {};
}

// The brush list was made when the rows were set, so it is first filled up in case the caller's
// rows have grown since. Row numbers outside it are ignored.
void ListTableModel::change_color(const QBrush& brush, const QList<int>& rows) {
  while (brushes_.size() < rowCount()) brushes_.append(kWhite);
  const int last_column = std::max(columnCount() - 1, 0);
  for (int row : rows) {
    if (row < 0 || row >= brushes_.size()) continue;
    brushes_[row] = brush;
    // Announcing the background role alone tells listeners that no value has changed.
    emit dataChanged(index(row, 0), index(row, last_column), {Qt::BackgroundRole});
  }
}

// ---------------------------------------------------------------------------------------------------

ListTableView::ListTableView(QWidget* parent) : QTableView(parent) {}

void ListTableView::commitData(QWidget* editor) {
  // The base class stores the editor's value in the current cell first; the value to spread is
  // then read back from the model.
  QTableView::commitData(editor);
  QAbstractItemModel* m = model();
  const QModelIndex current = currentIndex();
  if (!m || !current.isValid() || !selectionModel()) return;
  // A typed value goes on to the other selected cells of its own column only: the columns of a
  // row are different quantities (values, codes, flags), and a row selected by Ctrl+A or a header
  // click must not receive one value in all of them.
  QModelIndexList selected;
  for (const QModelIndex& index : selectionModel()->selectedIndexes())
    if (index.column() == current.column()) selected << index;
  if (selected.size() <= 1) return;
  // All indexes share one column, so sorting puts the topmost row first and the lowest last, as
  // the range in the final signal requires.
  std::sort(selected.begin(), selected.end());
  const QVariant text = m->data(current, Qt::EditRole);
  // setData would emit dataChanged for each cell. Blocking holds these back in favour of one
  // signal for the whole range.
  const bool was_blocked = m->blockSignals(true);
  for (const QModelIndex& index : selected) {
    // Locked and check cells keep their values.
    if (index != current && (m->flags(index) & Qt::ItemIsEditable)) m->setData(index, text, Qt::EditRole);
  }
  // The earlier state has to be restored before the emit, or the signal would be swallowed as
  // well. The range may include unselected rows in between, which are merely read again.
  m->blockSignals(was_blocked);
  emit m->dataChanged(selected.first(), selected.last(), {Qt::EditRole});
}

}  // namespace qxgui
