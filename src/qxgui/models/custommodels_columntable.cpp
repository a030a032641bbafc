// Column table model and its filter proxy.
#include "qxgui/models/custommodels_columntable.h"

#include <cmath>

namespace qxgui {
namespace {

// Tests the stored type, not the content: the text "1.5" is not a real and is shown and sorted as
// text.
bool is_real(const QVariant& v) { return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float; }

QString display_text(const QVariant& v) {
  // Reals get four fixed decimals, so 5.43071 is shown as 5.4307; the full value stays available
  // through ValueRole.
  if (is_real(v)) return QString::number(v.toDouble(), 'f', 4);
  return v.toString();
}

bool is_missing_number(const QVariant& v) { return is_real(v) && std::isnan(v.toDouble()); }

}  // namespace

ColumnTableModel::ColumnTableModel(ColumnTable* table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int ColumnTableModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent must report zero.
  return parent.isValid() ? 0 : table_->row_count();
}

int ColumnTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_->columns.size());
}

QVariant ColumnTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const QVariantList& row = table_->rows[index.row()];
  // A row may hold fewer cells than there are columns; the cells beyond its end read as missing
  // and are displayed as empty text.
  const QVariant value = index.column() < row.size() ? row[index.column()] : QVariant();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return display_text(value);
    case ValueRole:
      return value;
    case DtypeRole:
      return index.column() < table_->dtypes.size() ? table_->dtypes[index.column()] : QString();
    default:
      return {};
  }
}

QVariant ColumnTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal)
    return section < table_->columns.size() ? table_->columns[section] : QVariant();
  return section < table_->row_labels.size() ? table_->row_labels[section] : QVariant();
}

Qt::ItemFlags ColumnTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  // column() is -1 when there is no such column, which no valid index equals, so nothing is
  // editable then.
  if (index.column() == table_->column("identifier")) f |= Qt::ItemIsEditable;
  return f;
}

bool ColumnTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() ||
      index.column() >= columnCount()) {
    return false;
  }
  // The reference lets the loop below lengthen a short row in place, so that the cell exists
  // before it is read and written.
  QVariantList& row = table_->rows[index.row()];
  while (row.size() <= index.column()) row.append(QVariant());
  // Has to be saved before the overwrite and before dataChanged, so that a listener can find both
  // the old and the new value.
  oldid = row[index.column()];
  row[index.column()] = value.toString();
  emit dataChanged(index, index, {role});
  return true;
}

void ColumnTableModel::change_data(const QString& old_id, const QString& new_id) {
  // Equal names return early, which avoids a dataChanged and an overwritten oldid for a rename
  // that changes nothing.
  if (old_id == new_id) return;
  const int col = table_->column("identifier");
  if (col < 0) return;
  for (int r = 0; r < rowCount(); ++r) {
    if (data(this->index(r, col), ValueRole).toString() == old_id) {
      setData(this->index(r, col), new_id, Qt::EditRole);
      return;
    }
  }
}

void ColumnTableModel::remove_row(const QString& identifier) {
  const int col = table_->column("identifier");
  if (col < 0) return;
  for (int r = 0; r < rowCount(); ++r) {
    const QVariantList& row = table_->rows[r];
    if (col < row.size() && row[col].toString() == identifier) {
      table_->rows.removeAt(r);
      // Labels go together with their row to stay aligned; the check allows for a label list
      // shorter than the rows.
      if (r < table_->row_labels.size()) table_->row_labels.removeAt(r);
      return;
    }
  }
}

ColumnSortFilterProxyModel::ColumnSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void ColumnSortFilterProxyModel::setFilterByColumn(const QString& text) {
  terms_.clear();
  // Blanks at the ends or in a row produce no terms, so a text of blanks only clears the filter.
  for (const QString& term : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
    QRegularExpression expression(term);
    // A lone "(" is not a valid expression, for example while a group is still being typed; it is
    // then searched as a literal bracket.
    if (!expression.isValid()) expression = QRegularExpression(QRegularExpression::escape(term));
    terms_.append(expression);
  }
  invalidateFilter();
}

// Terms are joined by "and", columns by "or": "Si 5.43" keeps a row with Si in one column and
// 5.4307 in another. Matching uses the displayed text, so decimals beyond the fourth cannot be
// found.
bool ColumnSortFilterProxyModel::filterAcceptsRow(int source_row, const QModelIndex& source_parent) const {
  if (terms_.isEmpty()) return true;
  const QAbstractItemModel* model = sourceModel();
  const int columns = model->columnCount(source_parent);
  for (const QRegularExpression& term : terms_) {
    bool found = false;
    for (int c = 0; c < columns && !found; ++c) {
      const QString text =
          model->data(model->index(source_row, c, source_parent), Qt::DisplayRole).toString();
      found = term.match(text).hasMatch();
    }
    if (!found) return false;
  }
  return true;
}

bool ColumnSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // Sorting uses the raw values, as the displayed text would put "10.0000" before "9.0000".
  const QVariant l = sourceModel()->data(left, ColumnTableModel::ValueRole);
  const QVariant r = sourceModel()->data(right, ColumnTableModel::ValueRole);
  // Missing cells, then missing numbers, sort first; two of a kind are equal, so the order stays strict.
  if (!l.isValid()) return r.isValid();
  if (!r.isValid()) return false;
  // NaN compares false with everything, so it needs a fixed place of its own to give a usable sort
  // order.
  if (is_missing_number(l)) return !is_missing_number(r);
  if (is_missing_number(r)) return false;
  // Values of different types are not converted; neither counts as less than the other.
  if (l.typeId() != r.typeId()) return false;
  return QVariant::compare(l, r) == QPartialOrdering::Less;
}

}  // namespace qxgui
