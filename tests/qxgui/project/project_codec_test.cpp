// Tables of number lists in a project (the saved backgrounds): the form saving writes is read straight
// from the text, every other form through the JSON reader, and both give the same numbers; saving
// writes the text the JSON writer would.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "qxgui/project/project_codec.h"

namespace {

namespace codec = qxgui::project_codec;
using qxgui::Json;

/// Bit-equal lists (NaN and -0.0 included).
void expect_same_rows(const codec::NumberRows& got, const codec::NumberRows& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t r = 0; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size()) << "row " << r;
    for (std::size_t c = 0; c < got[r].size(); ++c) {
      ASSERT_EQ(got[r][c].size(), want[r][c].size()) << "row " << r << " cell " << c;
      EXPECT_EQ(std::memcmp(got[r][c].data(), want[r][c].data(), got[r][c].size() * sizeof(double)), 0);
    }
  }
}

QByteArray text_of(const Json& value) { return QByteArray::fromStdString(value.dump()); }

TEST(ProjectCodec, SavedNumberTablesReadBackBitForBit) {
  // Lengths 0..4 give every base64 ending (no bytes, two '=', one '=', none).
  codec::NumberRows rows;
  const double specials[] = {1.5,
                             -0.0,
                             std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::denorm_min(),
                             1e308,
                             -123.456};
  for (std::size_t length = 0; length <= 4; ++length) {
    std::vector<double> numbers;
    for (std::size_t i = 0; i < length; ++i) numbers.push_back(specials[(i + length) % std::size(specials)]);
    rows.push_back({numbers, {}, numbers});
  }
  rows.push_back({});
  Json table = Json::array();
  for (const auto& row : rows) {
    Json cells = Json::array();
    for (const auto& numbers : row) cells.push_back(numbers.empty() ? Json() : codec::numbers_json(numbers));
    table.push_back(cells);
  }
  codec::NumberRowRefs refs;
  for (const auto& row : rows) {
    auto& cells = refs.emplace_back();
    for (const auto& numbers : row) cells.push_back(numbers.empty() ? nullptr : &numbers);
  }
  EXPECT_EQ(codec::number_rows_text(refs), text_of(table));
  expect_same_rows(codec::json_number_rows(text_of(table)), rows);
  expect_same_rows(codec::json_number_rows(QByteArray::fromStdString(table.dump(2))), rows);  // blanks
  EXPECT_TRUE(codec::json_number_rows("").empty());
  EXPECT_TRUE(codec::json_number_rows("[]").empty());
}

TEST(ProjectCodec, OtherFormsOfNumberTablesReadAsJson) {
  const std::string padded = codec::numbers_json({2.0, 3.0}).get<std::string>();  // 16 bytes, two '='
  ASSERT_EQ(padded.front(), 'A');
  const std::string escaped = "\\u0041" + padded.substr(1);
  const codec::NumberRows two{{{2.0, 3.0}}};
  struct Case {
    const char* name;
    QByteArray text;
    codec::NumberRows rows;
  };
  const std::vector<Case> cases = {
      {"numbers as a JSON list", "[[[2.0, 3.0]]]", two},
      {"base64 without its padding",
       QByteArray::fromStdString("[[\"" + padded.substr(0, padded.size() - 2) + "\"]]"), two},
      {"escapes in the text", QByteArray::fromStdString("[[\"" + escaped + "\"]]"), two},
      {"rows that are no lists", "[5, [null], \"x\"]", {{}, {{}}, {}}},
      {"a table that is no list", "{\"a\": 1}", {}},
      {"null", "null", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_rows(codec::json_number_rows(c.text), c.rows);
  }
  for (const char* damaged : {"[[\"@@@@\"]]", "[[\"AAAA\"]]", "[[12]]", "[[\"AAAAAAAAAAA=\"", "[[nul]]"}) {
    SCOPED_TRACE(damaged);
    EXPECT_ANY_THROW(codec::json_number_rows(damaged));
  }
}

}  // namespace

namespace {

TEST(ProjectCodec, NestingPastTheLimitIsRefusedWithoutRecursing) {
  using namespace qxgui::project_codec;
  // Results trees and parameter trees built 20,000 levels deep (the JSON library builds and frees
  // them without recursion); the readers stop at the limit instead of overflowing the stack.
  Json tree = {{"t", "leaf"}};
  Json item = Json::array({"leaf", false, 0, Json::array()});
  for (int i = 0; i < 20000; ++i) {
    tree = Json{{"l", Json::array({std::move(tree)})}};
    item = Json::array({"x", false, 0, Json::array({std::move(item)})});
  }
  for (const auto& read : {std::function<void()>([&] { (void)json_tree_value(tree); }),
                           std::function<void()>([&] { (void)json_parameter_tree(Json::array({item})); })}) {
    try {
      read();
      ADD_FAILURE() << "a 20,000-level value was read";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "nested deeper than 200");
    }
  }
  // A shallow tree still reads, and the text scan ignores brackets inside strings.
  Json shallow = {{"t", "leaf"}};
  for (int i = 0; i < 150; ++i) shallow = Json{{"l", Json::array({std::move(shallow)})}};
  EXPECT_NO_THROW((void)json_tree_value(shallow));
  EXPECT_EQ(json_nesting(R"([{"a": "[[[[\"[["}, [1]])"), 2);
  EXPECT_THROW((void)parse_json(QByteArray(300, '[') + QByteArray(300, ']')), std::invalid_argument);
}

}  // namespace
