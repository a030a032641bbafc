// Editable grid model over control-file value rows or a numeric array, and its view with multi-cell commit.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QTableView>
#include <QVariant>
#include <string>
#include <vector>

namespace qxgui {

/// A cell or a whole column (row < 0) in the locked and check lists of a ListTableModel.
struct TableCell {
  int row = -1;
  int column = 0;
  static TableCell whole_column(int column) { return {-1, column}; }
  static TableCell at(int row, int column) { return {row, column}; }
};
using TableCells = QList<TableCell>;

/// Name of a table, set by its owner: a text, or a pair of an index and a text (index >= 0).
struct ListTableName {
  int index = -1;
  QString text;
  bool is_pair() const { return index >= 0; }
  bool operator==(const ListTableName&) const = default;
};

/// Column tool tips: header text -> documentation, read from a JSON object; missing file gives none.
QHash<QString, QString> read_column_docs(const QString& path);
/// The documentation of the resources folder's "pcr_docs.json", read once.
const QHash<QString, QString>& column_docs();

/// Reads a cell text as a number where possible: an integer text gives a qlonglong, a decimal or
/// exponent text a double ("1.0" stays real), anything else the text itself.
QVariant read_cell_value(const QString& text);
/// The text stored for an edited value: integers in plain digits, reals in the shortest text that
/// reads back the same (integral reals keep ".0"), texts unchanged.
QString stored_cell_text(const QVariant& value);

/// Grid of control-file values. List data are rows of token texts that may differ in length (a short
/// row is placed against the right edge less `offset`); array data are a row-major array of doubles.
/// Both are held by the caller and edited in place; rows given by value are owned by the model.
class ListTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using Row = std::vector<std::string>;

  /// List data held by the caller (e.g. the token lists of a control file).
  ListTableModel(std::vector<Row*> rows, QStringList headers = {}, TableCells edit = {},
                 TableCells checks = {}, int offset = 0, QObject* parent = nullptr);
  /// List data owned by the model (copied rows).
  ListTableModel(std::vector<Row> rows, QStringList headers = {}, TableCells edit = {},
                 TableCells checks = {}, int offset = 0, QObject* parent = nullptr);
  /// Array data: `values` row-major with `columns` columns, held by the caller.
  ListTableModel(std::vector<double>* values, int columns, QStringList headers = {}, TableCells edit = {},
                 TableCells checks = {}, QObject* parent = nullptr);

  void set_name(const QString& text) { name_ = {-1, text}; }
  void set_name(int index, const QString& text) { name_ = {index, text}; }
  const ListTableName& get_name() const { return name_; }

  /// Name, titles, size and cell roles: models of equal shape can take each other's place in a view.
  QString shape() const;
  /// Takes the data and roles of `fresh` in one model reset; views and connections stay.
  void adopt(ListTableModel&& fresh);

  /// The value of a cell as read for display (number where possible); empty text outside a short row.
  QVariant value(int row, int column) const;
  /// The state a check cell shows for `value` unless the user set one.
  Qt::CheckState check_state(const QVariant& value, const QModelIndex& index) const;
  /// Colours the listed rows.
  void change_color(const QBrush& brush, const QList<int>& rows);
  QBrush row_brush(int row) const { return brushes_.value(row); }

  bool is_locked(int row, int column) const { return contains(edit_, row, column); }
  bool is_check(int row, int column) const { return contains(checks_, row, column); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  static bool contains(const TableCells& cells, int row, int column);
  /// Position in row `row` of the value shown in `column`, or -1 outside the row's span.
  int placed(int row, int column) const;
  QString display_text(int row, int column) const;
  void init_brushes();

  std::vector<Row*> rows_;
  std::vector<Row> owned_rows_;
  std::vector<double>* array_ = nullptr;
  int array_columns_ = 0;
  QStringList headers_;
  TableCells edit_;
  TableCells checks_;
  int offset_ = 0;
  ListTableName name_;
  QMap<std::pair<int, int>, Qt::CheckState> user_checks_;
  QList<QBrush> brushes_;
};

/// Table view that, when an edit is committed with several cells selected, writes the committed text
/// into every other selected editable cell and reports the whole selection in one dataChanged.
class ListTableView : public QTableView {
  Q_OBJECT

 public:
  explicit ListTableView(QWidget* parent = nullptr);

 protected slots:
  void commitData(QWidget* editor) override;
};

}  // namespace qxgui
