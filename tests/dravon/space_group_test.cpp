// Space-group parsing: symbols, numbers, settings, operation lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravon/dravon.h"

namespace {

using dravon::SpaceGroup;

struct SymbolCase {
  std::string text;
  int number;
  std::string symbol;
};

TEST(SpaceGroupParsing, SymbolsNumbersAndSettings) {
  const SymbolCase cases[] = {
      {"P 21/c", 14, "P 1 21/c 1"},
      {"P21/c", 14, "P 1 21/c 1"},
      {" 'P 1 21/n 1' ", 14, "P 1 21/n 1"},
      {"F m -3 m", 225, "F m -3 m"},
      {"Fm-3m", 225, "F m -3 m"},
      {"P4_2/mnm", 136, "P 42/m n m"},  // subscript underscores as some files write them
      {"P 42/m n m", 136, "P 42/m n m"},
      {"P42/mnm", 136, "P 42/m n m"},
      {"P212121", 19, "P 21 21 21"},
      // Origin choice 2 and hexagonal axes without a suffix.
      {"F d -3 m", 227, "F d -3 m:2"},
      {"227", 227, "F d -3 m:2"},
      {"F d -3 m:1", 227, "F d -3 m:1"},
      {"P n n n", 48, "P n n n:2"},
      {"R -3 m", 166, "R -3 m:H"},
      {"166", 166, "R -3 m:H"},
      {"R -3 m:R", 166, "R -3 m:R"},
      {"R-3m:r", 166, "R -3 m:R"},
      {"R -3 c:H", 167, "R -3 c:H"},
      // Older cubic symbols without the bar, and full symbols.
      {"F d 3 m", 227, "F d -3 m:2"},
      {"P m 3 m", 221, "P m -3 m"},
      {"I a 3 d", 230, "I a -3 d"},
      {"Pn3", 201, "P n -3:2"},
      {"F 4/m -3 2/m", 225, "F m -3 m"},
      {"P 42/m 21/n 2/m", 136, "P 42/m n m"},
      {"P 2/m 2/m 2/m", 47, "P m m m"},
      {"P 63/m 2/m 2/c", 194, "P 63/m m c"},
      {"1", 1, "P 1"},
      {"230", 230, "I a -3 d"},
      {"R -3 m R", 166, "R -3 m:R"},
      {"C -1", 2, "C -1"},
      {"I1", 1, "I 1"},
      // Non-groups.
      {"", -1, ""},
      {"Q 2 2 2", -1, ""},
      {"P 5", -1, ""},
      {"0", -1, ""},
      {"231", -1, ""},
      {"F d -3 m:3", -1, ""},
  };
  for (const SymbolCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.number < 0) {
      EXPECT_THROW(SpaceGroup::from_symbol(c.text), dravon::UnknownSpaceGroupError);
      continue;
    }
    const SpaceGroup g = SpaceGroup::from_symbol(c.text);
    EXPECT_EQ(g.number(), c.number);
    EXPECT_EQ(g.symbol(), c.symbol);
  }
}

TEST(SpaceGroupParsing, UnknownSymbolIsNamedInTheMessage) {
  try {
    dravon::get_crystal_system("X 9 q");
    FAIL() << "no exception";
  } catch (const dravon::UnknownSpaceGroupError& e) {
    EXPECT_NE(std::string(e.what()).find("X 9 q"), std::string::npos);
  }
}

TEST(SpaceGroupParsing, RhombohedralCellChoosesRhombohedralAxes) {
  EXPECT_EQ(SpaceGroup::from_symbol("R -3 m", dravon::Cell{5, 5, 5, 55, 55, 55}).setting(), 'R');
  EXPECT_EQ(SpaceGroup::from_symbol("R -3 m", dravon::Cell{4, 4, 12, 90, 90, 120}).setting(), 'H');
  // An explicit suffix wins over the cell.
  EXPECT_EQ(SpaceGroup::from_symbol("R -3 m:H", dravon::Cell{5, 5, 5, 55, 55, 55}).setting(), 'H');
}

TEST(SpaceGroupParsing, OperationsDecideTheOriginChoice) {
  // Diamond structure, origin at -43m (choice 1): inversion centre at 1/8,1/8,1/8.
  const std::vector<std::string> origin1 = {
      "x,y,z",         "-x,-y+1/2,z+1/2", "-x+1/2,y+1/2,-z",      "x+1/2,-y,-z+1/2",
      "z,x,y",         "y,z,x",           "-x+1/4,-y+1/4,-z+1/4", "x,1/2+y,1/2+z",
      "1/2+x,y,1/2+z", "1/2+x,1/2+y,z",   "y+3/4,x+1/4,-z+3/4"};
  const SpaceGroup g = SpaceGroup::from_operations(origin1);
  EXPECT_EQ(g.number(), 227);
  EXPECT_EQ(g.setting(), '1');
  EXPECT_EQ(g.centring_vectors().size(), 4u);
  EXPECT_EQ(g.operations().size(), 48u);

  const SpaceGroup p21c =
      SpaceGroup::from_operations({"x,y,z", "-x,y+1/2,-z+1/2", "-x,-y,-z", "x,-y+1/2,z+1/2"});
  EXPECT_EQ(p21c.symbol(), "P 1 21/c 1");
  // Upper case, blanks and decimal translations as some files write them.
  EXPECT_EQ(
      SpaceGroup::from_operations({"X, Y, Z", "-X, 0.5+Y, 0.5-Z", "-X,-Y,-Z", "X, 0.5-Y, 0.5+Z"}).symbol(),
      "P 1 21/c 1");
  EXPECT_THROW(SpaceGroup::from_operations({"x,y,z", "x+1/3,y,z"}), dravon::UnknownSpaceGroupError);

  // A twofold axis along [110] in a body-centred cell is missing from the tables:
  // the operations are kept.
  const SpaceGroup diag = SpaceGroup::from_operations({"x,y,z", "y,x,-z", "x+1/2,y+1/2,z+1/2"});
  EXPECT_EQ(diag.number(), 0);
  EXPECT_EQ(diag.symbol(), "");
  EXPECT_EQ(diag.centring(), 'I');
  EXPECT_EQ(diag.laue_symbol(), "2/m");
  EXPECT_EQ(diag.crystal_system(), "Monoclinic");
  EXPECT_TRUE(diag.is_absent(1, 0, 0));
  EXPECT_FALSE(diag.is_absent(1, 1, 0));
  EXPECT_THROW(SpaceGroup::from_operations({"x,y,q"}), dravon::UnknownSpaceGroupError);
}

}  // namespace

#include <gemmi/symmetry.hpp>

namespace {

// Every tabulated setting: Laue class and system from the operations agree
// with the point group of the table, and -3m1 / -31m follow the twofold axes.
TEST(SpaceGroupParsing, EveryTabulatedSettingClassifies) {
  for (const gemmi::SpaceGroup& entry : gemmi::spacegroup_tables::main) {
    SCOPED_TRACE(entry.xhm());
    const SpaceGroup g = SpaceGroup::from_symbol(entry.xhm());
    EXPECT_EQ(g.number(), entry.number);
    std::string laue = entry.laue_str();
    if (laue == "-3m") {
      // A twofold axis along a (hexagonal axes) or a mirror normal to it.
      const gemmi::GroupOps ops = entry.operations();
      const bool along_a = ops.find_by_rotation(gemmi::parse_triplet("x-y,-y,-z").rot) ||
                           ops.find_by_rotation(gemmi::parse_triplet("-x+y,y,z").rot);
      laue = entry.ext == 'R' || along_a ? "-3m1" : "-31m";
    }
    EXPECT_EQ(g.laue_symbol(), laue);
    std::string system = entry.crystal_system_str();
    system[0] = static_cast<char>(std::toupper(system[0]));
    EXPECT_EQ(g.crystal_system(), system);
  }
}

}  // namespace
