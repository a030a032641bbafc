// JSON reader and writer.
#include "qxfunctions/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "qxfunctions/numtext.h"

namespace qx {

// Accepts a stored boolean only; the number 1 or the text "true" throws.
bool Json::as_bool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  throw JsonError("JSON value is not a boolean");
}
// A real is refused even when whole, so 2.0 in the text does not pass as an integer.
std::int64_t Json::as_int() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  throw JsonError("JSON value is not an integer");
}
// Integers are widened, so callers need not care whether the text said 2 or 2.0. Integers beyond
// 2^53 may lose their last digits.
double Json::as_double() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  throw JsonError("JSON value is not a number");
}
const std::string& Json::as_string() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  throw JsonError("JSON value is not a string");
}
const Json::Array& Json::as_array() const {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  throw JsonError("JSON value is not an array");
}
Json::Array& Json::as_array() {
  if (auto* a = std::get_if<Array>(&v_)) return *a;
  throw JsonError("JSON value is not an array");
}
const Json::Object& Json::as_object() const {
  if (auto* o = std::get_if<Object>(&v_)) return *o;
  throw JsonError("JSON value is not an object");
}
Json::Object& Json::as_object() {
  if (auto* o = std::get_if<Object>(&v_)) return *o;
  throw JsonError("JSON value is not an object");
}

// Searches in stored order, so the first of several members with the same name wins. A value that
// is not an object gives null, just like a missing name.
const Json* Json::find(std::string_view key) const {
  const auto* o = std::get_if<Object>(&v_);
  if (!o) return nullptr;
  for (const auto& kv : *o)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

const Json& Json::at(std::string_view key) const {
  if (const Json* j = find(key)) return *j;
  throw JsonError("JSON object has no member \"" + std::string(key) + "\"");
}

// A null value turns into an empty object first, which lets nested members be built by assignment
// alone. Any other non-object throws. A missing name is appended with a null value, so even a mere
// read through this operator adds it.
Json& Json::operator[](std::string_view key) {
  if (is_null()) v_ = Object{};
  Object& o = as_object();
  for (auto& kv : o)
    if (kv.first == key) return kv.second;
  o.emplace_back(std::string(key), Json());
  return o.back().second;
}

// A null value becomes an empty array first; other kinds throw in `as_array`.
void Json::push_back(Json v) {
  if (is_null()) v_ = Array{};
  as_array().push_back(std::move(v));
}

// Strings and scalars count as 0, so 0 does not prove an empty container.
std::size_t Json::size() const {
  if (auto* a = std::get_if<Array>(&v_)) return a->size();
  if (auto* o = std::get_if<Object>(&v_)) return o->size();
  return 0;
}

namespace {

// Recursive descent over a view of the text, with one shared offset. Each reading method starts at
// the first character of its item and leaves the offset just past the last one, on which its
// caller relies. The text must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Json parse_document() {
    Json v = value(0);
    skip_ws();
    // Only blanks may follow the value: "1 2" fails at offset 2.
    if (i_ != s_.size()) fail("unexpected text after the value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw JsonError("JSON parse error at offset " + std::to_string(i_) + ": " + what);
  }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Moves the offset only on a match, so alternatives can be tried in turn. Near the end `substr`
  // returns a shorter piece, which cannot match.
  bool consume(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  Json value(int depth) {
    // The outermost value has depth 0, so 513 nested levels pass and the next one fails. This
    // keeps hostile or broken input from exhausting the stack.
    if (depth > 512) fail("nesting too deep");
    skip_ws();
    if (i_ >= s_.size()) fail("unexpected end");
    char c = s_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Json(string());
    // The character after a literal is not checked here; for "truex" the caller fails on the "x".
    if (consume("true")) return Json(true);
    if (consume("false")) return Json(false);
    if (consume("null")) return Json(nullptr);
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    fail("unexpected character");
  }

  Json object(int depth) {
    ++i_;
    Json::Object o;
    skip_ws();
    // The empty object is handled apart because the loop insists on a member name. For the same
    // reason a comma before the closing brace is an error.
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return Json(std::move(o));
    }
    for (;;) {
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != '"') fail("expected a member name");
      std::string key = string();
      skip_ws();
      if (i_ >= s_.size() || s_[i_] != ':') fail("expected ':'");
      ++i_;
      // Duplicate names are all kept in order; `find` later returns the first.
      o.emplace_back(std::move(key), value(depth + 1));
      skip_ws();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return Json(std::move(o));
      }
      fail("expected ',' or '}'");
    }
  }

  Json array(int depth) {
    ++i_;
    Json::Array a;
    skip_ws();
    // Handled before the loop, which always wants a value, so "[]" is valid and "[1,]" is not.
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return Json(std::move(a));
    }
    for (;;) {
      a.push_back(value(depth + 1));
      skip_ws();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return Json(std::move(a));
      }
      fail("expected ',' or ']'");
    }
  }

  // Each digit shifts the earlier ones up by four bits, so "00e9" gives 0xe9, or 233. One length
  // check covers all four reads.
  unsigned hex4() {
    if (i_ + 4 > s_.size()) fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        fail("bad \\u escape");
    }
    return v;
  }

  std::string string() {
    ++i_;  // opening quote
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) fail("unterminated string");
      char c = s_[i_++];
      if (c == '"') return out;
      // Where char is signed, bytes from 0x80 are negative and would fall below 0x20. The cast
      // lets UTF-8 text through.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("unterminated escape");
      char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = hex4();
          // A code above 0xFFFF comes as two escapes, each holding ten bits. For d83d and de00 the
          // sum is 0x10000 + 0xF400 + 0x200 = 0x1F600. A half without its partner is refused.
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!consume("\\u")) fail("lone surrogate");
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo >= 0xE000) fail("bad surrogate pair");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            fail("lone surrogate");
          }
          append_utf8(out, cp);
          break;
        }
        default:
          fail("bad escape");
      }
    }
  }

  Json number() {
    std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail("bad number");
    // A leading zero ends the whole part, so "012" stops after the 0 and the caller rejects the
    // rest.
    if (s_[i_] == '0')
      ++i_;
    else
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    // A fraction or an exponent makes the number real even if its value is whole, as in 1e3.
    bool real = false;
    if (i_ < s_.size() && s_[i_] == '.') {
      real = true;
      ++i_;
      if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail("bad number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      real = true;
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail("bad number");
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    std::string_view text = s_.substr(start, i_ - start);
    if (!real) {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // An integer too large for 64 bits falls through and is read as a real, so
      // 9223372036854775808 parses but loses its integer type.
      if (ec == std::errc() && p == text.data() + text.size()) return Json(v);
    }
    double d = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) fail("bad number");
    return Json(d);
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Escapes only what JSON requires; bytes from 0x80 are copied as they are, so UTF-8 stays
// readable.
void dump_string(std::string& out, const std::string& s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          // The escape takes six characters and a terminator, which fit in the buffer.
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// A negative indent means compact output without line breaks. With indent 2 and depth 3 the new
// line starts with six blanks.
void newline(std::string& out, int indent, int depth) {
  if (indent < 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * depth, ' ');
}

}  // namespace

Json Json::parse(std::string_view text) { return Parser(text).parse_document(); }

void Json::dump_to(std::string& out, int indent, int depth) const {
  switch (type()) {
    case Type::Null:
      out += "null";
      break;
    case Type::Bool:
      out += std::get<bool>(v_) ? "true" : "false";
      break;
    case Type::Int:
      out += std::to_string(std::get<std::int64_t>(v_));
      break;
    case Type::Real: {
      double d = std::get<double>(v_);
      // JSON has no form for infinity or NaN, so both are written as null and do not read back as
      // numbers.
      out += std::isfinite(d) ? shortest_real_text(d) : "null";
      break;
    }
    case Type::String:
      dump_string(out, std::get<std::string>(v_));
      break;
    case Type::Array: {
      const Array& a = std::get<Array>(v_);
      out += '[';
      for (std::size_t k = 0; k < a.size(); ++k) {
        if (k) out += ',';
        newline(out, indent, depth + 1);
        a[k].dump_to(out, indent, depth + 1);
      }
      // The closing bracket goes back to the container's own depth. Empty containers skip the
      // break and stay "[]" or "{}".
      if (!a.empty()) newline(out, indent, depth);
      out += ']';
      break;
    }
    case Type::Object: {
      const Object& o = std::get<Object>(v_);
      out += '{';
      for (std::size_t k = 0; k < o.size(); ++k) {
        if (k) out += ',';
        newline(out, indent, depth + 1);
        dump_string(out, o[k].first);
        out += indent < 0 ? ":" : ": ";
        o[k].second.dump_to(out, indent, depth + 1);
      }
      if (!o.empty()) newline(out, indent, depth);
      out += '}';
      break;
    }
  }
}

// The nested calls append to one string, so no text is built and copied per level. Indent 0 still
// breaks lines, only without leading blanks.
std::string Json::dump(int indent) const {
  std::string out;
  dump_to(out, indent, 0);
  return out;
}

}  // namespace qx
