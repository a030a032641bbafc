// Table model over a table with named columns and labelled rows, and the search-box filter proxy in front of
// it.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QVariant>

namespace qxgui {

/// Rows of cells under named columns. A cell is a QVariant: text, double or integer; an invalid
/// variant is a missing cell. `dtypes` names each column's value type ("text", "real", "integer").
struct ColumnTable {
  QStringList columns;
  QStringList dtypes;
  QStringList row_labels;
  QList<QVariantList> rows;

  /// Index of the named column, -1 when absent.
  int column(const QString& name) const { return static_cast<int>(columns.indexOf(name)); }
  int row_count() const { return static_cast<int>(rows.size()); }
};

/// Read-mostly model of a ColumnTable held by the caller; only "identifier" cells are editable.
class ColumnTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int ValueRole = Qt::UserRole + 1001;  ///< the raw cell value
  static constexpr int DtypeRole = Qt::UserRole + 1000;  ///< the cell's column type

  /// The table must outlive the model; edits change it.
  explicit ColumnTableModel(ColumnTable* table, QObject* parent = nullptr);

  ColumnTable* table() const { return table_; }
  /// The value that the last edit replaced (empty text before any edit).
  QVariant oldid = QString();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  /// Renames the first row whose identifier is `old_id` (through setData, so oldid and dataChanged follow).
  void change_data(const QString& old_id, const QString& new_id);
  /// Drops the first row with this identifier without notifying views; callers reset the model after.
  void remove_row(const QString& identifier);
  /// Wraps a model reset around a change of the table made outside the model.
  void reset() {
    beginResetModel();
    endResetModel();
  }

 private:
  ColumnTable* table_;
};

/// Sort and filter proxy of the materials query table: rows are kept when every white-space
/// separated term of the filter text matches (anywhere) in some column of the row.
class ColumnSortFilterProxyModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit ColumnSortFilterProxyModel(QObject* parent = nullptr);

  /// The compiled terms of the current filter; empty means no filtering.
  const QList<QRegularExpression>& terms() const { return terms_; }

 public slots:
  /// Splits the text at white space into case-sensitive regular expressions; a term that is not a
  /// valid expression is matched as plain text.
  void setFilterByColumn(const QString& text);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  QList<QRegularExpression> terms_;
};

}  // namespace qxgui
