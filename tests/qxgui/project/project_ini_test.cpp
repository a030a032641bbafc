// The project's settings text: written byte for byte as QSettings writes it, and read as QSettings
// reads it, also where a file was edited by hand.
#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <random>

#include "qxgui/project/project_ini.h"

namespace {

using Values = std::vector<std::pair<QString, QVariant>>;
namespace ini = qxgui::project_ini;

/// Texts that need every escape, quoting rule and '@' form of the settings format.
QStringList awkward_texts() {
  // Some entries are joined from pieces for the sake of C++. A NUL inside a literal would end the
  // text there, and "\x01" directly followed by "0f" would be read as one longer hex escape. Hex
  // digits after a control character matter in the settings format as well: unless they are
  // escaped too, they would be read as part of the escape before them.
  return {QString(),
          "plain",
          "  leading and trailing  ",
          " ",
          "a,b",
          "a;b",
          "x=1",
          "say \"hi\"",
          "back\\slash",
          "tab\there\nnew line\r\vand\f\a\b",
          QString("nul") + QChar(0) + "12ab after",
          QString("\x01") + "0f\x1f" + "z",
          "@at the start",
          "@@two",
          "@Invalid()",
          "@String(x)",
          "ünïcødé ∑ 😀",
          QString::fromUtf8("\x7f del"),
          "{\"json\":[1,2,{\"k\":\"v, w; x=y\"}],\"path\":\"C:\\\\dir\"}",
          "ends with backslash\\",
          "[not a section]"};
}

// One value of each kind the format carries, followed by the awkward texts under the keys
// texts/t00 to texts/t20. The two-digit padding keeps their sorted order equal to their list
// order.
Values sample_values() {
  Values values{{"application", "KalvenorAPP"},
                {"format", 1},
                {"mainwindow/none", QVariant()},
                {"mainwindow/flag", true},
                {"mainwindow/real", 2.5},
                {"mainwindow/number", -42},
                {"qxauto/utf8", QByteArray("{\"a\":\"b,c\"}")}};
  int k = 0;
  for (const QString& text : awkward_texts())
    values.emplace_back(QString("texts/t%1").arg(k++, 2, 10, QChar('0')), text);
  return values;
}

// Produces the reference bytes by letting QSettings write a real file. Byte arrays are passed on
// as text, because QSettings would otherwise wrap them in its @ByteArray() form. If the file
// cannot be opened the result is empty, and the comparison in the calling test fails.
QByteArray qsettings_text(const Values& values) {
  QTemporaryDir dir;
  const QString path = dir.filePath("s.ini");
  {
    // The inner block ends the life of the settings object, whose destructor writes the file; read
    // any earlier, the file could still be missing or incomplete.
    QSettings settings(path, QSettings::IniFormat);
    for (const auto& [key, value] : values)
      settings.setValue(
          key, value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value);
  }
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// What QSettings reads from `text`: keys -> values, or nothing when it reports a format error.
std::optional<QVariantMap> qsettings_read(const QByteArray& text) {
  QTemporaryDir dir;
  const QString path = dir.filePath("s.ini");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
  file.write(text);
  // Closing flushes the text to disk before QSettings opens the same path.
  file.close();
  QSettings settings(path, QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) return std::nullopt;
  QVariantMap out;
  for (const QString& key : settings.allKeys()) out.insert(key, settings.value(key));
  return out;
}

// Both readers must agree on refusal as well: a text that QSettings reports as malformed has to
// give no value here, and the comparison then ends. Both maps are sorted by key, so the key lists
// can be compared directly.
void expect_same_reading(const QByteArray& text) {
  SCOPED_TRACE(text.toStdString());
  const auto expected = qsettings_read(text);
  const auto read = ini::read_settings_text(text);
  ASSERT_EQ(read.has_value(), expected.has_value());
  if (!read) return;
  EXPECT_EQ(read->keys(), expected->keys());
  for (const QString& key : expected->keys()) {
    SCOPED_TRACE(key.toStdString());
    const QVariant want = expected->value(key), got = read->value(key);
    EXPECT_EQ(got.isValid(), want.isValid());
    // An unquoted comma makes QSettings return a list, so such values are compared item by item.
    if (want.typeId() == QMetaType::QStringList) {
      EXPECT_EQ(got.toStringList(), want.toStringList());
    } else if (want.isValid()) {
      // This reader returns raw bytes where QSettings returns a string, so the type is checked by
      // itself and the contents are compared as text.
      EXPECT_EQ(got.typeId(), QMetaType::QByteArray);
      EXPECT_EQ(got.toString(), want.toString());
    }
  }
}

TEST(ProjectIni, WritesWhatTheSettingsStoreWritesAndReadsItBack) {
  const Values values = sample_values();
  const QByteArray text = ini::settings_text(values);
  EXPECT_EQ(text, qsettings_text(values));
  const auto read = ini::read_settings_text(text);
  ASSERT_TRUE(read);
  for (const auto& [key, value] : values) {
    SCOPED_TRACE(key.toStdString());
    ASSERT_TRUE(read->contains(key));
    EXPECT_EQ(read->value(key).isValid(), value.isValid());
    if (value.isValid()) {
      // Numbers and flags come back as text, so both sides are compared in that form: 2.5 as
      // "2.5", true as "true".
      EXPECT_EQ(read->value(key).toString(), value.toString());
    }
  }
  expect_same_reading(text);
  // A key given twice keeps its last value; kinds the format does not carry are refused.
  EXPECT_EQ(ini::read_settings_text(ini::settings_text(Values{{"a/b", "1"}, {"a/b", "2"}}))
                ->value("a/b")
                .toString(),
            "2");
  EXPECT_THROW(ini::settings_text(Values{{"a/b", QVariant(QStringList{"x", "y"})}}), std::invalid_argument);
}

TEST(ProjectIni, RandomTextsSurviveBothWays) {
  // A fixed seed gives the same 300 texts on every run, so a failure can be repeated. Lengths run
  // from 0 to 11, and the alphabet mixes control characters with hex digits, so escapes followed
  // by digits come up as well.
  std::mt19937 random(7);
  const QString alphabet =
      QString("ab 09fF\t\n\r\"\\;,=@[]%/") + QChar(0) + QChar(0x1f) + QChar(0xfc) + QChar(0x2211);
  Values values;
  for (int k = 0; k < 300; ++k) {
    QString text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += alphabet.at(static_cast<qsizetype>(random() % alphabet.size()));
    values.emplace_back(QString("s/k%1").arg(k, 3, 10, QChar('0')), text);
  }
  const QByteArray text = ini::settings_text(values);
  EXPECT_EQ(text, qsettings_text(values));
  const auto read = ini::read_settings_text(text);
  ASSERT_TRUE(read);
  for (const auto& [key, value] : values)
    EXPECT_EQ(read->value(key).toString(), value.toString()) << key.toStdString();
}

TEST(ProjectIni, HandEditedFilesReadAsTheSettingsStoreReadsThem) {
  // No expected values are listed, since QSettings itself supplies them for each text. Among the
  // cases are a byte order mark, a section opened twice, a value continued on the next line and a
  // quote left open.
  const std::vector<QByteArray> texts = {
      "",
      "\xef\xbb\xbf[General]\nformat=1\n",
      "; comment\n[a]\n  key = value with blanks   \n;another\nk2=v ; trailing comment\n",
      "[a]\nlist=one, two ,three\nquoted=\"one, two\"\nmixed=\"a\" b , \"c\"  \nempty=\nonly=,\n",
      "[a]\nesc=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\\q\nhex=\\x41\\x42z\\x\noct=\\101\\0end\n",
      "[a]\ncut=abc  \\\ncut2=abc  \\x\nsurrogates=\\xd83d\\xde00 x\n",
      "[a]\ncontinued=one \\\ntwo\nmultiline=\"first\nsecond\"\n",
      "[a]\nat=@@x\ninvalid=@Invalid()\nstring=\"@String(a,b)\"\nbytes=@ByteArray(xy)\nlistat=@@a,b\n",
      "[a%20b]\nk%2Fx=1\nk\\sub=2\nu%U00fc=3\nbad%zz=4\n[%General]\nk=5\n[general]\nk=6\n",
      "[a]\nk=1\n[b]\nk=2\n[a]\nk=3\n",
      "[a]\nno equals sign\n",
      "[unclosed\nk=1\n",
      "[a]\nk=\"unterminated\nnext=1\n",
      "k=outside a section\n[a]\r\nk=crlf\r\n",
  };
  for (const QByteArray& text : texts) expect_same_reading(text);
}

TEST(ProjectIni, TheBundledExampleProjectReadsAsBefore) {
  QFile file(QStringLiteral(KALVENOR_FIXTURES "/../../examples/example.qxapp"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray whole = file.readAll();
  // The text is cut just before the last line that starts with [checksum], so only the settings
  // above it are compared.
  expect_same_reading(whole.left(whole.lastIndexOf("\n[checksum]")));
}

}  // namespace
