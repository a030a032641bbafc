// A small table with named, typed columns (text, real, integer) whose cells may be missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qx {

/// One cell: missing (monostate), text, real or integer.
using TableValue = std::variant<std::monostate, std::string, double, std::int64_t>;

enum class ColumnKind { kText, kReal, kInteger };

/// A named column; every cell is missing or of the column's kind.
struct TableColumn {
  std::string name;
  ColumnKind kind = ColumnKind::kText;
  std::vector<TableValue> values;
};

/// Rows of cells under named columns, in the order the columns were added.
class Table {
 public:
  std::size_t row_count() const { return rows_; }
  std::size_t column_count() const { return columns_.size(); }
  bool empty() const { return columns_.empty(); }
  const std::vector<TableColumn>& columns() const { return columns_; }
  std::vector<std::string> column_names() const;

  bool has_column(std::string_view name) const { return find(name) != nullptr; }
  const TableColumn* find(std::string_view name) const;
  /// The named column; throws std::out_of_range when there is none.
  const TableColumn& column(std::string_view name) const;

  /// Adds a column filled with missing cells, or returns the existing one of that name
  /// (throws std::invalid_argument when its kind differs).
  TableColumn& add_column(const std::string& name, ColumnKind kind);
  /// Appends a row of missing cells and returns its index.
  std::size_t add_row();
  /// Sets a cell, adding the column (of the value's kind) when it does not exist yet.
  /// Throws std::invalid_argument when the value does not suit the column's kind.
  void set(std::size_t row, const std::string& name, TableValue value);
  /// Removes one row.
  void remove_row(std::size_t row);
  /// Converts a column to another kind: integral reals to integers, numbers to reals,
  /// anything to text. Throws std::invalid_argument when a value does not convert.
  void convert(const std::string& name, ColumnKind kind);

  const TableValue& at(std::size_t row, std::string_view name) const;
  std::optional<std::string> text(std::size_t row, std::string_view name) const;
  std::optional<double> real(std::size_t row, std::string_view name) const;
  std::optional<std::int64_t> integer(std::size_t row, std::string_view name) const;

 private:
  TableColumn* find_mutable(std::string_view name);

  std::vector<TableColumn> columns_;
  std::size_t rows_ = 0;
};

/// A cell as text: "" when missing, reals in the shortest form that reads back the same.
std::string format_table_value(const TableValue& value);

/// Writes the table as comma-separated values with a header line; fields holding a comma,
/// a quote or a line break are quoted.
void write_csv(std::ostream& out, const Table& table);

}  // namespace qx
