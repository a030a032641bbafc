// Reader of "xrdml" measurement documents: the first 2Theta scan.
//
// Counts come from the first element whose local name contains "intensities" or, as written by
// current instruments (format 2.x), whose local name is "counts". The 2Theta range comes from the
// first positions element with axis="2Theta": its first two child elements give start and end, or
// a "listPositions" child gives every angle. Namespace prefixes are ignored.
//
// Documents nested deeper than a measurement document ever is are refused after one pass over the
// text; the tree is built without recursion, and every walk over it below is a loop.
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "qxfunctions/errors.h"
#include "qxfunctions/patterns/diffraction_io.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

std::string_view local_name(const char* qualified) {
  const std::string_view name(qualified);
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

/// Next element after `node` in document order (depth first, pre-order), or an empty node.
pugi::xml_node next_element(pugi::xml_node node) {
  if (pugi::xml_node child = node.first_child()) return child;
  for (; node; node = node.parent())
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
  return {};
}

/// The character data of an element before its first child element (CDATA included).
std::string text_of(pugi::xml_node element) {
  std::string text;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_element) break;
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

pugi::xml_node child_element(pugi::xml_node parent, size_t k) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && k-- == 0) return c;
  return {};
}

std::optional<std::string> axis_of(pugi::xml_node element) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    if (local_name(a.name()) == "axis") return std::string(a.value());
  return std::nullopt;
}

size_t line_at(std::string_view bytes, size_t offset) {
  offset = std::min(offset, bytes.size());
  return 1 + static_cast<size_t>(
                 std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

/// The innermost element still open when the parser stopped before `stop`: the deepest element
/// built so far, less those whose end tags (or "/>") come right before `stop`.
pugi::xml_node open_element_before(const pugi::xml_document& doc, std::string_view bytes, size_t stop) {
  pugi::xml_node deepest;
  for (pugi::xml_node n = doc.last_child(); n; n = n.last_child())
    if (n.type() == pugi::node_element)
      deepest = n;
    else
      break;
  size_t pos = std::min(stop, bytes.size());
  while (deepest && pos > 0) {
    const size_t close = bytes.rfind('>', pos - 1);
    if (close == std::string_view::npos) break;
    const size_t open = bytes.rfind('<', close);
    if (open == std::string_view::npos) break;
    const std::string_view tag = bytes.substr(open, close - open + 1);
    pos = open;
    if (tag.starts_with("<!") || tag.starts_with("<?")) continue;
    if (!tag.starts_with("</") && !tag.ends_with("/>")) break;  // a start tag: that element is open
    deepest = deepest.parent();
    if (deepest.type() != pugi::node_element) return {};
  }
  return deepest;
}

std::string parse_failure(const pugi::xml_document& doc, const pugi::xml_parse_result& result,
                          std::string_view bytes) {
  const auto offset = static_cast<size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
  std::string what;
  if (result.status == pugi::status_end_element_mismatch) {
    // The offset is at the name of the offending end tag, or at the end of the text.
    const size_t lt = bytes.rfind("</", offset);
    const bool at_end_tag = offset < bytes.size() && lt != std::string_view::npos && lt + 2 == offset;
    const pugi::xml_node open = open_element_before(doc, bytes, at_end_tag ? lt : bytes.size());
    if (!at_end_tag) {
      what =
          open ? "element <" + qx::shortened(open.name()) + "> is not closed" : "the document ends too early";
    } else {
      size_t end = offset;
      while (end < bytes.size() && bytes[end] != '>' && bytes[end] != '<' &&
             !std::isspace(static_cast<unsigned char>(bytes[end])))
        ++end;
      const std::string name = qx::shortened(bytes.substr(offset, end - offset));
      what = open ? "end tag </" + name + "> does not match <" + qx::shortened(open.name()) + ">"
                  : "end tag </" + name + "> without a start tag";
    }
  } else if (result.status == pugi::status_no_document_element) {
    what = "no root element";
  } else {
    what = result.description();
    if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  }
  return "malformed XML at line " + std::to_string(line_at(bytes, offset)) + ": " + what;
}

/// Measurement documents nest a few levels deep; a document nested deeper than this is refused
/// before a tree is built for it (each element costs memory, and a hostile file can hold millions).
constexpr size_t kMaxDepth = 1000;

/// Deepest nesting of start tags, counted up to just past `limit` in one pass over the text.
/// Comments, CDATA sections, declarations and processing instructions are passed over; quoted
/// attribute values may hold '>'. Malformed text is left to the parser to report.
size_t nesting_depth(std::string_view s, size_t limit) {
  size_t depth = 0, deepest = 0;
  auto skip_to = [&](size_t from, std::string_view end) {
    const size_t at = s.find(end, from);
    return at == std::string_view::npos ? s.size() : at + end.size();
  };
  for (size_t i = s.find('<'); i < s.size(); i = s.find('<', i)) {
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      i = skip_to(i + 4, "-->");
    } else if (rest.starts_with("<![CDATA[")) {
      i = skip_to(i + 9, "]]>");
    } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
      i = skip_to(i + 2, ">");
    } else if (rest.starts_with("</")) {
      depth -= depth > 0;
      i = skip_to(i + 2, ">");
    } else {
      size_t j = i + 1;
      for (char quote = 0; j < s.size(); ++j) {
        const char c = s[j];
        if (quote) {
          quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>' || c == '<') {
          break;
        }
      }
      if (j >= s.size() || s[j] == '<') {
        i = j;
        continue;
      }
      if (s[j - 1] != '/' && ++depth > deepest && (deepest = depth) > limit) return deepest;
      i = j + 1;
    }
  }
  return deepest;
}

std::vector<double> numbers_of(const std::string& path, pugi::xml_node e) {
  const std::string text = text_of(e);
  const std::string_view view = text;
  std::vector<double> values;
  for (size_t i = 0; i < view.size();) {
    while (i < view.size() && std::isspace(static_cast<unsigned char>(view[i]))) ++i;
    size_t j = i;
    while (j < view.size() && !std::isspace(static_cast<unsigned char>(view[j]))) ++j;
    if (j == i) break;
    const std::string_view token = view.substr(i, j - i);
    const auto value = parse_real(token);
    if (!value)
      fail_read(path, 0,
                quoted_token(token) + " in <" + std::string(local_name(e.name())) + "> is not a number");
    values.push_back(*value);
    i = j;
  }
  return values;
}

}  // namespace

PointTable DiffractionIOXrdML::read_fromfile(const std::string& path) const {
  check_exist(path);
  const FileBytes file = read_file_bytes(path);
  const std::string_view bytes = file.view();
  if (nesting_depth(bytes, kMaxDepth) > kMaxDepth)
    fail_read(
        path, 0,
        "elements nested deeper than " + std::to_string(kMaxDepth) + " levels: not a measurement document");
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) fail_read(path, 0, parse_failure(doc, parsed, bytes));

  pugi::xml_node theta, counts;
  for (pugi::xml_node e = doc.first_child(); e; e = next_element(e)) {
    if (e.type() != pugi::node_element) continue;
    const std::string_view name = local_name(e.name());
    if (name.find("positions") != std::string_view::npos) {
      const auto axis = axis_of(e);
      if (!axis) fail_read(path, 0, "a positions element has no axis attribute");
      if (*axis == "2Theta" && !theta) theta = e;
    } else if (!counts && (name.find("intensities") != std::string_view::npos || name == "counts")) {
      counts = e;
    }
  }
  if (!theta) fail_read(path, 0, "no 2Theta positions found");
  if (!counts) fail_read(path, 0, "no intensities found");

  const std::vector<double> intensities = numbers_of(path, counts);
  if (intensities.empty()) fail_read(path, 0, "the intensities are empty");

  const pugi::xml_node first = child_element(theta, 0);
  if (first && local_name(first.name()) == "listPositions") {
    const std::vector<double> angles = numbers_of(path, first);
    if (angles.size() != intensities.size())
      fail_read(path, 0,
                "holds " + std::to_string(angles.size()) + " 2Theta positions but " +
                    std::to_string(intensities.size()) + " intensities");
    PointTable table(static_cast<Eigen::Index>(angles.size()), 2);
    for (size_t i = 0; i < angles.size(); ++i) {
      table(static_cast<Eigen::Index>(i), 0) = angles[i];
      table(static_cast<Eigen::Index>(i), 1) = intensities[i];
    }
    return table;
  }
  const pugi::xml_node second = child_element(theta, 1);
  if (!first || !second) fail_read(path, 0, "the 2Theta positions lack a start and an end");
  const auto start = parse_real(trim(text_of(first)));
  const auto end = parse_real(trim(text_of(second)));
  if (!start || !end) fail_read(path, 0, "the 2Theta start or end is not a number");
  return even_spread_table(*start, *end, intensities);
}

}  // namespace qx
