// A small table with named, typed columns.
#include "qxfunctions/text/table.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace qx {

namespace {

// A missing cell also reports text, so callers that must tell the two apart test for monostate
// first.
ColumnKind kind_of(const TableValue& value) {
  if (std::holds_alternative<double>(value)) return ColumnKind::kReal;
  if (std::holds_alternative<std::int64_t>(value)) return ColumnKind::kInteger;
  return ColumnKind::kText;
}

bool suits(const TableValue& value, ColumnKind kind) {
  return std::holds_alternative<std::monostate>(value) || kind_of(value) == kind;
}

// Missing cells pass through unchanged whatever the target kind. Text never becomes a number here,
// even when it reads like one: "12" throws for a real or integer column.
TableValue converted(const TableValue& value, ColumnKind kind, const std::string& column) {
  if (std::holds_alternative<std::monostate>(value) || kind_of(value) == kind) return value;
  if (kind == ColumnKind::kText) return format_table_value(value);
  if (kind == ColumnKind::kReal && std::holds_alternative<std::int64_t>(value))
    return static_cast<double>(std::get<std::int64_t>(value));
  if (kind == ColumnKind::kInteger && std::holds_alternative<double>(value)) {
    const double v = std::get<double>(value);
    // Only whole values convert: 3.0 becomes 3, while 3.5 falls through to the exception. The
    // magnitude limit lies below the 64-bit maximum of about 9.22e18, since casting an
    // out-of-range double is undefined behaviour.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.0e18) return static_cast<std::int64_t>(v);
  }
  throw std::invalid_argument("Column '" + column + "': value " + format_table_value(value) +
                              " cannot be converted");
}

// Quotes inside a quoted field are doubled, so a"b is written as "a""b"; text without special
// characters is returned as it is.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::vector<std::string> Table::column_names() const {
  std::vector<std::string> names;
  names.reserve(columns_.size());
  for (const TableColumn& c : columns_) names.push_back(c.name);
  return names;
}

const TableColumn* Table::find(std::string_view name) const {
  for (const TableColumn& c : columns_)
    if (c.name == name) return &c;
  return nullptr;
}

TableColumn* Table::find_mutable(std::string_view name) {
  for (TableColumn& c : columns_)
    if (c.name == name) return &c;
  return nullptr;
}

const TableColumn& Table::column(std::string_view name) const {
  const TableColumn* c = find(name);
  if (!c) throw std::out_of_range("No column '" + std::string(name) + "'");
  return *c;
}

// The returned reference points into the column vector, so adding another column may invalidate
// it.
TableColumn& Table::add_column(const std::string& name, ColumnKind kind) {
  if (TableColumn* c = find_mutable(name)) {
    if (c->kind != kind) throw std::invalid_argument("Column '" + name + "' exists with another kind");
    return *c;
  }
  // The new column starts with one missing cell per existing row, which keeps all columns the same
  // length as rows_; the cell accessors index on that basis.
  columns_.push_back(TableColumn{name, kind, std::vector<TableValue>(rows_)});
  return columns_.back();
}

// The row counter grows even when there are no columns yet; a column added later is then filled to
// that count.
std::size_t Table::add_row() {
  for (TableColumn& c : columns_) c.values.emplace_back();
  return rows_++;
}

void Table::set(std::size_t row, const std::string& name, TableValue value) {
  // Checked before the column lookup, so a bad row index does not leave a new empty column behind.
  if (row >= rows_) throw std::out_of_range("Row " + std::to_string(row) + " is beyond the table");
  TableColumn* c = find_mutable(name);
  // The first value fixes the kind of a new column. A missing value creates a text column, which
  // will then refuse numbers until it is converted.
  if (!c) c = &add_column(name, kind_of(value));
  if (!suits(value, c->kind))
    throw std::invalid_argument("Column '" + name + "' does not take the value " + format_table_value(value));
  c->values[row] = std::move(value);
}

void Table::remove_row(std::size_t row) {
  if (row >= rows_) throw std::out_of_range("Row " + std::to_string(row) + " is beyond the table");
  // Later rows move up by one, so row indices held by a caller beyond this one no longer match.
  for (TableColumn& c : columns_) c.values.erase(c.values.begin() + static_cast<std::ptrdiff_t>(row));
  --rows_;
}

void Table::convert(const std::string& name, ColumnKind kind) {
  TableColumn* c = find_mutable(name);
  if (!c) throw std::out_of_range("No column '" + name + "'");
  // Converted cells are gathered in a separate vector, so a value that throws leaves the column's
  // cells and kind as they were.
  std::vector<TableValue> values;
  values.reserve(c->values.size());
  for (const TableValue& v : c->values) values.push_back(converted(v, kind, name));
  c->values = std::move(values);
  c->kind = kind;
}

// The column is looked up before the row is checked; both failures throw std::out_of_range. The
// reference stays usable only while the table's storage is unchanged.
const TableValue& Table::at(std::size_t row, std::string_view name) const {
  const TableColumn& c = column(name);
  if (row >= rows_) throw std::out_of_range("Row " + std::to_string(row) + " is beyond the table");
  return c.values[row];
}

// No conversion is made: a numeric cell gives nullopt, just as a missing one does.
std::optional<std::string> Table::text(std::size_t row, std::string_view name) const {
  const TableValue& v = at(row, name);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

// Integers are widened to double, so magnitudes above 2^53 may be rounded.
std::optional<double> Table::real(std::size_t row, std::string_view name) const {
  const TableValue& v = at(row, name);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// Stricter than real(): a real cell gives nullopt even when its value is whole, such as 3.0.
std::optional<std::int64_t> Table::integer(std::size_t row, std::string_view name) const {
  const TableValue& v = at(row, name);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return std::nullopt;
}

std::string format_table_value(const TableValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value)) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, *d);
    std::string text(buf, res.ptr);
    // The shortest form of 2.0 is "2", which would look like an integer; adding ".0" keeps the
    // kinds distinct in text. Exponent forms such as 1e+30 already differ, and infinities and NaN
    // are left alone.
    if (std::isfinite(*d) && text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
  }
  return "";
}

void write_csv(std::ostream& out, const Table& table) {
  const auto& cols = table.columns();
  for (std::size_t j = 0; j < cols.size(); ++j) out << (j ? "," : "") << csv_field(cols[j].name);
  out << '\n';
  for (std::size_t i = 0; i < table.row_count(); ++i) {
    for (std::size_t j = 0; j < cols.size(); ++j)
      out << (j ? "," : "") << csv_field(format_table_value(cols[j].values[i]));
    out << '\n';
  }
}

}  // namespace qx
