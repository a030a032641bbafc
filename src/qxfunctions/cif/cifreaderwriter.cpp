// Reads a folder of CIF files into a summary table; reads and writes single CIF documents.
#include "qxfunctions/cif/cifreaderwriter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <regex>
#include <sstream>
#include <unordered_set>

#include <gemmi/cif.hpp>
#include <gemmi/smcif.hpp>
#include <gemmi/to_cif.hpp>

#include "dravon/crystal.h"
#include "qxfunctions/cif/site_group_column.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace cif = gemmi::cif;

namespace {

// The cast to unsigned char matters because std::tolower has undefined behaviour for negative char
// values, which bytes above 127 can be.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

/// Drops every pair or loop column whose tag comes again later in the same block, so that the
/// later value is the one left.
void keep_later_tags(cif::Block& block) {
  // Walking backwards makes the first sighting of a tag its last occurrence in the block, so a tag
  // already in the set belongs to an earlier duplicate. Tags are compared in lower case, so
  // _Cell_Length_A and _cell_length_a count as one.
  std::unordered_set<std::string> seen;
  for (auto item = block.items.rbegin(); item != block.items.rend(); ++item) {
    if (item->type == cif::ItemType::Pair) {
      if (!seen.insert(lower(item->pair[0])).second) item->erase();
    } else if (item->type == cif::ItemType::Loop) {
      cif::Loop& loop = item->loop;
      // Columns run from right to left for the same reason: the rightmost of two equal tags in one
      // loop stays. Counting down also keeps the remaining indices valid after a tag is erased.
      for (std::size_t col = loop.tags.size(); col-- > 0;) {
        if (seen.insert(lower(loop.tags[col])).second) continue;
        // The width is read again for each dropped column because earlier removals shrink it.
        // Values lie row by row, so value i belongs to column i % width: with width 3 and col 1,
        // values 1, 4 and 7 go. Tags and values must shrink together or the later rows would
        // shift.
        const std::size_t width = loop.tags.size();
        std::vector<std::string> values;
        values.reserve(loop.values.size() - loop.values.size() / width);
        for (std::size_t i = 0; i < loop.values.size(); ++i)
          if (i % width != col) values.push_back(std::move(loop.values[i]));
        loop.values = std::move(values);
        loop.tags.erase(loop.tags.begin() + static_cast<std::ptrdiff_t>(col));
      }
      if (loop.tags.empty()) item->erase();
    } else if (item->type == cif::ItemType::Frame) {
      // A frame gets its own set of seen tags, so a tag inside it does not clash with the same tag
      // in the enclosing block.
      keep_later_tags(item->frame);
    }
  }
}

// Failures of the parser and of the missing-value check both leave here as CifSyntaxError, which
// the two readers catch to add the quoted line. Repeated tags are no error: they are resolved
// block by block once the whole input has been parsed.
template <typename Input>
cif::Document parse(Input&& in) {
  cif::Document doc;
  doc.source = in.source();
  try {
    cif::parse_input(doc, in);
    cif::check_for_missing_values(doc);
  } catch (const std::exception& e) {
    throw CifSyntaxError(e.what());
  }
  for (cif::Block& block : doc.blocks) keep_later_tags(block);
  return doc;
}

/// Removes the parenthesised groups that hold no other parentheses.
std::string without_inner_groups(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '(') {
      // The next parenthesis decides: a closing one ends an inner group, which is skipped, while
      // an opening one means this group holds another and its "(" is kept. So "5.431(2)" gives
      // "5.431" and "a(b(c)d)" gives "a(bd)". An unclosed "(" is copied as it stands.
      const std::size_t end = text.find_first_of("()", i + 1);
      if (end != std::string::npos && text[end] == ')') {
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string trimmed(const std::string& text) {
  const std::size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return text.substr(a, text.find_last_not_of(" \t\r\n") - a + 1);
}

// A standard uncertainty is removed before parsing, so "5.431(2)" reads as 5.431. Text that is
// empty or has something left over after the number gives no value.
std::optional<double> real_value(const std::string& text) {
  const std::string t = trimmed(without_inner_groups(text));
  double v = 0.0;
  // std::from_chars does not accept a leading plus sign, so it is stepped over. A lone "+" is left
  // in place and fails to parse.
  const char* begin = t.data() + (t.size() > 1 && t[0] == '+' ? 1 : 0);
  const char* end = t.data() + t.size();
  auto res = std::from_chars(begin, end, v);
  if (t.empty() || res.ec != std::errc() || res.ptr != end) return std::nullopt;
  return v;
}

// Unlike real_value this keeps parenthesised groups, so "225(1)" is refused, and so is "225.0"
// because parsing stops at the point.
std::optional<std::int64_t> integer_value(const std::string& text) {
  const std::string t = trimmed(text);
  std::int64_t v = 0;
  const char* begin = t.data() + (t.size() > 1 && t[0] == '+' ? 1 : 0);
  const char* end = t.data() + t.size();
  auto res = std::from_chars(begin, end, v);
  if (t.empty() || res.ec != std::errc() || res.ptr != end) return std::nullopt;
  return v;
}

// Expects the raw value, before cif::as_string: there a quoted '?' still has its quotes and counts
// as ordinary text.
bool is_unknown(const std::string& raw) { return raw == "?" || raw == "."; }

/// Cells of one row in the order their names first appear; setting a name again keeps its place.
class RowCells {
 public:
  void set(const std::string& name, TableValue value) {
    for (auto& [n, v] : cells_)
      if (n == name) {
        v = std::move(value);
        return;
      }
    cells_.emplace_back(name, std::move(value));
  }
  void erase(const std::string& name) {
    std::erase_if(cells_, [&](const auto& cell) { return cell.first == name; });
  }
  // The pointer leads into the vector, so adding or erasing a cell can invalidate it; replacing
  // the value of an existing name does not.
  const TableValue* find(const std::string& name) const {
    for (const auto& [n, v] : cells_)
      if (n == name) return &v;
    return nullptr;
  }
  const std::vector<std::pair<std::string, TableValue>>& cells() const { return cells_; }

 private:
  std::vector<std::pair<std::string, TableValue>> cells_;
};

// The names are in lower case because summary_row stores cell values under the lowered tag, and
// their order is the one in which the dravon::Cell is filled.
constexpr const char* kCellColumns[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                        "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};

/// The row of one document, or nothing (with the reason in `why`) when a required field is missing or
/// not a number.
std::optional<RowCells> summary_row(const std::string& identifier, const cif::Document& doc,
                                    std::string& why) {
  RowCells row;
  const std::string provider = cif_provider(identifier);
  row.set("provider", provider);
  row.set("identifier", identifier);
  const cif::Block* block = structure_block(doc);
  if (!block) {
    why = "the file holds no data block";
    return std::nullopt;
  }
  bool bad_number = false;
  std::string bad_number_text;
  // A formula worked out later still takes the place the tag usually has, after the identifier.
  const bool formula_tag = std::any_of(block->items.begin(), block->items.end(), [](const cif::Item& item) {
    return item.type == cif::ItemType::Pair && has(lower(item.pair[0]), "_chemical_formula_sum");
  });
  // The empty text holds the column's place and also triggers the search for a formula further
  // down.
  if (!formula_tag) row.set("formula", std::string());
  for (const cif::Item& item : block->items) {
    if (item.type != cif::ItemType::Pair) continue;
    // Tags are matched by a part of their name, so older and newer spellings meet in one branch:
    // "_symmetry_space_group_name_H-M" and "_space_group_name_H-M_alt" both contain
    // "_space_group_name_h-m". When several tags match, the last one in the block decides.
    const std::string tag = lower(item.pair[0]);
    const std::string& raw = item.pair[1];
    if (has(tag, "_chemical_formula_sum")) {
      row.set("formula", cif::as_string(raw));
    } else if (has(tag, "_space_group_name_h-m")) {
      if (is_unknown(raw)) {  // an unknown symbol counts as none
        row.erase("spacegroup");
        row.erase("QX_default");
        continue;
      }
      const CleanSymbol s = clean_hm_symbol(cif::as_string(raw), provider);
      row.set("spacegroup", s.symbol);
      row.set("QX_default", std::string(s.qx_default ? "YES" : "NO"));
    } else if (has(tag, "_symmetry_int_tables_number") || has(tag, "_space_group_it_number")) {
      const std::optional<std::int64_t> n = integer_value(cif::as_string(raw));
      if (n)
        row.set("symnum", *n);
      else
        row.erase("symnum");
      // The flag follows the latest number tag, so a later readable number clears an earlier
      // failure. If it is still set after the loop, the row is refused even when a symbol was
      // read.
      bad_number = !n;
      if (!n) bad_number_text = item.pair[0] + " is not a whole number (" + raw + ")";
    } else if (has(tag, "_cell_length") || has(tag, "_cell_angle")) {
      // A required value that is not a number leaves a missing cell, and the file fails below.
      const std::optional<double> v = real_value(cif::as_string(raw));
      if (v)
        row.set(tag, *v);
      else
        row.erase(tag);
    }
  }
  if (bad_number) {
    why = bad_number_text;
    return std::nullopt;
  }
  // Missing fields are gathered before returning so that the reason names them together. Either a
  // space-group number or a symbol is enough.
  std::vector<std::string> missing;
  for (const char* name : kCellColumns) {
    const TableValue* v = row.find(name);
    if (!v || !std::holds_alternative<double>(*v)) missing.push_back(name);
  }
  const TableValue* symnum = row.find("symnum");
  const TableValue* symbol = row.find("spacegroup");
  if (!symnum && !symbol) missing.push_back("_space_group_name_H-M_alt or _space_group_IT_number");
  if (!missing.empty()) {
    why = "no number in ";
    for (std::size_t i = 0; i < missing.size(); ++i) why += (i ? ", " : "") + missing[i];
    return std::nullopt;
  }
  // The formula: from the structure block, else another block (a journal's global block), else the sites.
  const TableValue* formula = row.find("formula");
  if (!formula || std::get<std::string>(*formula).empty()) {
    std::string found;
    // The first block with a non-empty formula ends the search; inside that block the last such
    // tag wins.
    for (const cif::Block& other : doc.blocks) {
      for (const cif::Item& item : other.items) {
        if (item.type == cif::ItemType::Pair && has(lower(item.pair[0]), "_chemical_formula_sum") &&
            !cif::as_string(item.pair[1]).empty())
          found = cif::as_string(item.pair[1]);
      }
      if (!found.empty()) break;
    }
    if (found.empty()) found = formula_from_sites(*block);
    // The formula cell exists by now, either from its tag or from the placeholder, so this
    // replaces it in place and the symnum and symbol pointers stay valid for the lookup below.
    row.set("formula", found);
  }

  // The metric goes to the library in single precision, the way the cell is stored for it.
  auto single = [&row](const char* name) {
    return static_cast<double>(static_cast<float>(std::get<double>(*row.find(name))));
  };
  const dravon::Cell cell{single(kCellColumns[0]), single(kCellColumns[1]), single(kCellColumns[2]),
                          single(kCellColumns[3]), single(kCellColumns[4]), single(kCellColumns[5])};
  try {
    // The number takes precedence over the symbol when both are present, and is passed as text,
    // such as "225".
    const std::string group =
        symnum ? std::to_string(std::get<std::int64_t>(*symnum)) : std::get<std::string>(*symbol);
    const dravon::CrystalSystemInfo system = dravon::get_crystal_system(group);
    const dravon::CrystalFamilyInfo family = dravon::get_crystal_family(cell);
    row.set("x_system_spacegroup", system.crystal_system);
    row.set("x_system_cell", family.system_of_metric);
    row.set("x_family_cell", family.family_of_metric);
  } catch (const std::exception& e) {
    why = std::string("the space group or the cell is not usable: ") + e.what();
    return std::nullopt;  // a group the library does not know, or an impossible cell
  }
  // The group the converter will use: a structure in P 1 or a subgroup shows its sites' own.
  row.set("x_spacegroup_sites", site_space_group(doc).value_or(std::string()));
  return row;
}

/// The parser's message, and the line it points at with a hint when it is the usual fault of journal files:
/// a value holding blanks without quotes.
std::string explained_parse_error(const std::string& message, const std::string& text) {
  // Finds the "line:column: " part of the parser's message: in "x.cif:12:5: parse error" the first
  // group is 12. A message without such a position is returned unchanged.
  static const std::regex position(R"((\d+):(\d+): )");
  std::smatch m;
  if (!std::regex_search(message, m, position)) return message;
  const long line_number = std::stol(m[1].str());
  std::istringstream lines(text);
  std::string line;
  // Lines are counted from 1, so after line_number reads the variable holds the line the parser
  // pointed at.
  for (long i = 0; i < line_number && std::getline(lines, line); ++i) {
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // A line can be as long as the file: it is quoted short, as every reader quotes a bad token.
  std::string out = shortened(message, 300) + "\nline " + m[1].str() + ": " + shortened(trimmed(line), 200);
  std::istringstream words(line);
  std::vector<std::string> tokens;
  for (std::string w; words >> w;) tokens.push_back(w);
  const bool quoted = line.find_first_of("'\"") != std::string::npos;
  // A tag with a one-word value makes two words, so a third one suggests an unquoted value with
  // blanks. For "_chemical_name_common silver oxide" the hint shows the tag followed by 'silver
  // oxide'. A line that already has a quote character gets no hint.
  if (tokens.size() > 2 && tokens[0].starts_with("_") && !quoted)
    out += "\nA value that holds blanks must be put in quotes, for example " + shortened(tokens[0]) + " '" +
           shortened(line.substr(line.find(tokens[1]))) + "'";
  return out;
}

}  // namespace

// The first block with a cell length as a plain pair is taken, which passes over leading blocks
// that hold only journal data. Without one the first block serves, and the result is null only for
// a document with no blocks. The pointer refers into `doc` and must not outlive it.
const cif::Block* structure_block(const cif::Document& doc) {
  for (const cif::Block& block : doc.blocks) {
    for (const cif::Item& item : block.items) {
      if (item.type == cif::ItemType::Pair && lower(item.pair[0]) == "_cell_length_a") return &block;
    }
  }
  return doc.blocks.empty() ? nullptr : &doc.blocks.front();
}

// Sums the occupancies of the sites in the full unit cell, after symmetry expansion, and divides
// by the common divisor. Counts of O 4 and Ti 2 have divisor 2 and give "O2 Ti". The result is
// empty when there are no sites or none has a known element.
std::string formula_from_sites(const cif::Block& block) {
  const gemmi::SmallStructure st = gemmi::make_small_structure_from_block(block);
  if (st.sites.empty()) return {};
  std::map<std::string, double> counts;
  for (const auto& site : st.get_all_unit_cell_sites()) {
    if (site.element == gemmi::El::X) continue;
    counts[site.element.name()] += site.occ;
  }
  if (counts.empty()) return {};
  // Smallest whole numbers when the counts are whole; occupancies that are not stay as they are.
  bool whole = true;
  // Starting from zero works because gcd(0, r) is r, so the first count seeds the divisor.
  long divisor = 0;
  for (const auto& [el, n] : counts) {
    const long r = std::lround(n);
    // A count that rounds to zero, such as 0.3, also switches the reduction off, so small
    // occupancies are printed as they are.
    if (std::abs(n - static_cast<double>(r)) > 1e-3 || r <= 0) whole = false;
    divisor = std::gcd(divisor, r);
  }
  const double by = whole && divisor > 0 ? static_cast<double>(divisor) : 1.0;
  std::vector<std::string> order;
  for (const char* first : {"C", "H"}) {
    // Carbon comes first and hydrogen second, but only when carbon is present; the other elements
    // follow alphabetically, in the order of the map.
    if (counts.count("C") && counts.count(first)) order.push_back(first);
  }
  for (const auto& [el, n] : counts) {
    if (std::find(order.begin(), order.end(), el) == order.end()) order.push_back(el);
  }
  std::string out;
  for (const std::string& el : order) {
    const double n = counts[el] / by;
    char number[32];
    std::snprintf(number, sizeof number, "%.4g", n);
    out += (out.empty() ? "" : " ") + el + (std::abs(n - 1.0) < 1e-6 ? std::string() : std::string(number));
  }
  return out;
}

// Other failures, such as a file that cannot be opened, are turned into CifSyntaxError too.
// read_from_dir depends on this: it catches only that type, and a different one would end the
// whole folder scan.
cif::Document read_cif_file(const std::filesystem::path& file) {
  try {
    GEMMI_CIF_FILE_INPUT(in, file.string());
    return parse(in);
  } catch (const CifSyntaxError& e) {
    // The text is read a second time only to quote the faulty line, so files that parse do not pay
    // for it.
    std::ifstream source(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    throw CifSyntaxError(explained_parse_error(e.what(), text));
  } catch (const std::exception& e) {
    throw CifSyntaxError(e.what());
  }
}

// `name` stands in for a file path: it becomes the document's source and appears in the parser's
// messages.
cif::Document read_cif_string(const std::string& text, const std::string& name) {
  tao::pegtl::memory_input<> in(text, name);
  try {
    return parse(in);
  } catch (const CifSyntaxError& e) {
    throw CifSyntaxError(explained_parse_error(e.what(), text));
  }
}

void write_cif_file(const cif::Document& doc, const std::filesystem::path& file) {
  std::ostringstream text;
  cif::write_cif_to_stream(text, doc, cif::Style::PreferPairs);
  // The text goes to a neighbouring file that is then renamed over the target, so a failed write
  // leaves the old file as it was. Appending ".tmp" keeps both in the same folder, where a rename
  // needs no copying.
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot write " + tmp.string());
    out << text.str();
    // Closing flushes the buffer, so a full disk may show up only here; the stream is therefore
    // tested again before the rename.
    out.close();
    if (!out) throw std::runtime_error("Cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) {
    std::filesystem::remove(tmp);
    throw std::runtime_error("Cannot write " + file.string() + ": " + ec.message());
  }
}

std::string cif_identifier(const std::string& file_name) {
  std::string id = file_name;
  // Removes each ".cif" wherever it stands, so "a.cif.cif" gives "a" and "a.cif.bak" gives
  // "a.bak". Different files can thus share an identifier, which read_from_dir has to handle.
  for (std::size_t at; (at = id.find(".cif")) != std::string::npos;) id.erase(at, 4);
  return id;
}

// The tests are case-sensitive searches anywhere in the identifier and the first hit wins, so a
// name holding both "mp" and "cod" counts as "mp".
std::string cif_provider(const std::string& identifier) {
  if (has(identifier, "mp") || has(identifier, "mvc")) return "mp";
  if (has(identifier, "ICSD") || has(identifier, "icsd")) return "icsd";
  if (has(identifier, "COD") || has(identifier, "cod")) return "cod";
  return "custom";
}

// Splits a setting mark off the symbol and records it in qx_default: "F d -3 m:2" gives "F d -3 m"
// with true, and ":1" gives false. A symbol without a mark leaves the flag at its initial value.
// The steps run in sequence on the shortened text, so a later match overrides an earlier flag.
CleanSymbol clean_hm_symbol(const std::string& value, const std::string& provider) {
  std::string s = provider == "mp" ? CifReaderWriter::parse_mp_hm_symbol(value) : value;
  s = without_inner_groups(s);
  CleanSymbol out;
  auto cut_at = [&s](std::size_t at) { s.erase(at); };
  if (has(s, ":1")) {
    out.qx_default = false;
    cut_at(s.find(':'));
  } else if (has(s, ":2")) {
    out.qx_default = true;
    cut_at(s.find(':'));
  }
  // The colon is part of the test so that the lattice letter of a symbol such as "R -3 m" is not
  // taken for the rhombohedral mark.
  if (has(s, ":H")) {
    out.qx_default = true;
    cut_at(s.find(':'));
  } else if (has(s, ":R")) {
    out.qx_default = false;
    cut_at(s.find(':'));
  }
  if (has(s, "Z")) {
    out.qx_default = true;
    cut_at(s.find('Z'));
  } else if (has(s, "S")) {
    out.qx_default = false;
    cut_at(s.find('S'));
  }
  // "HR" has to be tested before "H", which it contains; otherwise the flag would come out true.
  // "R-3mH" becomes "R-3m" with true.
  if (has(s, "HR")) {
    out.qx_default = false;
    cut_at(s.find('H'));
  } else if (has(s, "H") && !has(s, ":")) {
    out.qx_default = true;
    cut_at(s.find('H'));
  }
  out.symbol = s;
  return out;
}

// Puts blanks between the symbol's elements in three passes: subscripts join their axis, then a
// slash joins its neighbours, then a minus joins what follows. "P6_3/mmc" goes through P, 63, /,
// m, m, c to "P 63/m m c", and "Fd-3m" becomes "F d -3 m".
std::string CifReaderWriter::parse_mp_hm_symbol(const std::string& symbol) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    const char c = symbol[i];
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '_') {
      // An underscore with nothing before or after it is dropped.
      if (!chars.empty() && i + 1 < symbol.size()) chars.back() += symbol[++i];
      continue;
    }
    chars.emplace_back(1, c);
  }
  std::vector<std::string> slashed;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == "/" && !slashed.empty() && i + 1 < chars.size()) {
      slashed.back() += "/" + chars[++i];
      continue;
    }
    slashed.push_back(chars[i]);
  }
  std::vector<std::string> elements;
  for (std::size_t i = 0; i < slashed.size(); ++i) {
    if (slashed[i] == "-" && i + 1 < slashed.size()) {
      elements.push_back("-" + slashed[++i]);
      continue;
    }
    elements.push_back(slashed[i]);
  }
  std::string out;
  for (const std::string& e : elements) out += (out.empty() ? "" : " ") + e;
  return out;
}

void CifReaderWriter::read_from_dir(const std::filesystem::path& folder) {
  data.clear();
  error.clear();
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code ec;
    // The error-code overload makes an entry whose status cannot be read count as no regular file
    // instead of ending the scan with an exception.
    if (entry.is_regular_file(ec) && has(entry.path().filename().string(), ".cif"))
      files.push_back(entry.path());
  }
  // Directory iteration has no defined order. Sorting makes the outcome repeatable when two files
  // give one identifier: the first by path is kept and the later one is reported.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    const std::string id = cif_identifier(name);
    try {
      cif::Document doc = read_cif_file(file);
      if (data.count(id)) {
        error.emplace_back(name, "another file gives the same identifier '" + id + "'");
        continue;
      }
      data.emplace(id, std::move(doc));
    } catch (const CifSyntaxError& e) {
      error.emplace_back(name, e.what());
    }
  }
  // This also removes from `data` the documents that gave no row, so it has to come after the last
  // file has been added.
  summary = get_data_summary();
}

std::pair<Table, std::vector<std::string>> CifReaderWriter::get_data_summary() {
  Table table;
  std::vector<std::string> failed;
  failure_reasons.clear();
  for (const auto& [id, doc] : data) {
    std::string why;
    std::optional<RowCells> row = summary_row(id, doc, why);
    if (!row) {
      failed.push_back(id);
      failure_reasons[id] = why;
      continue;
    }
    const std::size_t r = table.add_row();
    for (const auto& [name, value] : row->cells()) table.set(r, name, value);
  }
  // Erasing waits until the loop is over because removing an entry while iterating would
  // invalidate the iterator. Afterwards each document left in `data` has its row in the table, and
  // the reasons for the others are in failure_reasons.
  for (const std::string& id : failed) data.erase(id);
  return {std::move(table), std::move(failed)};
}

void CifReaderWriter::write_cif(const std::string& identifier, const std::filesystem::path& file) const {
  const auto it = data.find(identifier);
  // Identifiers dropped by get_data_summary end up here as well, since their documents are no
  // longer held.
  if (it == data.end()) throw std::runtime_error("No CIF document for '" + identifier + "'");
  write_cif_file(it->second, file);
}

}  // namespace qx
