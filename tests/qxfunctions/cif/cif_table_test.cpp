// Named-column table: column order, missing cells, kind checks, conversion and CSV output.
#include <gtest/gtest.h>

#include <sstream>

#include "qxfunctions/text/table.h"

namespace {

TEST(Table, ColumnsAppearInFirstUseOrderAndLateColumnsPadWithMissing) {
  qx::Table t;
  const auto r0 = t.add_row();
  t.set(r0, "name", std::string("a"));
  t.set(r0, "len", 1.5);
  const auto r1 = t.add_row();
  t.set(r1, "num", std::int64_t{7});
  t.set(r1, "name", std::string("b"));
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"name", "len", "num"}));
  EXPECT_EQ(t.row_count(), 2u);
  EXPECT_FALSE(t.real(1, "len"));
  EXPECT_FALSE(t.integer(0, "num"));
  EXPECT_EQ(*t.integer(1, "num"), 7);
  // The first value fixes the kind of a column: 1.5 made "len" a real column, so text is refused
  // later.
  EXPECT_THROW(t.set(r0, "len", std::string("x")), std::invalid_argument);
  EXPECT_THROW(t.at(0, "nothing"), std::out_of_range);
  // Removing a row moves the following ones up, so the former row 1 is now row 0 and r1 no longer
  // names it.
  t.remove_row(0);
  EXPECT_EQ(*t.text(0, "name"), "b");
}

TEST(Table, ConvertsIntegralRealsToIntegersAndRefusesFractions) {
  qx::Table t;
  t.set(t.add_row(), "n", 225.0);
  t.add_row();
  // 225.0 converts because it has no fraction; the missing cell in the second row stays missing
  // instead of becoming 0.
  t.convert("n", qx::ColumnKind::kInteger);
  EXPECT_EQ(*t.integer(0, "n"), 225);
  EXPECT_FALSE(t.integer(1, "n"));
  t.set(t.add_row(), "x", 2.5);
  // 2.5 has no exact integer form, so conversion throws instead of rounding.
  EXPECT_THROW(t.convert("x", qx::ColumnKind::kInteger), std::invalid_argument);
}

TEST(Table, CsvQuotesFieldsAndWritesShortestReals) {
  qx::Table t;
  const auto r = t.add_row();
  t.set(r, "formula", std::string("Al2 O3, \"corundum\""));
  t.set(r, "a", 4.7602);
  t.set(r, "alpha", 90.0);
  t.set(r, "num", std::int64_t{167});
  t.add_column("empty", qx::ColumnKind::kText);
  std::ostringstream out;
  qx::write_csv(out, t);
  // The comma forces quotes around the formula and its inner quotes are doubled. A real keeps its
  // decimal point (90.0) while an integer has none (167), and the missing last cell leaves nothing
  // after the comma.
  EXPECT_EQ(out.str(), "formula,a,alpha,num,empty\n\"Al2 O3, \"\"corundum\"\"\",4.7602,90.0,167,\n");
}

}  // namespace
