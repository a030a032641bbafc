// One workflow step applied to a control file: refinement codes from relation codes, and the
// weight-fraction rules that stop refining a phase that has all but vanished.
#include "qxgui/protocols/workflow_step.h"

#include <gtest/gtest.h>

namespace {

// Checks how a workflow step, given as JSON, changes a control file that has been read into
// memory. The tests build the step from table rows, apply it to a fresh copy of one silicon
// control file and read codes, values, restraints and limits back from the same object. Nothing is
// written to disk and no engine runs, so the expected numbers follow from the step's rows, the
// weight fractions and the starting file alone.
const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES);

// Reads the file anew on each call, because applying a step alters the object. EXPECT is used
// since ASSERT needs a function that returns void.
qx::PcrIO silicon() {
  qx::PcrIO pcr((kFixtures + "/engine").toStdString(), "si_sim");
  EXPECT_TRUE(pcr.read_custom_pcr());
  return pcr;
}

// Keys the rows "No. 0", "No. 1" and so on under VARY, and adds an empty FIX beside it.
qxgui::Json step_varying(const qxgui::Json& rows) {
  qxgui::Json step = {{"VARY", qxgui::Json::object()}, {"FIX", qxgui::Json::object()}};
  int k = 0;
  for (const auto& row : rows) step["VARY"]["No. " + std::to_string(k++)] = row;
  return step;
}

TEST(WorkflowStep, VaryCodeJoinsConstraintCodeAndMultiplier) {
  // A code is ten times the relation number plus the size of the multiplier, with the multiplier's
  // sign put on the whole: "298" with "-0.2500" gives -(2980 + 0.25) = -2980.25. An empty relation
  // or PEQU gives 1.0 whatever the multiplier, as "2.0" shows.
  const struct {
    const char* code;
    const char* coefficient;
    double expected;
  } cases[] = {
      {"", "", 1.0},        {"PEQU", "2.0", 1.0},      {"2", "1.0", 21.0},          {"2", "0.5", 20.5},
      {"2", "-1.0", -21.0}, {"299", "1.0000", 2991.0}, {"298", "-0.2500", -2980.25}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(qxgui::vary_code(c.code, c.coefficient), c.expected) << c.code << " " << c.coefficient;
}

TEST(WorkflowStep, PhasesThatVanishedStopRefining) {
  const qxgui::Json step = step_varying(qxgui::Json::array({
      {"Pattern 0", "Scale Factors", "Silicon", "", "scalecode", "", ""},
      {"Pattern 0", "Cell Parameters", "Silicon", "", "cell", "", ""},
      {"Sites", "Biso", "Silicon", "Si", "bisocode", "", ""},
  }));
  // Fractions are keyed by pattern index and then by phase. At 1.5 the codes drop to zero; at 0.5
  // the scale factor is also set to 1e-05. Profile matching protects the codes but not the scale,
  // and a phase without a fraction of its own is left alone.
  const struct {
    const char* name;
    qx::SumByPhase fractions;
    QStringList profile_matching;
    double code;   // scale, cell and Biso codes
    double scale;  // scale factor after the step
  } cases[] = {
      {"first step: no fractions", {}, {}, 1.0, 0.001},
      {"plenty", {{0, {{"Silicon", 55.0}}}}, {}, 1.0, 0.001},
      {"1.5 %", {{0, {{"Silicon", 1.5}}}}, {}, 0.0, 0.001},
      {"0.5 %: the scale goes too", {{0, {{"Silicon", 0.5}}}}, {}, 0.0, 1e-05},
      {"profile matching keeps refining", {{0, {{"Silicon", 0.5}}}}, {"Silicon"}, 1.0, 1e-05},
      {"another phase's fraction", {{0, {{"Corundum", 0.5}}}}, {}, 1.0, 0.001},
  };
  for (const auto& c : cases) {
    qx::PcrIO pcr = silicon();
    qxgui::apply_workflow_step(pcr, step, {"", c.fractions, c.profile_matching});
    EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", "scalecode").number(), c.code) << c.name;
    EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", "acode").number(), c.code) << c.name;
    EXPECT_DOUBLE_EQ(pcr.get_site_phase("Silicon", "Si", "bisocode").number(), c.code) << c.name;
    EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", "scale").number(), c.scale) << c.name;
  }
}

TEST(WorkflowStep, RelationsBecomeRestraintsLimitsAndCellEquality) {
  qxgui::Json step = step_varying(qxgui::Json::array({
      {"Pattern 0", "Cell Parameters", "Silicon", "", "cell", "PEQU", ""},
      {"Pattern 0", "Zero", "", "", "zerocode", "298", "1.0000"},
  }));
  // Six blanks fill the leading cells of a row, so the pushed text lands at index 6, the same cell
  // that holds the multiplier in the relation rows.
  const qxgui::Json six = qxgui::Json::array({"", "", "", "", "", ""});
  qxgui::Json value = six, sigma = six, low = six, high = six, boundary = six;
  value.push_back("0.00000");
  sigma.push_back("0.01000");
  low.push_back("-0.1000");
  high.push_back("0.1000");
  boundary.push_back("1");
  step["Linear Restraint 1"] = {
      {"value", value}, {"sigma", sigma}, {"Zero > Pattern 0", {"", "", "", "", "", "298", "1.0000"}}};
  step["Parameter Limit 1"] = {{"Zero > Pattern 0", {"", "", "", "", "", "298", ""}},
                               {"Low Limit", low},
                               {"High Limit", high},
                               {"Boundary", boundary}};
  qx::PcrIO pcr = silicon();
  qxgui::apply_workflow_step(pcr, step, {"Si", {}, {}});
  ASSERT_EQ(pcr.count_restraint(), 1);
  const qx::Restraint restraint = pcr.get_restraint(0);
  EXPECT_EQ(restraint.values, (qx::TokenList{"Restraint1", "1", "0.00000", "0.01000"}));
  EXPECT_EQ(restraint.coeff, (qx::TokenList{"1.0000", "298"}));
  ASSERT_EQ(pcr.count_limits(), 1);
  EXPECT_EQ(pcr.get_limits(0), (qx::TokenList{"298", "-0.1000", "0.1000", "0.0000", "1"}));
  // Relation 298 with multiplier 1 gives 298 * 10 + 1 = 2981, while the PEQU row for the cell
  // gives a plain 1.
  EXPECT_DOUBLE_EQ(pcr.get_shifts_global("zerocode").number(), 2981.0);
  EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", "acode").number(), 1.0);
  const std::string* commands = pcr.get_phase("Silicon").get_if<std::string>("commands");
  ASSERT_NE(commands, nullptr);
  // The PEQU row turns into a command line for the phase, followed by the "Si" passed as the first
  // argument of the step's context.
  EXPECT_EQ(*commands, "PEQU_pat cell\nSi");
}

}  // namespace
