/*
 * Checks the two steps that lead from symmetry to microstructure models: a symbol with its three
 * symmetry strings gives a Laue class, and the class gives model numbers and line lengths. The
 * lengths are compared with the coefficient names for each listed class, so the two tables cannot
 * drift apart.
 */
#include "qxfunctions/controlfile/microstructure_models.h"
#include "qxfunctions/controlfile/pcr.h"

#include <gtest/gtest.h>

namespace {

TEST(MicrostructureModels, LaueRuleHandlesUniqueAxisAndRhombohedralSettings) {
  struct Case {
    const char* symbol;
    const char* r0;
    const char* r1;
    const char* r2;
    const char* laue;
  };
  // Padded strings such as " 2/m " must still match. The symbol "R -3 m" appears twice and gives
  // -3mR or -3m1 depending on the other strings.
  const Case cases[] = {
      {"P 1 21/c 1", "2/m", "Monoclinic", "Monoclinic", "12/m1"},
      {"P 1 1 21/b", " 2/m ", "Monoclinic", "Monoclinic", "112/m"},
      {"P 21/c", "2/m", "Monoclinic", "Monoclinic", "12/m1"},
      {"C 2/c", "2/m", "Monoclinic", "Monoclinic", "12/m1"},
      {"P21/c", "2/m", "Monoclinic", "Monoclinic", "12/m1"},
      {"R -3 m", "-3m", "Trigonal", "Trigonal (rhombohedral axes)", "-3mR"},
      {"R -3", " -3", "Trigonal", "Trigonal", "-3R"},
      {"R -3 m", "-3m1", "Trigonal", "Hexagonal", "-3m1"},
      {"F m -3 m", " m-3m ", "Cubic", "Cubic", "m-3m"},
      {"P -1", "-1", "Triclinic", "Triclinic", "-1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qx::laue_class_from_symbol(c.symbol, c.r0, c.r1, c.r2), c.laue) << c.symbol << " / " << c.r0;
}

TEST(MicrostructureModels, LineCountsMatchTheCoefficientNames) {
  ASSERT_EQ(qx::laue_classes().size(), 15u);
  for (const auto& laue : qx::laue_classes()) {
    const auto models = qx::microstructure_for_laue(laue);
    // Must stop on an empty result, because models is dereferenced next.
    ASSERT_TRUE(models) << laue;
    const auto size = qx::PcrIO::size_model_names(models->size_model);
    ASSERT_EQ(size.size(), models->size_lines.size()) << laue;
    for (std::size_t k = 0; k < size.size(); ++k)
      EXPECT_EQ(static_cast<int>(size[k].size()), models->size_lines[k]);
    const auto strain = qx::PcrIO::strain_model_names(models->strain_model);
    ASSERT_EQ(strain.size(), models->strain_lines.size()) << laue;
    for (std::size_t k = 0; k < strain.size(); ++k)
      EXPECT_EQ(static_cast<int>(strain[k].size()), models->strain_lines[k]);
  }
  // A bare 2/m does not name the unique axis, so no model is returned.
  EXPECT_FALSE(qx::microstructure_for_laue("2/m"));
}

}  // namespace
