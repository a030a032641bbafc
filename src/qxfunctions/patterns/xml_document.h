// A small non-validating XML parser: elements in document order with namespaces resolved.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx {

/// Raised for text that is not well-formed XML; the message names the line.
class XmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// One element. `tag` is "{namespace-uri}local" when the element has a namespace, else "local";
/// `text` is the character data before the first child element (entities decoded).
struct XmlElement {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;  // qualified name, decoded value
  std::string text;
  int parent = -1;
  std::vector<int> children;

  std::optional<std::string> attribute(std::string_view name) const;
  std::string_view local_name() const;
};

/// All elements of a document, stored in document order (the root is element 0), so a walk over
/// `elements` visits them as a depth-first pre-order traversal. Parsing is iterative: deep nesting
/// cannot exhaust the stack.
struct XmlDocument {
  std::vector<XmlElement> elements;
};

/// Parses a whole document; throws XmlParseError on malformed input.
XmlDocument parse_xml(std::string_view text);

}  // namespace qx
