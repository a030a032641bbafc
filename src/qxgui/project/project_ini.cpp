// The settings-file text of a project, written and read on the bytes.
#include "qxgui/project/project_ini.h"

#include <QStringList>
#include <array>
#include <map>
#include <stdexcept>

namespace qxgui::project_ini {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// ---- writing ----

bool plain_key_char(char16_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

/// A key or section name: '/' as '\', other characters outside [A-Za-z0-9_.-] as %XX or %UXXXX.
void append_key(QStringView key, QByteArray& out) {
  for (const QChar qc : key) {
    const char16_t c = qc.unicode();
    if (c == '/') {
      out += '\\';
    } else if (plain_key_char(c)) {
      out += static_cast<char>(c);
    } else if (c <= 0xFF) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += "%U";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/// Bytes of a value text written as they are.
bool plain_value_byte(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\' && c != ';' && c != ',' && c != '=';
}

/// A value text (UTF-8): control characters, quotes and backslashes escaped; quoted when it holds
/// ';', ',' or '=' or starts or ends with a blank. After an escape in hexadecimal, a following hex
/// digit is escaped too, so that it is not read as part of the escape.
void append_value_text(QByteArrayView text, QByteArray& out) {
  const qsizetype start = out.size();
  bool quotes = false;
  bool escape_digit = false;
  const auto hex_escape = [&](unsigned char c) {
    out += "\\x";
    out += QByteArray::number(c, 16);
  };
  for (qsizetype i = 0; i < text.size();) {
    const char c = text[i];
    if (escape_digit && hex_digit(c)) {
      hex_escape(static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    escape_digit = false;
    if (plain_value_byte(c)) {
      qsizetype j = i + 1;
      while (j < text.size() && plain_value_byte(text[j])) ++j;
      out.append(text.data() + i, j - i);
      i = j;
      continue;
    }
    switch (c) {
      case '\0':
        out += "\\0";
        escape_digit = true;
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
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
      case '\v':
        out += "\\v";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      case ';':
      case ',':
      case '=':
        quotes = true;
        out += c;
        break;
      default:
        hex_escape(static_cast<unsigned char>(c));
        escape_digit = true;
    }
    ++i;
  }
  if (quotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
    out.insert(start, '"');
    out += '"';
  }
}

/// A text as the settings store keeps it: one holding a NUL character as @String(...), one starting
/// with '@' with the '@' doubled.
void append_text_value(QByteArrayView utf8, QByteArray& out) {
  if (utf8.contains('\0')) {
    QByteArray wrapped = "@String(" + utf8.toByteArray() + ')';
    append_value_text(wrapped, out);
  } else if (utf8.startsWith('@')) {
    append_value_text(QByteArray('@' + utf8.toByteArray()), out);
  } else {
    append_value_text(utf8, out);
  }
}

void append_value(const QVariant& value, QByteArray& out) {
  switch (value.typeId()) {
    case QMetaType::UnknownType:
      out += "@Invalid()";
      return;
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      append_text_value(bytes, out);
      return;
    }
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
      append_text_value(value.toString().toUtf8(), out);
      return;
    default:
      throw std::invalid_argument(std::string("a project value of kind ") + value.typeName());
  }
}

// ---- reading ----

enum : unsigned char { kSpace = 1, kSpecial = 2 };

constexpr std::array<unsigned char, 256> kTraits = [] {
  std::array<unsigned char, 256> t{};
  t['\t'] = t[' '] = kSpace;
  t['\n'] = t['\r'] = kSpace | kSpecial;
  t['"'] = t[';'] = t['='] = t['\\'] = kSpecial;
  return t;
}();

unsigned char traits(char c) { return kTraits[static_cast<unsigned char>(c)]; }

/// The next logical line from `pos`: leading blanks and ';' comments skipped; a line goes on across
/// line ends inside quotes or escaped by '\'; an unquoted ';' ends it. `equals` is the position of the
/// first unquoted '=' or -1. False at the end of the data.
bool read_line(QByteArrayView data, qsizetype& pos, qsizetype& line_start, qsizetype& line_length,
               qsizetype& equals) {
  const qsizetype n = data.size();
  bool in_quotes = false;
  equals = -1;
  line_start = pos;
  while (line_start < n && (traits(data[line_start]) & kSpace)) ++line_start;
  qsizetype i = line_start;
  bool ended = false;
  while (i < n && !ended) {
    char ch = data[i];
    while (!(traits(ch) & kSpecial)) {
      if (++i == n) break;
      ch = data[i];
    }
    if (i == n) break;
    ++i;
    if (ch == '=') {
      if (!in_quotes && equals == -1) equals = i - 1;
    } else if (ch == '\n' || ch == '\r') {
      if (i == line_start + 1) {
        ++line_start;
      } else if (!in_quotes) {
        --i;
        ended = true;
      }
    } else if (ch == '\\') {
      if (i < n) {
        const char escaped = data[i++];
        if (i < n) {
          const char next = data[i];
          if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n')) ++i;
        }
      }
    } else if (ch == '"') {
      in_quotes = !in_quotes;
    } else {  // ';'
      if (i == line_start + 1) {
        while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        while (i < n && (traits(data[i]) & kSpace)) ++i;
        line_start = i;
      } else if (!in_quotes) {
        --i;
        ended = true;
      }
    }
  }
  pos = i;
  line_length = i - line_start;
  return line_length > 0;
}

/// A key or section name: '\' as '/', %XX and %UXXXX as the character.
QString unescaped_key(QByteArrayView key) {
  const QString decoded = QString::fromUtf8(key);
  if (!key.contains('\\') && !key.contains('%')) return decoded;
  QString out;
  const qsizetype size = decoded.size();
  for (qsizetype i = 0; i < size;) {
    const QChar ch = decoded.at(i);
    if (ch == u'\\') {
      out += u'/';
      ++i;
      continue;
    }
    if (ch != u'%' || i == size - 1) {
      out += ch;
      ++i;
      continue;
    }
    qsizetype first = i + 1;
    int digits = 2;
    if (decoded.at(first) == u'U') {
      ++first;
      digits = 4;
    }
    bool ok = false;
    const ushort code =
        first + digits > size ? 0 : QStringView(decoded).sliced(first, digits).toUShort(&ok, 16);
    if (!ok) {
      out += u'%';
      ++i;
      continue;
    }
    out += QChar(code);
    i = first + digits;
  }
  return out;
}

/// UTF-8 of one UTF-16 unit given by an escape; a high surrogate waits for its low half.
void append_unit(char16_t unit, char16_t& high, QByteArray& out) {
  if (QChar::isHighSurrogate(unit)) {
    if (high) out += QString(QChar::ReplacementCharacter).toUtf8();
    high = unit;
    return;
  }
  if (QChar::isLowSurrogate(unit) && high) {
    const QChar pair[2] = {QChar(high), QChar(unit)};
    out += QString(pair, 2).toUtf8();
    high = 0;
    return;
  }
  if (high) out += QString(QChar::ReplacementCharacter).toUtf8();
  high = 0;
  out += QString(QChar::isSurrogate(unit) ? QChar(QChar::ReplacementCharacter) : QChar(unit)).toUtf8();
}

/// Blanks at the end of `text` after position `limit` removed.
void chop_blanks(QByteArray& text, qsizetype limit) {
  qsizetype n = text.size();
  while (n > limit && (text.at(n - 1) == ' ' || text.at(n - 1) == '\t')) --n;
  text.truncate(n);
}

/// A value's parts: escapes resolved, quotes removed, split at unquoted commas. Blanks around an
/// unquoted part are dropped. True when the value is a list (it had an unquoted comma).
bool unescaped_parts(QByteArrayView str, QByteArray& current, QList<QByteArray>& parts) {
  bool is_list = false;
  bool in_quotes = false;
  bool quoted = false;
  bool cut_escape = false;  // the value ends inside an escape: nothing is dropped at its end
  char16_t high = 0;
  qsizetype i = 0;
  const qsizetype n = str.size();
  const auto skip_blanks = [&] {
    while (i < n && (str[i] == ' ' || str[i] == '\t')) ++i;
  };
  skip_blanks();
  qsizetype chop_limit = 0;
  while (i < n) {
    const char c = str[i];
    if (c == '\\') {
      ++i;
      if (i >= n) {
        cut_escape = true;
        break;
      }
      const char e = str[i++];
      char code = 0;
      switch (e) {
        case 'a':
          code = '\a';
          break;
        case 'b':
          code = '\b';
          break;
        case 'f':
          code = '\f';
          break;
        case 'n':
          code = '\n';
          break;
        case 'r':
          code = '\r';
          break;
        case 't':
          code = '\t';
          break;
        case 'v':
          code = '\v';
          break;
        case '"':
        case '?':
        case '\'':
        case '\\':
          code = e;
          break;
        default:
          break;
      }
      if (code) {
        current += code;
      } else if (e == 'x') {
        if (i >= n) {
          cut_escape = true;
          break;
        }
        if (hex_digit(str[i])) {
          char16_t value = 0;
          while (i < n && hex_digit(str[i])) {
            const char d = str[i++];
            value = static_cast<char16_t>((value << 4) + (d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10));
          }
          append_unit(value, high, current);
        }
      } else if (e >= '0' && e <= '7') {
        char16_t value = static_cast<char16_t>(e - '0');
        while (i < n && str[i] >= '0' && str[i] <= '7')
          value = static_cast<char16_t>((value << 3) + (str[i++] - '0'));
        append_unit(value, high, current);
      } else if ((e == '\n' || e == '\r') && i < n && (str[i] == '\n' || str[i] == '\r') && str[i] != e) {
        ++i;  // an escaped line end of two characters
      }
      chop_limit = current.size();
    } else if (c == '"') {
      ++i;
      quoted = true;
      in_quotes = !in_quotes;
      if (!in_quotes) {
        skip_blanks();
        chop_limit = current.size();
      }
    } else if (c == ',' && !in_quotes) {
      if (!quoted) chop_blanks(current, chop_limit);
      is_list = true;
      parts.append(current);
      current.clear();
      quoted = false;
      ++i;
      skip_blanks();
      chop_limit = 0;
    } else {
      qsizetype j = i + 1;
      while (j < n && str[j] != '\\' && str[j] != '"' && str[j] != ',') ++j;
      current.append(str.data() + i, j - i);
      i = j;
    }
  }
  if (high) current += QString(QChar::ReplacementCharacter).toUtf8();
  if (!quoted && !cut_escape) chop_blanks(current, chop_limit);
  if (is_list) parts.append(current);
  return is_list;
}

/// A text as the settings store reads it: @Invalid() is none, @String(...) and @ByteArray(...) their
/// content, '@@' a single '@'.
QVariant text_value(QByteArray text) {
  if (text.startsWith('@')) {
    if (text.endsWith(')')) {
      if (text.startsWith("@ByteArray(")) return text.sliced(11).chopped(1);
      if (text.startsWith("@String(")) return text.sliced(8).chopped(1);
      if (text == "@Invalid()") return QVariant();
    }
    if (text.startsWith("@@")) return text.sliced(1);
  }
  return text;
}

QVariant value_of(QByteArrayView raw) {
  QByteArray current;
  current.reserve(raw.size());
  QList<QByteArray> parts;
  if (!unescaped_parts(raw, current, parts)) return text_value(std::move(current));
  QStringList list;
  for (const QByteArray& part : parts) list << text_value(part).toString();
  return list;
}

}  // namespace

QByteArray settings_text(const std::vector<std::pair<QString, QVariant>>& values) {
  // Section -> key -> value; a key given twice keeps its last value.
  std::map<QString, std::map<QString, const QVariant*>> sections;
  qsizetype size = 0;
  for (const auto& [key, value] : values) {
    const qsizetype slash = key.indexOf(u'/');
    const QString section = slash < 0 ? QString() : key.first(slash);
    sections[section][slash < 0 ? key : key.sliced(slash + 1)] = &value;
    size += key.size() + 8;
    if (value.typeId() == QMetaType::QByteArray || value.typeId() == QMetaType::QString)
      size += value.typeId() == QMetaType::QByteArray ? value.toByteArray().size() : value.toString().size();
  }
  QByteArray out;
  out.reserve(size + size / 8);
  bool first = true;
  for (const auto& [section, keys] : sections) {
    if (!first) out += '\n';
    first = false;
    QByteArray name;
    append_key(section, name);
    if (name.isEmpty())
      out += "[General]";
    else if (name.compare("general", Qt::CaseInsensitive) == 0)
      out += "[%General]";
    else
      out += '[' + name + ']';
    out += '\n';
    for (const auto& [key, value] : keys) {
      append_key(key, out);
      out += '=';
      append_value(*value, out);
      out += '\n';
    }
  }
  return out;
}

std::optional<QVariantMap> read_settings_text(QByteArrayView data) {
  if (data.startsWith("\xef\xbb\xbf")) data = data.sliced(3);
  QVariantMap values;
  QString section;  // "" for [General], else "name/"
  bool ok = true;
  qsizetype pos = 0, start = 0, length = 0, equals = -1;
  while (read_line(data, pos, start, length, equals)) {
    const QByteArrayView line = data.sliced(start, length);
    if (line.startsWith('[')) {
      qsizetype close = line.indexOf(']');
      if (close < 0) {
        ok = false;
        close = length;
      }
      const QByteArrayView name = line.first(close).sliced(1).trimmed();
      if (name.compare("general", Qt::CaseInsensitive) == 0) {
        section.clear();
      } else {
        section = name.compare("%general", Qt::CaseInsensitive) == 0 ? QString::fromLatin1(name.sliced(1))
                                                                     : unescaped_key(name);
        section += u'/';
      }
      continue;
    }
    if (equals < 0) continue;  // a line without '=' carries nothing
    const QByteArrayView key = line.first(equals - start).trimmed();
    values.insert(section + unescaped_key(key), value_of(line.sliced(equals - start + 1)));
  }
  if (!ok) return std::nullopt;
  return values;
}

}  // namespace qxgui::project_ini
