/*
 * Parses XML text in a single forward pass into a flat list of elements that refer to each other
 * by index. The main loop in Parser looks at the characters at the current position and hands over
 * to a routine for text, skipped markup, start tags or end tags, each of which leaves the position
 * just past what it consumed. A stack of open elements supplies the parent for new elements, the
 * target for text and the namespace scopes. Malformed input ends in an XmlParseError that carries
 * the line number.
 */
#include "qxfunctions/patterns/xml_document.h"

#include <algorithm>
#include <charconv>

#include "qxfunctions/numtext.h"

namespace qx {

// Names are compared as written in the file, prefix included, because attribute names are not
// resolved to namespaces.
std::optional<std::string> XmlElement::attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes)
    if (key == name) return value;
  return std::nullopt;
}

// Tags are stored as "{uri}name" when a namespace applies, so "{u}b" gives "b". The view points
// into tag and lives only as long as it does.
std::string_view XmlElement::local_name() const {
  std::string_view t = tag;
  if (!t.empty() && t.front() == '{') {
    const size_t close = t.find('}');
    if (close != std::string_view::npos) t.remove_prefix(close + 1);
  }
  return t;
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Accepts every byte that is not a delimiter, so the bytes of multi-byte UTF-8 characters pass as
// part of a name.
bool is_name_char(char c) {
  return !is_space(c) && c != '>' && c != '/' && c != '=' && c != '<' && c != '"' && c != '\'' && c != '&';
}

// An element whose end tag is still to come. It holds an index and not a pointer because the
// element list may reallocate as it grows.
struct OpenElement {
  int index;
  std::string qname;
  std::vector<std::pair<std::string, std::string>> namespaces;  // prefix ("" = default), uri
};

// Good for one run, since run moves the document out. It keeps only a view, so the text must
// outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  XmlDocument run() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    bool root_done = false;
    while (pos_ < s_.size()) {
      if (s_[pos_] != '<') {
        // With no further "<" the run reaches to the end of the text, which also ends the loop.
        const size_t next = std::min(s_.find('<', pos_), s_.size());
        const std::string_view chars = s_.substr(pos_, next - pos_);
        if (open_.empty()) {
          if (!std::all_of(chars.begin(), chars.end(), is_space)) fail("text outside the root element");
        } else {
          add_text(decode(chars));
        }
        pos_ = next;
        continue;
      }
      // The order of these tests matters: comments and CDATA sections also begin with "<!" and
      // must be tried before the declaration branch.
      if (starts("<?")) {
        skip_past("?>");
      } else if (starts("<!--")) {
        skip_past("-->");
      } else if (starts("<![CDATA[")) {
        if (open_.empty()) fail("character data outside the root element");
        const size_t begin = pos_ + 9;
        skip_past("]]>");
        // The position is now past the three characters of "]]>", so they are taken off the
        // length. The content is added without decoding, as "&" has no special meaning in CDATA.
        add_text(std::string(s_.substr(begin, pos_ - 3 - begin)));
      } else if (starts("<!")) {
        skip_declaration();
      } else if (starts("</")) {
        end_tag();
        if (open_.empty()) root_done = true;
      } else {
        if (root_done || (open_.empty() && !doc_.elements.empty())) fail("more than one root element");
        start_tag();
        // A self-closing root is never put on the stack, so the root can be complete right after
        // its start tag.
        if (open_.empty()) root_done = true;
      }
    }
    if (!open_.empty()) fail("element <" + open_.back().qname + "> is not closed");
    if (doc_.elements.empty()) fail("no root element");
    return std::move(doc_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    const size_t at = std::min(pos_, s_.size());
    const long line = 1 + std::count(s_.begin(), s_.begin() + static_cast<long>(at), '\n');
    throw XmlParseError("malformed XML at line " + std::to_string(line) + ": " + what);
  }

  bool starts(std::string_view prefix) const { return s_.substr(pos_, prefix.size()) == prefix; }

  void skip_past(std::string_view terminator) {
    const size_t end = s_.find(terminator, pos_);
    if (end == std::string_view::npos) fail("unterminated markup");
    pos_ = end + terminator.size();
  }

  void skip_declaration() {
    // <!DOCTYPE ...> possibly with an internal subset in brackets.
    int depth = 0;
    // A ">" inside brackets belongs to the internal subset. In "<!DOCTYPE a [<!ELEMENT a ANY>]>"
    // the first ">" is met at depth 1 and passed over, and the last one ends the declaration.
    for (++pos_; pos_ < s_.size(); ++pos_) {
      const char c = s_[pos_];
      if (c == '[') ++depth;
      if (c == ']') --depth;
      if (c == '>' && depth <= 0) {
        ++pos_;
        return;
      }
    }
    fail("unterminated declaration");
  }

  // Needs an open element. Text after the first child is dropped, while pieces split by a comment
  // or CDATA section before it are joined.
  void add_text(const std::string& chars) {
    XmlElement& e = doc_.elements[static_cast<size_t>(open_.back().index)];
    if (e.children.empty()) e.text += chars;
  }

  // Replaces the five predefined entities and numeric character references. The position has not
  // moved past the raw text yet, so an error gives the line where that text starts, not the line
  // of the reference.
  std::string decode(std::string_view raw) const {
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      const size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) fail("unterminated entity reference");
      const std::string_view name = raw.substr(i + 1, semi - i - 1);
      if (name == "lt")
        out += '<';
      else if (name == "gt")
        out += '>';
      else if (name == "amp")
        out += '&';
      else if (name == "quot")
        out += '"';
      else if (name == "apos")
        out += '\'';
      else if (name.size() > 1 && name[0] == '#') {
        // For "&#x41;" the name is "#x41", the digits are "41" and the code point is 65, the
        // letter A. Only a lowercase x marks hexadecimal.
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        unsigned long cp = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
        // from_chars stops quietly at the first character that is no digit, so the end pointer
        // must be checked as well as the error code.
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || cp > 0x10FFFF)
          fail("bad character reference &" + std::string(name) + ";");
        append_utf8(out, cp);
      } else {
        fail("unknown entity &" + std::string(name) + ";");
      }
      // Continues at the semicolon, which the loop increment then steps over.
      i = semi;
    }
    return out;
  }

  std::string_view read_name() {
    const size_t begin = pos_;
    while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
    if (pos_ == begin) fail("expected a name");
    return s_.substr(begin, pos_ - begin);
  }

  void skip_spaces() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }

  // Searches from the innermost scope outwards, so a nearer declaration hides an outer one. The
  // element being read is not on the stack yet and is passed in as self.
  std::optional<std::string> lookup(std::string_view prefix, const OpenElement& self) const {
    for (const auto& [p, uri] : self.namespaces)
      if (p == prefix) return uri;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
      for (const auto& [p, uri] : it->namespaces)
        if (p == prefix) return uri;
    if (prefix == "xml") return std::string("http://www.w3.org/XML/1998/namespace");
    return std::nullopt;
  }

  void start_tag() {
    ++pos_;  // '<'
    OpenElement self;
    self.qname = std::string(read_name());
    XmlElement element;
    for (;;) {
      skip_spaces();
      if (pos_ >= s_.size()) fail("unterminated start tag <" + self.qname + ">");
      // A lone "/" does not end the tag; it goes on to read_name, which rejects it.
      if (s_[pos_] == '>' || starts("/>")) break;
      const std::string name(read_name());
      skip_spaces();
      if (pos_ >= s_.size() || s_[pos_] != '=') fail("attribute " + name + " has no value");
      ++pos_;
      skip_spaces();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) fail("attribute value not quoted");
      const char quote = s_[pos_++];
      // Only the same kind of quote closes the value, so the other kind may appear inside it.
      const size_t end = s_.find(quote, pos_);
      if (end == std::string_view::npos) fail("unterminated attribute value");
      std::string value = decode(s_.substr(pos_, end - pos_));
      pos_ = end + 1;
      for (const auto& [existing, unused] : element.attributes)
        if (existing == name) fail("attribute " + name + " given twice");
      // Declarations are recorded for lookup and also kept as ordinary attributes. The value is
      // copied here, before the move below empties it.
      if (name == "xmlns")
        self.namespaces.emplace_back("", value);
      else if (name.rfind("xmlns:", 0) == 0)
        self.namespaces.emplace_back(name.substr(6), value);
      element.attributes.emplace_back(name, std::move(value));
    }
    // The tag can be resolved only after all attributes are read, since its prefix may be declared
    // on the same element: <a:b xmlns:a="u"> becomes "{u}b".
    const size_t colon = self.qname.find(':');
    const std::string prefix = colon == std::string::npos ? "" : self.qname.substr(0, colon);
    const std::string local = colon == std::string::npos ? self.qname : self.qname.substr(colon + 1);
    const auto uri = lookup(prefix, self);
    if (!prefix.empty() && !uri) fail("namespace prefix " + prefix + " is not declared");
    // An empty uri, as from xmlns="", cancels an outer default namespace and leaves the plain
    // local name.
    element.tag = uri && !uri->empty() ? "{" + *uri + "}" + local : local;
    element.parent = open_.empty() ? -1 : open_.back().index;
    // The index is the size before the element is added. Elements are therefore stored in document
    // order, and a parent has a lower index than its children.
    const int index = static_cast<int>(doc_.elements.size());
    if (element.parent >= 0) doc_.elements[static_cast<size_t>(element.parent)].children.push_back(index);
    doc_.elements.push_back(std::move(element));
    self.index = index;
    if (starts("/>")) {
      pos_ += 2;
      return;
    }
    ++pos_;  // '>'
    open_.push_back(std::move(self));
  }

  void end_tag() {
    pos_ += 2;
    const std::string_view name = read_name();
    skip_spaces();
    if (pos_ >= s_.size() || s_[pos_] != '>') fail("unterminated end tag");
    ++pos_;
    if (open_.empty()) fail("end tag </" + std::string(name) + "> without a start tag");
    // Compares the names as written, so a different prefix bound to the same namespace does not
    // close the element.
    if (open_.back().qname != name)
      fail("end tag </" + std::string(name) + "> does not match <" + open_.back().qname + ">");
    open_.pop_back();
  }

  std::string_view s_;
  size_t pos_ = 0;
  XmlDocument doc_;
  std::vector<OpenElement> open_;
};

}  // namespace

XmlDocument parse_xml(std::string_view text) { return Parser(text).run(); }

}  // namespace qx
