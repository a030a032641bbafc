// JSON forms of the project file's structured values.
#include "qxgui/project/project_codec.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "qxfunctions/text/text_lines.h"

namespace qxgui::project_codec {
namespace {

// Converts the structured parts of a project to JSON and back, mostly in pairs of a writer and a
// reader that must agree on keys and element order; the relation codes are only written. Readers
// check shapes with require(), which throws std::invalid_argument, while a missing key or a wrong
// type raises the JSON library's own exception. Lists of doubles travel as base64 of their bytes
// and so return bit for bit, and tables of such lists have a direct writer and reader that build
// no JSON tree. Nesting is limited before parsing and again in the recursive readers.
void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

Json path_json(const ParamPath& path) { return texts_json(path); }

// A depth equal to kMaxNesting is still accepted. The recursive readers call this before going on,
// which bounds their use of the stack.
void require_depth(int depth) {
  if (depth > kMaxNesting) throw std::invalid_argument("nested deeper than " + std::to_string(kMaxNesting));
}

}  // namespace

// Text nested too deeply is refused before any of it is parsed. Parser errors are turned into
// std::invalid_argument as well, so a caller has one type to catch for bad text.
Json parse_json(QByteArrayView text) {
  if (json_nesting(text) > kMaxNesting)
    throw std::invalid_argument("nested deeper than " + std::to_string(kMaxNesting));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // The parser's message ends with the text it last read, which can be the whole value.
    throw std::invalid_argument(qx::shortened(e.what(), 200));
  }
}

// Counts open brackets in one pass without recursion, and the text need not be valid JSON.
// Brackets inside strings are ignored, so ["[["] has a nesting of 1.
int json_nesting(QByteArrayView text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is passed over, so an escaped quote does not end the
      // string. Of two backslashes the second is the one passed over, and a quote after them does
      // end it.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      // Stops once the limit is passed, so the result then tells only that the text is too deep:
      // ten opening brackets with a limit of 3 return 4.
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

Json text_json(const QString& text) { return text.toStdString(); }
// A value that is not a string raises the library's type error, which is how the readers below
// reject wrong cells.
QString json_text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

Json texts_json(const QStringList& texts) {
  Json out = Json::array();
  for (const QString& t : texts) out.push_back(t.toStdString());
  return out;
}

QStringList json_texts(const Json& value) {
  require(value.is_array(), "a list of texts");
  QStringList out;
  for (const Json& t : value) out << json_text(t);
  return out;
}

Json table_json(const qx::PointTable& table) {
  Json out = Json::array();
  for (Eigen::Index r = 0; r < table.rows(); ++r) out.push_back(Json::array({table(r, 0), table(r, 1)}));
  return out;
}

qx::PointTable json_table(const Json& value) {
  // Null gives a table without rows that still has its two columns.
  if (value.is_null()) return qx::PointTable(0, 2);
  require(value.is_array(), "a table");
  qx::PointTable table(static_cast<Eigen::Index>(value.size()), 2);
  for (std::size_t r = 0; r < value.size(); ++r) {
    require(value[r].is_array() && value[r].size() == 2, "a table row of two numbers");
    table(static_cast<Eigen::Index>(r), 0) = value[r][0].get<double>();
    table(static_cast<Eigen::Index>(r), 1) = value[r][1].get<double>();
  }
  return table;
}

namespace {
// Stores the eight bytes of each double in little-endian order whatever the machine, so the text
// is portable. NaN and infinity survive too, although JSON has no number for them.
QByteArray numbers_base64(const std::vector<double>& numbers) {
  QByteArray bytes(static_cast<qsizetype>(numbers.size() * sizeof(quint64)), Qt::Uninitialized);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    quint64 bits = 0;
    // Copying the bytes gets at the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&bits, &numbers[i], sizeof bits);
    qToLittleEndian(bits, bytes.data() + i * sizeof bits);
  }
  return bytes.toBase64();
}
}  // namespace

Json numbers_json(const std::vector<double>& numbers) { return numbers_base64(numbers).toStdString(); }

// Gives the text that an array of rows of numbers_json() values would have, with null for a null
// pointer, but appends it to one buffer. The pointers must stay valid during the call.
QByteArray number_rows_text(const NumberRowRefs& rows) {
  // Estimates the final length to avoid regrowing the buffer. Eight bytes need 32/3 base64
  // characters, rounded up to 11, and the 8 per cell covers quotes, comma and padding: a single
  // number takes 12 characters plus quotes, with 19 set aside. A low estimate does no harm, as the
  // text still grows.
  qsizetype size = 2;
  for (const auto& row : rows)
    for (const std::vector<double>* numbers : row) size += 8 + qsizetype(numbers ? numbers->size() : 0) * 11;
  QByteArray text;
  text.reserve(size);
  text += '[';
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r) text += ',';
    text += '[';
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (c) text += ',';
      const std::vector<double>* numbers = rows[r][c];
      if (!numbers) {
        text += "null";
      } else {
        text += '"';
        // The base64 alphabet has neither quotes nor backslashes, so the text needs no escaping.
        text += numbers_base64(*numbers);
        text += '"';
      }
    }
    text += ']';
  }
  text += ']';
  return text;
}

namespace {

// Maps a character to its six-bit value, worked out at compile time: A gives 0, a gives 26 and the
// digit 0 gives 52. All others, the padding sign included, stay at -1, so that a whole group can
// be tested by its sign.
constexpr std::array<signed char, 256> kBase64Digits = [] {
  std::array<signed char, 256> digits{};
  digits.fill(-1);
  for (int i = 0; i < 26; ++i) {
    digits[static_cast<std::size_t>('A' + i)] = static_cast<signed char>(i);
    digits[static_cast<std::size_t>('a' + i)] = static_cast<signed char>(26 + i);
  }
  for (int i = 0; i < 10; ++i) digits[static_cast<std::size_t>('0' + i)] = static_cast<signed char>(52 + i);
  digits['+'] = 62;
  digits['/'] = 63;
  return digits;
}();

/// Base64 as numbers_json writes it (standard alphabet, padded), decoded in one pass; false for any
/// other text, which is then left to the general decoder.
bool decode_padded_base64(QByteArrayView text, QByteArray& out) {
  const qsizetype n = text.size();
  if (n % 4) return false;
  // The length is a multiple of 4 here, so two characters can be read back from the end unless the
  // text is empty. Eight characters with two padding signs give 8 / 4 * 3 - 2 = 4 bytes.
  const qsizetype padding = n == 0 ? 0 : (text[n - 1] == '=') + (text[n - 2] == '=');
  out.resize(n / 4 * 3 - padding);
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  const auto* from = reinterpret_cast<const unsigned char*>(text.data());
  // A padded last group is kept out of the loop, which always writes three bytes and would run
  // past the end of the output.
  const qsizetype whole = padding ? n - 4 : n;
  for (qsizetype i = 0; i < whole; i += 4) {
    const int a = kBase64Digits[from[i]], b = kBase64Digits[from[i + 1]], c = kBase64Digits[from[i + 2]],
              d = kBase64Digits[from[i + 3]];
    // One negative digit makes the combined value negative, so a single test covers all four
    // characters. A padding sign before the last group is refused here as well.
    if ((a | b | c | d) < 0) return false;
    // Four six-bit digits make 24 bits, written as three bytes from the top: the digits 1, 2, 3
    // and 4 give 270532, which is the bytes 4, 32 and 196.
    const unsigned bits = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
    *to++ = static_cast<unsigned char>(bits >> 16);
    *to++ = static_cast<unsigned char>(bits >> 8);
    *to++ = static_cast<unsigned char>(bits);
  }
  if (padding) {
    const unsigned char* last = from + n - 4;
    const int a = kBase64Digits[last[0]], b = kBase64Digits[last[1]];
    // With one padding sign the third character must be a real digit. A text whose last character
    // is not a padding sign but whose last but one is also counts one above, and fails here.
    const int c = padding == 2 ? 0 : kBase64Digits[last[2]];
    if ((a | b | c) < 0) return false;
    // Two padding signs leave one byte and one leaves two; the bits below those bytes are ignored.
    const unsigned bits = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
    *to++ = static_cast<unsigned char>(bits >> 16);
    if (padding == 1) *to++ = static_cast<unsigned char>(bits >> 8);
  }
  return true;
}

// Tries the quick decoder first and lets Qt's general one decide about anything it refuses, so
// text is rejected only when both fail. Whatever the quick decoder had written by then is
// replaced.
std::vector<double> base64_numbers(QByteArrayView text) {
  QByteArray bytes;
  if (!decode_padded_base64(text, bytes)) {
    // fromRawData() does not copy, which is enough because the array is used only within this
    // call, while the text is still there.
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(text.data(), text.size()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    require(decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok, "numbers in base64");
    bytes = decoded.decoded;
  }
  // The bytes must make up whole doubles: 16 give two numbers, 12 are refused. Empty text gives an
  // empty list.
  require(bytes.size() % qsizetype(sizeof(quint64)) == 0, "numbers in base64");
  std::vector<double> numbers(static_cast<std::size_t>(bytes.size()) / sizeof(quint64));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const quint64 bits = qFromLittleEndian<quint64>(bytes.constData() + i * sizeof(quint64));
    std::memcpy(&numbers[i], &bits, sizeof bits);
  }
  return numbers;
}

/// The usual form of a table of number lists, [[text or null, ...], ...] without escapes, read
/// straight from its text; nothing for any other form.
std::optional<NumberRows> plain_number_rows(QByteArrayView text) {
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skip_blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  // Takes the character only if it comes next after blanks. Otherwise the position stays on the
  // character found, so the caller can test for another one.
  const auto take = [&](char c) {
    skip_blanks();
    if (i == n || text[i] != c) return false;
    ++i;
    return true;
  };
  NumberRows rows;
  if (!take('[')) return std::nullopt;
  if (!take(']')) {
    do {
      if (!take('[')) return std::nullopt;
      auto& row = rows.emplace_back();
      // In a do-while loop, continue goes to the condition, so the comma after an empty row is
      // still taken and the next row is read.
      if (take(']')) continue;
      do {
        skip_blanks();
        // At the end of the text the slice is empty and the test simply fails. A null becomes an
        // empty list, so the cells after it keep their column.
        if (text.sliced(i).startsWith("null")) {
          i += 4;
          row.emplace_back();
        } else if (i < n && text[i] == '"') {
          const qsizetype end = text.indexOf('"', i + 1);
          if (end < 0) return std::nullopt;
          const QByteArrayView digits = text.sliced(i + 1, end - i - 1);
          // With escapes the characters are not the real text, and the quote found may itself be
          // escaped, so the table is left to the JSON parser.
          if (digits.contains('\\')) return std::nullopt;
          // Bad base64 throws from here and ends the whole read; it does not fall back to the JSON
          // parser.
          row.push_back(base64_numbers(digits));
          i = end + 1;
        } else {
          return std::nullopt;
        }
      } while (take(','));
      if (!take(']')) return std::nullopt;
    } while (take(','));
    if (!take(']')) return std::nullopt;
  }
  skip_blanks();
  // Anything but blanks after the closing bracket means this is not the plain form.
  if (i != n) return std::nullopt;
  return rows;
}

}  // namespace

// Accepts null as no numbers, an array of JSON numbers, or the base64 text written by
// numbers_json(). Another kind of value throws in get_ref().
std::vector<double> json_numbers(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_array()) return value.get<std::vector<double>>();
  const auto& text = value.get_ref<const std::string&>();
  return base64_numbers(QByteArrayView(text.data(), qsizetype(text.size())));
}

NumberRows json_number_rows(QByteArrayView text) {
  if (text.isEmpty()) return {};
  // The table is read without a JSON tree when it has the plain form that number_rows_text()
  // writes; only other forms pay for a full parse.
  if (auto rows = plain_number_rows(text)) return *std::move(rows);
  const Json all = parse_json(text);
  NumberRows rows;
  if (!all.is_array()) return rows;
  for (const Json& saved : all) {
    // The row is added before its kind is checked, so a saved row that is not an array stays as an
    // empty one and later rows keep their index.
    auto& row = rows.emplace_back();
    if (!saved.is_array()) continue;
    for (const Json& cell : saved) row.push_back(json_numbers(cell));
  }
  return rows;
}

Json groups_json(const QList<PatternGroup>& groups) {
  Json out = Json::array();
  for (const PatternGroup& g : groups) {
    Json wavelengths = Json::array();
    for (const auto& w : g.wavelength) wavelengths.push_back(Json::array({w[0], w[1], w[2]}));
    Json ilo = Json::array();
    // A missing option is written as null, which keeps the list as long as the other lists of the
    // group.
    for (const auto& v : g.option_ilo) ilo.push_back(v ? Json(*v) : Json());
    out.push_back({{"patterns", texts_json(g.patterns)},
                   {"irf", texts_json(g.irf)},
                   {"fmt", texts_json(g.fmt)},
                   {"res", texts_json(g.res)},
                   {"wavelength", wavelengths},
                   {"radiation", texts_json(g.radiation)},
                   {"geometry", texts_json(g.geometry)},
                   {"option_ilo", ilo}});
  }
  return out;
}

// Every key is required, since at() throws for a missing one.
QList<PatternGroup> json_groups(const Json& value) {
  require(value.is_array(), "a list of pattern groups");
  QList<PatternGroup> groups;
  for (const Json& record : value) {
    PatternGroup g;
    g.patterns = json_texts(record.at("patterns"));
    g.irf = json_texts(record.at("irf"));
    g.fmt = json_texts(record.at("fmt"));
    g.res = json_texts(record.at("res"));
    for (const Json& w : record.at("wavelength")) {
      require(w.is_array() && w.size() == 3, "a wavelength triple");
      g.wavelength.append({w[0].get<double>(), w[1].get<double>(), w[2].get<double>()});
    }
    g.radiation = json_texts(record.at("radiation"));
    g.geometry = json_texts(record.at("geometry"));
    for (const Json& v : record.at("option_ilo"))
      g.option_ilo.append(v.is_null() ? std::nullopt : std::optional<double>(v.get<double>()));
    // The lists belong together by index, so a record with, say, three patterns but two
    // wavelengths is refused as a whole.
    require(g.lists_aligned(), "a pattern group whose lists have one element per file");
    groups.append(g);
  }
  return groups;
}

Json column_table_json(const ColumnTable& table) {
  Json rows = Json::array();
  for (const QVariantList& row : table.rows) {
    Json cells = Json::array();
    for (const QVariant& cell : row) {
      // Integers and reals keep their JSON number kind and an invalid cell becomes null. Every
      // other type is stored as its text, so a boolean comes back as a text cell.
      switch (cell.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
          cells.push_back(cell.toLongLong());
          break;
        case QMetaType::Double:
        case QMetaType::Float:
          cells.push_back(cell.toDouble());
          break;
        default:
          cells.push_back(cell.isValid() ? Json(cell.toString().toStdString()) : Json());
      }
    }
    rows.push_back(cells);
  }
  return {{"columns", texts_json(table.columns)},
          {"dtypes", texts_json(table.dtypes)},
          {"row_labels", texts_json(table.row_labels)},
          {"rows", rows}};
}

ColumnTable json_column_table(const Json& value) {
  ColumnTable table;
  table.columns = json_texts(value.at("columns"));
  table.dtypes = json_texts(value.at("dtypes"));
  table.row_labels = json_texts(value.at("row_labels"));
  for (const Json& row : value.at("rows")) {
    require(row.is_array(), "a table row");
    QVariantList cells;
    for (const Json& cell : row) {
      // The integer test has to come before the general number test, which is true for integers
      // too and would turn them into doubles. A real such as 2.0 is dumped with its decimal point
      // and so stays a double.
      if (cell.is_null())
        cells << QVariant();
      else if (cell.is_number_integer())
        cells << QVariant(static_cast<int>(cell.get<long long>()));
      else if (cell.is_number())
        cells << QVariant(cell.get<double>());
      else
        cells << QVariant(json_text(cell));
    }
    table.rows << cells;
  }
  return table;
}

Json regions_json(const ExcludeTabWidget::Regions& regions) {
  Json out = Json::object();
  for (const auto& [position, list] : regions) {
    Json rows = Json::array();
    for (const auto& [low, high] : list) rows.push_back(Json::array({low, high}));
    // JSON object keys are texts, so position 3 is stored under "3" and turned back by std::stoi()
    // in json_regions().
    out[std::to_string(position)] = rows;
  }
  return out;
}

ExcludeTabWidget::Regions json_regions(const Json& value) {
  require(value.is_object(), "excluded regions by position");
  ExcludeTabWidget::Regions regions;
  for (const auto& [key, rows] : value.items()) {
    // Looking up the position creates its list, so a position without regions is kept as an empty
    // list. A key that does not start with a number makes std::stoi() throw.
    auto& list = regions[std::stoi(key)];
    for (const Json& row : rows) {
      require(row.is_array() && row.size() == 2, "an excluded region (low, high)");
      list.emplace_back(row[0].get<double>(), row[1].get<double>());
    }
  }
  return regions;
}

namespace {
// Writes an item as an array of text, checkable, state and children, calling itself for the
// children. json_item() reads these by index, so the order must not change.
Json item_json(const ParamItem& item) {
  Json children = Json::array();
  for (const ParamItem& child : item.children) children.push_back(item_json(child));
  return Json::array({item.text.toStdString(), item.checkable, static_cast<int>(item.state), children});
}
ParamItem json_item(const Json& value, int depth = 1) {
  require_depth(depth);
  require(value.is_array() && value.size() == 4, "a parameter-tree item");
  ParamItem item;
  item.text = json_text(value[0]);
  item.checkable = value[1].get<bool>();
  const int state = value[2].get<int>();
  // Checked before the cast, because only 0, 1 and 2 are values of Qt::CheckState.
  require(state >= 0 && state <= 2, "a check state");
  item.state = static_cast<Qt::CheckState>(state);
  // Top-level items start at depth 1 and each level of children adds one, until require_depth()
  // stops the descent.
  for (const Json& child : value[3]) item.children.push_back(json_item(child, depth + 1));
  return item;
}
}  // namespace

Json parameter_tree_json(const ParameterTree& tree) {
  Json out = Json::array();
  for (const ParamItem& item : tree.top) out.push_back(item_json(item));
  return out;
}

ParameterTree json_parameter_tree(const Json& value) {
  require(value.is_array(), "a parameter tree");
  ParameterTree tree;
  for (const Json& item : value) tree.top.push_back(json_item(item));
  return tree;
}

// Each constraint is a name and its rows, and each row a path and a coefficient. json_relations()
// relies on these positions.
Json constraint_fields_json(const Relations& relations) {
  Json out = Json::array();
  for (const auto& [name, fields] : relations.constraint_fields) {
    Json rows = Json::array();
    for (const auto& [path, coefficient] : fields)
      rows.push_back({path_json(path), coefficient.toStdString()});
    out.push_back({name.toStdString(), rows});
  }
  return out;
}

Json restraint_fields_json(const Relations& relations) {
  Json out = Json::array();
  for (const auto& [name, fields] : relations.restraint_fields) {
    Json rows = Json::array();
    for (const auto& [path, coefficient] : fields.coefficients)
      rows.push_back({path_json(path), coefficient.toStdString()});
    // Value and sigma stand between the name and the rows, so the rows are element 3 here but
    // element 1 for constraints and limits.
    out.push_back({name.toStdString(), fields.value.toStdString(), fields.sigma.toStdString(), rows});
  }
  return out;
}

Json limit_fields_json(const Relations& relations) {
  Json out = Json::array();
  for (const auto& [name, fields] : relations.limit_fields) {
    Json rows = Json::array();
    // A row holds the path, low, high, boundary and coefficient, in the order in which
    // json_relations() fills LimitFields.
    for (const auto& [path, f] : fields)
      rows.push_back({path_json(path), f.low.toStdString(), f.high.toStdString(), f.boundary.toStdString(),
                      f.coefficient.toStdString()});
    out.push_back({name.toStdString(), rows});
  }
  return out;
}

// Rebuilds the three field lists from their separate arrays, in saved order. A null argument has
// no elements and gives no relations, while a record that is too short throws in at().
Relations json_relations(const Json& constraints, const Json& restraints, const Json& limits) {
  Relations r;
  for (const Json& c : constraints) {
    std::vector<std::pair<ParamPath, QString>> fields;
    for (const Json& row : c.at(1)) fields.emplace_back(json_texts(row.at(0)), json_text(row.at(1)));
    r.constraint_fields.emplace_back(json_text(c.at(0)), std::move(fields));
  }
  for (const Json& c : restraints) {
    // The coefficients start out empty and are filled from element 3 by the loop below.
    RestraintFields fields{json_text(c.at(1)), json_text(c.at(2)), {}};
    for (const Json& row : c.at(3))
      fields.coefficients.emplace_back(json_texts(row.at(0)), json_text(row.at(1)));
    r.restraint_fields.emplace_back(json_text(c.at(0)), std::move(fields));
  }
  for (const Json& c : limits) {
    std::vector<std::pair<ParamPath, LimitFields>> fields;
    for (const Json& row : c.at(1))
      fields.emplace_back(json_texts(row.at(0)), LimitFields{json_text(row.at(1)), json_text(row.at(2)),
                                                             json_text(row.at(3)), json_text(row.at(4))});
    r.limit_fields.emplace_back(json_text(c.at(0)), std::move(fields));
  }
  return r;
}

Json constraint_codes_json(const RelationCodes& codes) {
  Json out = Json::array();
  for (const auto& [name, rows] : codes.constraint_codes) {
    Json items = Json::array();
    for (const auto& [path, code] : rows)
      items.push_back({path_json(path), code.first.toStdString(), code.second.toStdString()});
    out.push_back({name.toStdString(), items});
  }
  return out;
}

Json restraint_codes_json(const RelationCodes& codes) {
  Json out = Json::array();
  for (const auto& [name, r] : codes.restraint_codes) {
    Json items = Json::array();
    for (const auto& [path, code] : r.codes)
      items.push_back({path_json(path), code.first, code.second.toStdString()});
    out.push_back({name.toStdString(), r.value.toStdString(), r.sigma.toStdString(), items});
  }
  return out;
}

Json limit_codes_json(const RelationCodes& codes) {
  Json out = Json::array();
  for (const auto& [name, rows] : codes.limit_codes) {
    Json items = Json::array();
    for (const auto& [path, code] : rows)
      items.push_back({path_json(path), code.first, code.second.toStdString()});
    out.push_back({name.toStdString(), items});
  }
  return out;
}

// Marks the kind by a one-letter key, so the reader can tell a text from a number or a pair: a
// ticked pair with the text X becomes {"c": "X", "s": 2}. Lists and maps call this function again
// for their parts, and kind None is a plain null.
Json tree_value_json(const TreeValue& value) {
  switch (value.kind) {
    case TreeValue::Kind::None:
      return Json();
    case TreeValue::Kind::Text:
      return {{"t", value.text.toStdString()}};
    case TreeValue::Kind::Number:
      return {{"n", value.number}};
    case TreeValue::Kind::Check:
      return {{"c", value.text.toStdString()}, {"s", static_cast<int>(value.state)}};
    case TreeValue::Kind::List: {
      Json items = Json::array();
      for (const TreeValue& item : value.items) items.push_back(tree_value_json(item));
      return {{"l", items}};
    }
    case TreeValue::Kind::Map: {
      // Entries are written as an array of key and value pairs, because a map key can itself be a
      // checkable pair and the order of entries has to last; a JSON object offers neither.
      Json entries = Json::array();
      for (const TreeEntry& e : value.entries)
        entries.push_back(Json::array({tree_value_json(e.key), tree_value_json(e.value)}));
      return {{"m", entries}};
    }
  }
  // Reached only if kind holds a value outside the enumeration.
  return Json();
}

namespace {
TreeValue tree_value_at(const Json& value, int depth) {
  // Depth counts tree values, not brackets: an empty list inside a list is at depth 2, though its
  // text {"l": [{"l": []}]} is nested 4 deep.
  require_depth(depth);
  if (value.is_null()) return {};
  require(value.is_object(), "a results tree item");
  // The first known key found decides the kind. An object with none of t, n, c or l must be a map,
  // so at("m") below throws for an unknown item.
  if (value.contains("t")) return TreeValue(json_text(value["t"]));
  if (value.contains("n")) return TreeValue(value["n"].get<double>());
  if (value.contains("c")) {
    const int state = value.at("s").get<int>();
    require(state >= 0 && state <= 2, "a check state");
    return TreeValue::check(json_text(value["c"]), static_cast<Qt::CheckState>(state));
  }
  if (value.contains("l")) {
    std::vector<TreeValue> items;
    for (const Json& item : value["l"]) items.push_back(tree_value_at(item, depth + 1));
    return TreeValue::list(std::move(items));
  }
  std::vector<TreeEntry> entries;
  for (const Json& e : value.at("m")) {
    require(e.is_array() && e.size() == 2, "a results tree entry");
    // Keys are read like values and count as one level deeper, so a checkable key gets its state
    // back.
    entries.push_back({tree_value_at(e[0], depth + 1), tree_value_at(e[1], depth + 1)});
  }
  return TreeValue::map(std::move(entries));
}
}  // namespace

TreeValue json_tree_value(const Json& value) { return tree_value_at(value, 1); }

}  // namespace qxgui::project_codec
