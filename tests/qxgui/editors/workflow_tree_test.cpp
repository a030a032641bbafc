// Parameter tree, check propagation, relation codes, workflow steps and the check of loaded workflows.
#include "qxgui/editors/workflow_tree.h"

#include <gtest/gtest.h>

namespace {

using qxgui::ParameterTree;
using qxgui::ParamPath;
using qxgui::Relations;
using qxgui::Workflow;

// QStringLiteral needs a string literal, so the build has to define KALVENOR_FIXTURES as a quoted
// path.
const QString kFixtures = QStringLiteral(KALVENOR_FIXTURES);

// Both maps are keyed by the same job name, and the tree is built from them. They are kept beside
// the tree because Workflow::check takes all three again.
struct Loaded {
  std::map<QString, qx::PcrIO> pcrs;
  std::map<QString, QStringList> phases;
  ParameterTree tree;
};

// Reads the si_sim model and builds its tree, with one "Pattern N" node per entry of radiation. A
// failed read is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value, so the test carries on after it.
Loaded silicon(const QStringList& radiation = {"cw"}) {
  Loaded l;
  qx::PcrIO pcr((kFixtures + "/engine").toStdString(), "si_sim");
  EXPECT_TRUE(pcr.read_custom_pcr());
  l.pcrs["Si"] = pcr;
  l.phases["Si"] = {"Silicon"};
  l.tree = ParameterTree::build(l.pcrs, l.phases, radiation);
  return l;
}

// Takes the texts of one level in display order, without descending into children.
QStringList texts(const std::vector<qxgui::ParamItem>& items) {
  QStringList out;
  for (const auto& item : items) out << item.text;
  return out;
}

TEST(WorkflowTree, LayoutFollowsRadiationAndLaueClass) {
  Loaded l = silicon({"cw", "tof"});
  ASSERT_EQ(texts(l.tree.top), (QStringList{"Sites", "Pattern 0", "Pattern 1"}));
  const auto& cw = l.tree.top[1].children;
  ASSERT_EQ(cw.size(), 25u);  // 23 groups and the two anisotropy groups
  EXPECT_EQ(cw[0].text, "Scale Factors");
  // Index 22 closes the ordinary groups, so the anisotropy groups sit at 23 and 24. Other tests
  // address them by these positions, such as {1, 23}.
  EXPECT_EQ(cw[22].text, "Phase SySin");
  EXPECT_EQ(l.tree.top[2].children[1].text, "Zero");
  EXPECT_EQ(l.tree.top[2].children[2].text, "Ddt1");
  // Fd-3m: cubic strain and size coefficients.
  EXPECT_EQ(texts(cw[23].children[0].children), (QStringList{"S_400", "S_220", "Lorentzian Strain"}));
  EXPECT_EQ(texts(cw[24].children[0].children), (QStringList{"K00", "K41", "K61", "K62", "K81"}));
  // Sites > X > Silicon > Si
  EXPECT_EQ(l.tree.param_path({0, 0, 0, 0}), (ParamPath{"Sites", "X", "Silicon", "Si"}));
  // The indices run pattern, group, phase, coefficient, but the path leaves out the anisotropy
  // group and puts the coefficient before the phase, the same order as for an ordinary parameter.
  EXPECT_EQ(l.tree.param_path({1, 23, 0, 0}), (ParamPath{"Pattern 0", "S_400", "Silicon"}));
}

// Each width and size value of the phase's profile line has its leaf, and the leaf's command
// names that value's code in the file (W, the Gaussian width, among them).
TEST(WorkflowTree, EveryProfileValueOfTheFileHasALeafThatRefinesIt) {
  Loaded l = silicon();
  QStringList commands;
  for (const auto& group : l.tree.top[1].children) commands << qxgui::parameter_command(group.text);
  for (const char* code : {"ucode", "vcode", "wcode", "xcode", "ycode", "gszcode", "lszcode", "bovcode"}) {
    EXPECT_TRUE(commands.contains(code)) << code;
    // A fresh copy for every code, so an edit made for one cannot hide a failure of the next.
    qx::PcrIO pcr = l.pcrs.at("Si");
    EXPECT_NO_THROW(pcr.edit_profile_phase("Silicon", code, 1.0)) << code;
    EXPECT_DOUBLE_EQ(pcr.get_profile_phase("Silicon", code).number(), 1.0) << code;
  }
}

// Phases are listed in the order of the entries (scan_9 before scan_10), not by job name.
TEST(WorkflowTree, PhasesFollowTheEntryOrder) {
  Loaded l = silicon();
  // A std::map sorts "scan_10" before "scan_9", because '1' comes before '9'. Following the
  // entries, scan_9 gives Silicon first and scan_10 then adds Corundum, its own Silicon being a
  // duplicate. By job name scan_10 comes first and gives Corundum, Silicon.
  std::map<QString, QStringList> phases{{"scan_10", {"Corundum", "Silicon"}}, {"scan_9", {"Silicon"}}};
  std::map<QString, qx::PcrIO> pcrs{{"scan_9", l.pcrs.at("Si")}, {"scan_10", l.pcrs.at("Si")}};
  const auto tree = ParameterTree::build(pcrs, phases, {"cw"}, {"scan_9", "scan_10"});
  EXPECT_EQ(texts(tree.top[1].children[0].children), (QStringList{"Silicon", "Corundum"}));
  const auto by_name = ParameterTree::build(pcrs, phases, {"cw"});
  EXPECT_EQ(texts(by_name.top[1].children[0].children), (QStringList{"Corundum", "Silicon"}));
}

TEST(WorkflowTree, ChecksPropagateDownAndUp) {
  Loaded l = silicon();
  l.tree.set_state({1, 23}, Qt::Checked);  // Strain Anisotropy
  EXPECT_EQ(l.tree.item({1, 23, 0})->state, Qt::Checked);
  EXPECT_EQ(l.tree.item({1, 23, 0, 2})->state, Qt::Checked);
  // With one of the three coefficients cleared, the partial state has to climb through the phase
  // to the group.
  l.tree.set_state({1, 23, 0, 1}, Qt::Unchecked);
  EXPECT_EQ(l.tree.item({1, 23, 0})->state, Qt::PartiallyChecked);
  EXPECT_EQ(l.tree.item({1, 23})->state, Qt::PartiallyChecked);
  // Clearing the last two coefficients must bring the group from partial back to unchecked.
  l.tree.set_state({1, 23, 0, 0}, Qt::Unchecked);
  l.tree.set_state({1, 23, 0, 2}, Qt::Unchecked);
  EXPECT_EQ(l.tree.item({1, 23})->state, Qt::Unchecked);
  EXPECT_TRUE(l.tree.leaves(true).empty());
}

TEST(WorkflowRelations, CodesCountDownFrom299) {
  const ParamPath a{"Pattern 0", "Scale Factors", "A"}, b{"Pattern 0", "Scale Factors", "B"},
      c{"Pattern 0", "Zero"}, d{"Pattern 0", "SyCos"}, e{"Pattern 0", "SySin"},
      f{"Pattern 0", "Ustrain", "A"};
  Relations r;
  // A constraint shares one code among its parameters, so a and b both get 299, and c and d get
  // 298. The restraint reuses 299 for a and takes 297 for e, and the limit on f takes the next
  // free one, 296.
  r.constraint_fields = {{"Constraint 1", {{a, "1"}, {b, "-1"}}}, {"Constraint 2", {{c, "0.5"}, {d, "1"}}}};
  r.restraint_fields = {{"Linear Restraint 1", {"1", "0.1", {{a, "1"}, {e, "2"}}}}};
  r.limit_fields = {{"Parameter Limit 1", {{f, {"0", "1", "0", "1"}}}}};
  const auto codes = qxgui::generate_codes(r);
  // Constraint codes are texts and their factors get four decimals, while restraint and limit
  // codes are integers and a restraint value gets five decimals.
  EXPECT_EQ(codes.constraint_codes[0].second[1].second, (std::pair<QString, QString>{"299", "-1.0000"}));
  EXPECT_EQ(codes.constraint_codes[1].second[0].second.first, "298");
  EXPECT_EQ(codes.restraint_codes[0].second.codes[0].second.first, 299);
  EXPECT_EQ(codes.restraint_codes[0].second.codes[1].second.first, 297);
  EXPECT_EQ(codes.restraint_codes[0].second.value, "1.00000");
  EXPECT_EQ(codes.limit_codes[0].second[0].second.first, 296);

  Relations only;
  // Without any constraint the count starts at 298, not 299, and each parameter of the restraint
  // gets a code of its own.
  only.restraint_fields = {{"Linear Restraint 1", {"0", "1", {{a, "1"}, {b, "1"}}}}};
  const auto restraint = qxgui::generate_codes(only);
  EXPECT_EQ(restraint.restraint_codes[0].second.codes[0].second.first, 298);
  EXPECT_EQ(restraint.restraint_codes[0].second.codes[1].second.first, 297);

  // Unticking a limited parameter drops the limit; the others are numbered again from 1.
  r.limit_fields.push_back({"Parameter Limit 2", {{c, {"0", "1", "0", "1"}}}});
  EXPECT_TRUE(r.remove_unchecked({f}));
  ASSERT_EQ(r.limit_fields.size(), 1u);
  EXPECT_EQ(r.limit_fields[0].first, "Parameter Limit 1");
  // Neither constraint names f, so both survive the removal.
  EXPECT_EQ(r.constraint_fields.size(), 2u);
}

TEST(WorkflowSteps, RowsCodesDeletionAndFileRoundTrip) {
  Loaded l = silicon();
  l.tree.set_state({1, 0}, Qt::Checked);  // Scale Factors
  l.tree.set_state({1, 4}, Qt::Checked);  // Background
  Relations r;
  r.limit_fields = {{"Parameter Limit 1", {{{"Pattern 0", "Background"}, {"0", "2", "1", "1"}}}}};
  Workflow w;
  w.add_step(l.tree, r);
  // The second step has no relations, which later tells the two steps apart when the first is
  // deleted.
  w.add_step(l.tree, {});
  const qxgui::Json& step0 = w.record.at("Step 0");
  const auto& vary = step0.at("VARY");
  ASSERT_EQ(vary.size(), 2u);
  EXPECT_EQ(vary.begin().key(), "No. 0");
  // The columns keep their places: a parameter without a phase or site leaves those cells empty,
  // and one without a relation leaves the last two, code and factor, empty. Background gets 298
  // since no constraint exists.
  EXPECT_EQ(qxgui::row_texts(vary.begin().value()),
            (QStringList{"Pattern 0", "Scale Factors", "Silicon", "", "scalecode", "", ""}));
  EXPECT_EQ(qxgui::row_texts(std::next(vary.begin()).value()),
            (QStringList{"Pattern 0", "Background", "", "", "backgd", "298", "1.0000"}));
  EXPECT_TRUE(std::next(vary.begin()).value()[5].is_number_integer());  // a limit code is stored as a number
  EXPECT_TRUE(step0.contains("Parameter Limit 1"));
  EXPECT_EQ(qxgui::row_texts(step0.at("Parameter Limit 1").at("Low Limit")).last(), "0.0000");
  // FIX rows count the unchecked leaves; the phase of Sites > X without site rows produces none.
  EXPECT_EQ(qxgui::row_texts(step0.at("FIX").begin().value()),
            (QStringList{"Sites", "X", "Silicon", "Si", "xcode"}));

  // The former Step 1 moves up to "Step 0". The missing limit section proves that it is the
  // survivor and not the deleted step.
  w.remove_steps({0});
  ASSERT_EQ(w.step_count(), 1);
  EXPECT_EQ(w.record.begin().key(), "Step 0");
  EXPECT_FALSE(w.record.at("Step 0").contains("Parameter Limit 1"));

  const qxgui::Json back = qxgui::Json::parse(w.to_text());
  EXPECT_EQ(back, w.record);
  // The 14 characters are the brace, the line feed, two spaces of indent, the eight of "Step 0"
  // with its quotes, the colon and a space.
  EXPECT_EQ(w.to_text().substr(0, 14), "{\n  \"Step 0\": ");
}

TEST(WorkflowSteps, LoadedWorkflowsThatDoNotFitAreRefused) {
  Loaded l = silicon();
  l.tree.set_state({0}, Qt::Checked);
  l.tree.set_state({0, 0}, Qt::Checked);
  Workflow w;
  w.add_step(l.tree, {});
  EXPECT_TRUE(Workflow::check(w.record, l.phases, l.pcrs, l.tree).refusal.isEmpty());

  // Builds a misfitting workflow by replacing text in the saved one. The quotes in the search
  // texts keep "Si" from matching inside "Silicon", and the search resumes behind the replacement,
  // so inserted text is not searched again.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = w.to_text();
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return qxgui::Json::parse(text);
  };
  const struct {
    const char* name;
    qxgui::Json record;
    const char* message;
  } cases[] = {
      {"other phase", with("\"Silicon\"", "\"Quartz\""), "- Quartz\n"},
      {"other site", with("\"Si\",", "\"Si9\","), "- Silicon -> Si9\n"},
      {"no such parameter", with("\"SyCos\"", "\"Tilt\""), "Pattern 0 > Tilt (sycoscode)"},
      {"pattern not loaded", with("\"Pattern 0\"", "\"Pattern 3\""), "Pattern 3 > Zero (zerocode)"},
  };
  for (const auto& c : cases) {
    const QString refusal = Workflow::check(c.record, l.phases, l.pcrs, l.tree).refusal;
    EXPECT_TRUE(refusal.contains(c.message)) << c.name << ": " << refusal.toStdString();
    EXPECT_TRUE(refusal.endsWith("Cannot load the workflow file.")) << c.name;
  }
  // A step that has nothing but an empty VARY section raises an exception instead of returning a
  // refusal text.
  EXPECT_THROW(Workflow::check(qxgui::Json::parse("{\"Step 0\": {\"VARY\": {}}}"), l.phases, l.pcrs, l.tree),
               qxgui::WorkflowError);
  // A second loaded phase that the workflow does not name only warns.
  l.phases["Other"] = {"Silicon", "Corundum"};
  const auto check = Workflow::check(w.record, l.phases, l.pcrs, l.tree);
  EXPECT_TRUE(check.refusal.isEmpty());
  EXPECT_TRUE(check.warning.startsWith("There are more phases loaded than phases included in the workflow."));
}

}  // namespace
