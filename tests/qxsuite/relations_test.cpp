// Command words, linear restraints and parameter limits of a control file as the refinement sees them.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qxfunctions/controlfile/pcr.h"
#include "qxsuite/engine/calculate.h"
#include "qxsuite/engine/params.h"

namespace {

using qxengine::Slot;

// Fills only what the commands look at. The code keeps its default of 0 and no value is attached,
// so these slots can show which codes get set but cannot take part in a calculation.
Slot make_slot(std::string tag, int phase, int pattern, int site = -1, std::string label = {},
               int index = 0) {
  Slot s;
  s.tag = std::move(tag);
  s.phase = phase;
  s.pattern = pattern;
  s.site = site;
  s.site_label = std::move(label);
  s.index = index;
  return s;
}

/// A readable name per slot: "zero@0", "bkg1@0", "p0.scale@1", "p0.a", "p0.O.x".
std::string slot_name(const Slot& s) {
  const std::string patt = "@" + std::to_string(s.pattern);
  if (s.phase < 0) {
    // A pattern holds several background slots under one tag, so the index goes into the name: the
    // second one of pattern 0 becomes "bkg1@0".
    if (s.tag == "bkg" || s.tag == "cheb") return s.tag + std::to_string(s.index) + patt;
    return s.tag + patt;
  }
  const std::string ph = "p" + std::to_string(s.phase) + ".";
  // Must come before the profile names: "x" and "y" are tags of both a site coordinate and a phase
  // profile value. The site number tells them apart, giving "p0.O.x" for the one and "p0.x@0" for
  // the other.
  if (s.site >= 0) return ph + s.site_label + "." + s.tag;
  static const std::set<std::string> cell{"a", "b", "c", "alpha", "beta", "gamma"};
  // Cell names carry no pattern, since the phase has one cell for all patterns and its slots are
  // listed under pattern 0 only.
  if (cell.count(s.tag)) return ph + s.tag;
  return ph + s.tag + patt;
}

/// Two patterns; phase 0 (sites Al, O) and phase 1 (site Si) contribute to both.
std::vector<Slot> job_slots() {
  std::vector<Slot> v;
  for (int i = 0; i < 2; ++i)
    for (const char* t : {"zero", "sycos", "sysin"}) v.push_back(make_slot(t, -1, i));
  // The background is of a different kind in each pattern: two "bkg" slots in pattern 0, one
  // "cheb" slot in pattern 1. The word backgd therefore has to find both tags.
  v.push_back(make_slot("bkg", -1, 0, -1, {}, 0));
  v.push_back(make_slot("bkg", -1, 0, -1, {}, 1));
  v.push_back(make_slot("cheb", -1, 1, -1, {}, 0));
  for (int p = 0; p < 2; ++p) {
    for (int i = 0; i < 2; ++i)
      for (const char* t : {"scale", "bov", "u", "x", "y", "gsz"}) v.push_back(make_slot(t, p, i));
    // Outside the pattern loop, so a phase has six cell slots, not twelve. Adding them per pattern
    // would give two slots the same name in slot_name.
    for (const char* t : {"a", "b", "c", "alpha", "beta", "gamma"}) v.push_back(make_slot(t, p, 0));
  }
  const std::vector<std::pair<int, std::string>> sites{{0, "Al"}, {0, "O"}, {1, "Si"}};
  int site = 0;
  for (std::size_t k = 0; k < sites.size(); ++k) {
    // Site numbers count within a phase: Al is 0, O is 1, and Si starts again at 0.
    if (k > 0 && sites[k].first != sites[k - 1].first) site = 0;
    for (const char* t : {"x", "y", "z", "biso", "occ"})
      v.push_back(make_slot(t, sites[k].first, 0, site, sites[k].second));
    ++site;
  }
  return v;
}

// The label is what a command such as "VARY xyz O" refers to. The codes here are 0 and stay so,
// because the commands change the codes of the slots and leave the control file as it is.
qx::SiteRecord site(const std::string& label) {
  qx::SiteRecord r;
  r.params = {label, label, "0", "0", "0", "0.5", "1", "0", "0", "0", "0"};
  r.code = {"0", "0", "0", "0", "0"};
  return r;
}

/// A control-file model with only what the commands need: the global lines (key -> text) and the
/// two phases with their command texts.
qx::PcrIO commands_pcr(bool multi, const std::vector<std::pair<std::string, std::string>>& global,
                       const std::string& phase0, const std::string& phase1) {
  qx::PcrIO pcr;
  pcr.multipattern = multi;
  if (multi) pcr.custom_pcr.set("npatt", qx::TokenList{"2", "1", "1"});
  for (const auto& [key, text] : global) pcr.custom_pcr.set(key, text);
  // Labels and their order must match the sites in job_slots, or a label in a command would name a
  // site that has no slots.
  const std::vector<std::vector<std::string>> labels{{"Al", "O"}, {"Si"}};
  const std::string commands[2] = {phase0, phase1};
  for (int p = 0; p < 2; ++p) {
    qx::PhaseRecord rec;
    rec.set("name", std::string(p == 0 ? "Corundum" : "Silicon"));
    // A phase without commands gets no "commands" entry at all, so the cases with an empty text
    // also cover a phase that lacks the key.
    if (!commands[p].empty()) rec.set("commands", commands[p]);
    for (std::size_t k = 0; k < labels[p].size(); ++k)
      rec.set("atom" + std::to_string(k), site(labels[p][k]));
    pcr.custom_pcr.set("phase" + std::to_string(p), std::move(rec));
  }
  return pcr;
}

// Names the slots with a nonzero code, negative ones included. The result is a set, so slot order
// does not matter, but two slots with equal names would count as one; slot_name has to keep them
// distinct.
std::set<std::string> refined(const std::vector<Slot>& slots) {
  std::set<std::string> out;
  for (const Slot& s : slots)
    if (s.code != 0) out.insert(slot_name(s));
  return out;
}

// One row of the command table: the control file to build with commands_pcr and the complete set
// of slot names that must come out refined.
struct CommandCase {
  const char* what;
  bool multi;
  std::vector<std::pair<std::string, std::string>> global;
  std::string phase0, phase1;
  std::set<std::string> expected;  // slots with a code afterwards; all others stay 0
};

// The job has slots for two patterns even where the file is a single-pattern one. This shows that
// "varyglobal" reaches pattern 0 only, while the profile words on a phase line reach that phase in
// both patterns.
TEST(Commands, WordsSetTheCodesOfTheirSlots) {
  // Two rows traced. "Later lines win": xyz codes six coordinates, FIX z Al clears one, biso is
  // set and cleared on both sites, then set on O alone, which leaves six names. "VARY x biso Al
  // occ": x and occ have no label after them and reach both sites, biso only Al, five names. In
  // the FIX row the FIX key is stored before the VARY key, yet FIX is still applied last.
  const std::vector<CommandCase> cases{
      {"global words of the first pattern",
       false,
       {{"varyglobal", "VARY Scale_Factors Cells backgd zero"}},
       "",
       "",
       {"p0.scale@0", "p1.scale@0", "p0.a", "p0.b", "p0.c", "p0.alpha", "p0.beta", "p0.gamma", "p1.a", "p1.b",
        "p1.c", "p1.alpha", "p1.beta", "p1.gamma", "bkg0@0", "bkg1@0", "zero@0"}},
      {"profile words hit the phase profiles, never the site coordinates",
       false,
       {{"varyglobal", "VARY Boveralls Ysize Gsize Xstrain Ustrain sycos sysin"}},
       "",
       "",
       {"p0.bov@0", "p1.bov@0", "p0.y@0", "p1.y@0", "p0.gsz@0", "p1.gsz@0", "p0.x@0", "p1.x@0", "p0.u@0",
        "p1.u@0", "sycos@0", "sysin@0"}},
      {"a second pattern's line reaches that pattern only (cells are shared)",
       true,
       {{"varyglobalpatt1", "VARY Scale_Factors backgd zero Cells"}},
       "",
       "",
       {"p0.scale@1", "p1.scale@1", "cheb0@1", "zero@1", "p0.a", "p0.b", "p0.c", "p0.alpha", "p0.beta",
        "p0.gamma", "p1.a", "p1.b", "p1.c", "p1.alpha", "p1.beta", "p1.gamma"}},
      {"the FIX line comes after the VARY line",
       false,
       {{"fixglobal", "FIX Cells"}, {"varyglobal", "VARY Scale_Factors Cells"}},
       "",
       "",
       {"p0.scale@0", "p1.scale@0"}},
      {"phase lines come after the global lines",
       false,
       {{"varyglobal", "VARY Scale_Factors"}},
       "FIX scale\n",
       "",
       {"p1.scale@0"}},
      {"a label limits a site word to that site",
       false,
       {},
       "VARY xyz O\n",
       "",
       {"p0.O.x", "p0.O.y", "p0.O.z"}},
      {"later lines win",
       false,
       {},
       "VARY xyz\nFIX z Al\nVARY biso\nFIX biso\nVARY biso O",
       "",
       {"p0.Al.x", "p0.Al.y", "p0.O.x", "p0.O.y", "p0.O.z", "p0.O.biso"}},
      {"a label belongs to the word before it only",
       false,
       {},
       "VARY x biso Al occ\n",
       "",
       {"p0.Al.x", "p0.O.x", "p0.Al.biso", "p0.Al.occ", "p0.O.occ"}},
      {"profile words of a phase reach every pattern of that phase",
       false,
       {},
       "VARY uu xx yy gsz bov\n",
       "",
       {"p0.u@0", "p0.u@1", "p0.x@0", "p0.x@1", "p0.y@0", "p0.y@1", "p0.gsz@0", "p0.gsz@1", "p0.bov@0",
        "p0.bov@1"}},
      {"cell and scale of one phase",
       false,
       {},
       "",
       "  VARY cell scale\n",
       {"p1.a", "p1.b", "p1.c", "p1.alpha", "p1.beta", "p1.gamma", "p1.scale@0", "p1.scale@1"}},
      {"site words of a phase leave the other phase alone",
       false,
       {},
       "",
       "VARY x y z biso occ",
       {"p1.Si.x", "p1.Si.y", "p1.Si.z", "p1.Si.biso", "p1.Si.occ"}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each row, since apply_commands changes the codes in place and one row's codes
    // would leak into the next.
    std::vector<Slot> slots = job_slots();
    const qx::PcrIO pcr = commands_pcr(c.multi, c.global, c.phase0, c.phase1);
    // Every word in the table is a known one, so a warning here means a word was not recognised,
    // even if the codes happen to agree.
    EXPECT_TRUE(qxengine::apply_commands(pcr, slots).empty());
    // Comparing whole sets also catches a word that reaches too many slots, not just one that
    // reaches too few.
    EXPECT_EQ(refined(slots), c.expected);
  }
}

TEST(Commands, VaryKeepsAnExistingCodeAndFixClearsIt) {
  std::vector<Slot> slots = job_slots();
  // Returns a reference into the slot list, so the same lambda sets codes before the commands run
  // and reads them afterwards.
  auto code = [&](const std::string& name) -> double& {
    for (Slot& s : slots)
      if (slot_name(s) == name) return s.code;
    // There is no slot to refer to for a mistyped name; the exception fails the test instead of
    // letting it check nothing.
    throw std::runtime_error("no slot " + name);
  };
  // Codes already present before the commands run. The negative one makes sure that VARY looks for
  // a nonzero code, not for a positive one.
  code("p0.scale@0") = 21.0;
  code("p1.scale@0") = -0.5;
  code("p0.O.x") = 31.0;
  code("p0.Al.z") = 41.0;
  // Al z goes through both lines: VARY xyz leaves its 41 alone, then FIX z makes it 0. Al x starts
  // at 0 and gets the plain code 1.
  const qx::PcrIO pcr = commands_pcr(false, {{"varyglobal", "VARY Scale_Factors"}}, "VARY xyz\nFIX z", "");
  qxengine::apply_commands(pcr, slots);
  EXPECT_EQ(code("p0.scale@0"), 21.0);
  EXPECT_EQ(code("p1.scale@0"), -0.5);
  EXPECT_EQ(code("p0.O.x"), 31.0);
  EXPECT_EQ(code("p0.Al.x"), 1.0);
  EXPECT_EQ(code("p0.Al.z"), 0.0);
}

TEST(Commands, EveryWordOrCommandNotSupportedGivesOneWarning) {
  // Known and unknown words are mixed on purpose, to show that an unknown word does not stop the
  // rest of its line. "PEQU_pat cell" passes without a warning while "PEQU_pat scale" gets one,
  // and the lower-case "vary" is not taken as a command.
  const qx::PcrIO pcr = commands_pcr(
      true, {{"varyglobalpatt0", "VARY add_back back_ Microabs Scale_Factors P0 Cp Tau Foo"}},
      "FIX_SPC Al\nPEQU_pha 2\nSAME_Biso Al O\nLAYER_A 1\nFILE_HKL\nEQUAL a b\nDLIM 1 2\nPEQU_pat cell\n"
      "PEQU_pat scale\nVARY frob xyz O9\nvary occ\n",
      "");
  std::vector<Slot> slots = job_slots();
  const std::vector<std::string> warnings = qxengine::apply_commands(pcr, slots);
  // In the order of the text, global line first: seven global words, then eleven from the phase
  // lines. The loop below pairs warnings and names by position, so a new word in the text needs
  // its entry at the same place here.
  const std::vector<std::string> named{"add_back", "back_",    "Microabs", "P0",       "Cp",
                                       "Tau",      "Foo",      "FIX_SPC",  "PEQU_pha", "SAME_Biso",
                                       "LAYER_A",  "FILE_HKL", "EQUAL",    "DLIM",     "PEQU_pat scale",
                                       "frob",     "O9",       "vary occ"};
  // Has to stop the test on a mismatch, because the loop indexes the warnings by the length of the
  // other list.
  ASSERT_EQ(warnings.size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(warnings[i].rfind("WARNING: ", 0), 0u) << warnings[i];
    EXPECT_NE(warnings[i].find(named[i]), std::string::npos) << warnings[i];
  }
  // The known words of the same lines still work; "O9" is no site, so xyz reaches every site.
  EXPECT_EQ(refined(slots), (std::set<std::string>{"p0.scale@0", "p1.scale@0", "p0.Al.x", "p0.Al.y",
                                                   "p0.Al.z", "p0.O.x", "p0.O.y", "p0.O.z"}));
}

qx::PcrIO read_relations_fixture() {
  qx::PcrIO pcr(std::string(KALVENOR_FIXTURES) + "/engine", "relations");
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. After
  // a failed read the caller still gets the object and its own checks fail too.
  EXPECT_TRUE(pcr.read_custom_pcr());
  return pcr;
}

// Order counts and numbers are compared exactly: after a round trip through the text the
// restraints must come back unchanged, not just close.
bool same(const std::vector<qxengine::LinearRestraint>& a, const std::vector<qxengine::LinearRestraint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].value != b[i].value || a[i].sigma != b[i].sigma ||
        a[i].terms != b[i].terms)
      return false;
  return true;
}

TEST(Relations, ControlFileKeepsCommandsRestraintsAndLimitsForTheEngine) {
  const qx::PcrIO pcr = read_relations_fixture();
  // The flag is an optional, and an empty one does not equal false, so this also checks that
  // reading has set it.
  ASSERT_EQ(pcr.multipattern, false);
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("varyglobal"), "VARY Scale_Factors   Cells backgd");
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("fixglobal"), "FIX zero Microabs");
  EXPECT_EQ(pcr.get_phase("Corundum").get<std::string>("commands"),
            "VARY xyz O\nFIX biso Al\nPEQU_pat cell\nSAME_Biso Al O\n");

  // The file's slots of pattern 0 with a few codes the file gives.
  std::vector<Slot> slots;
  for (const Slot& s : job_slots())
    if (s.pattern == 0) slots.push_back(s);
  // These two codes are there to be cleared, zero by the global FIX line and the Al biso by the
  // phase's "FIX biso Al". Starting from 0 they would prove nothing.
  for (Slot& s : slots) {
    if (slot_name(s) == "zero@0") s.code = 11.0;
    if (slot_name(s) == "p0.Al.biso") s.code = 31.0;
  }
  const std::vector<std::string> warnings = qxengine::apply_commands(pcr, slots);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("Microabs"), std::string::npos);
  EXPECT_NE(warnings[1].find("SAME_Biso"), std::string::npos);
  // Neither zero@0 nor p0.Al.biso is left. The Si biso cannot stem from the lines checked above,
  // which name no biso for that phase; it comes from the commands of the second phase.
  EXPECT_EQ(refined(slots),
            (std::set<std::string>{"p0.scale@0", "p1.scale@0", "p0.a",     "p0.b",     "p0.c",
                                   "p0.alpha",   "p0.beta",    "p0.gamma", "p1.a",     "p1.b",
                                   "p1.c",       "p1.alpha",   "p1.beta",  "p1.gamma", "bkg0@0",
                                   "bkg1@0",     "p0.O.x",     "p0.O.y",   "p0.O.z",   "p1.Si.biso"}));

  // Each term is a pair of coefficient and parameter number, in the order of the line.
  const std::vector<qxengine::LinearRestraint> restraints = qxengine::read_restraints(pcr);
  ASSERT_EQ(restraints.size(), 2u);
  EXPECT_EQ(restraints[0].name, "Restraint1");
  EXPECT_EQ(restraints[0].value, 0.65);
  EXPECT_EQ(restraints[0].sigma, 0.001);
  EXPECT_EQ(restraints[0].terms, (std::vector<std::pair<double, int>>{{1.0, 299}, {1.0, 298}}));
  EXPECT_EQ(restraints[1].terms, (std::vector<std::pair<double, int>>{{1.0, 297}}));  // code 2971.0

  const std::vector<qxengine::ParameterLimit> limits = qxengine::read_limits(pcr);
  ASSERT_EQ(limits.size(), 2u);
  EXPECT_EQ(limits[0].parameter, 298);
  EXPECT_EQ(limits[0].low, 0.0);
  EXPECT_EQ(limits[0].high, 1.0);
  EXPECT_EQ(limits[0].boundary, 0);
  EXPECT_EQ(limits[1].parameter, 297);
  EXPECT_EQ(limits[1].low, 4.7);
  EXPECT_EQ(limits[1].high, 4.8);
  EXPECT_EQ(limits[1].boundary, 1);

  // The refined file the engine writes back holds the same relations and commands.
  qx::PcrIO again;
  // Goes through the formatted text instead of copying the object, so anything the writer drops or
  // rounds shows up in the comparisons that follow.
  ASSERT_TRUE(again.read_custom_pcr_text(pcr.format_pcr()));
  EXPECT_TRUE(same(qxengine::read_restraints(again), restraints));
  EXPECT_EQ(qxengine::read_limits(again).size(), 2u);
  EXPECT_EQ(again.custom_pcr.get<std::string>("fixglobal"), "FIX zero Microabs");
  EXPECT_EQ(again.get_phase("Corundum").get<std::string>("commands"),
            pcr.get_phase("Corundum").get<std::string>("commands"));
}

TEST(Relations, MultiPatternFileKeepsTheLinesOfEachPattern) {
  qx::PcrIO pcr(std::string(KALVENOR_FIXTURES) + "/pcr", "multi_tof");
  ASSERT_TRUE(pcr.read_custom_pcr());
  ASSERT_EQ(pcr.multipattern, true);
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("varyglobalpatt0"), "VARY Scale");
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("fixglobalpatt1"), "FIX Zero");
  EXPECT_EQ(pcr.get_phase("Fe2O3").get<std::string>("commands"), "VARY x y z\n\nFIX biso\n");

  // The slots are those of job_slots, not read from this file. The phase line "VARY x y z" has no
  // label, so it reaches both sites of phase 0, whatever they are called.
  std::vector<Slot> slots = job_slots();
  // Nonzero at the start so that clearing is visible: "FIX Zero" on the second pattern's line must
  // reset the first, "FIX biso" the other. The blank line between the phase commands must not
  // produce a warning.
  for (Slot& s : slots)
    if (slot_name(s) == "zero@1" || slot_name(s) == "p0.Al.biso") s.code = 21.0;
  const std::vector<std::string> warnings = qxengine::apply_commands(pcr, slots);
  // "Scale" is no global word (Scale_Factors is); the FIX line of the second pattern fixes its zero.
  ASSERT_EQ(warnings.size(), 1u);
  // The message counts patterns from 1 while the keys count from 0, so the line stored under
  // "varyglobalpatt0" is reported as pattern 1.
  EXPECT_NE(warnings[0].find("'Scale' (pattern 1)"), std::string::npos) << warnings[0];
  EXPECT_EQ(refined(slots),
            (std::set<std::string>{"p0.Al.x", "p0.Al.y", "p0.Al.z", "p0.O.x", "p0.O.y", "p0.O.z"}));
}

// With the entries removed, both readers return an empty list and do not throw.
TEST(Relations, NoRestraintsOrLimitsWhenTheCountersAreZero) {
  qx::PcrIO pcr = read_relations_fixture();
  pcr.remove_restraint();
  pcr.remove_limits();
  EXPECT_TRUE(qxengine::read_restraints(pcr).empty());
  EXPECT_TRUE(qxengine::read_limits(pcr).empty());
}

// One way to spoil the relations fixture and the error it must cause. The edit is a std::function
// because the rows hold lambdas of different types.
struct BadCase {
  const char* what;
  std::function<void(qx::PcrIO&)> edit;
  const char* message;  // start of the error text
};

TEST(Relations, MalformedLinesAreRefusedWithTheirNumber) {
  // Makes an edit that replaces the value line, the coefficient line or both of restraint k; an
  // empty list keeps the fixture's line. The inner lambda copies its captures, since it runs long
  // after this call has returned.
  auto restraint = [](int k, qx::TokenList values, qx::TokenList coeff) {
    return [=](qx::PcrIO& p) {
      // Keys count from 0 and messages from 1: editing "restraint0" must give "bad restraint 1".
      // The same holds for the limits.
      auto& r = p.custom_pcr.get<qx::Restraint>("restraint" + std::to_string(k));
      if (!values.empty()) r.values = values;
      if (!coeff.empty()) r.coeff = coeff;
    };
  };
  auto limit = [](int k, qx::TokenList tokens) {
    // Replaces the whole line, in the order parameter, low, high, a fourth number that no row here
    // tests, and boundary.
    return [=](qx::PcrIO& p) { p.custom_pcr.set("limits" + std::to_string(k), tokens); };
  };
  // In "half a pair" the value line still announces 2 terms, but "1.0 299 1.0" holds only one full
  // pair, so the term count is what gets reported. The two counter rows announce 3 lines where the
  // fixture has 2, and the error names the third.
  const std::vector<BadCase> cases{
      {"missing sigma", restraint(0, {"R1", "2", "0.65"}, {}), "ERROR: bad restraint 1: missing sigma"},
      {"zero sigma", restraint(0, {"R1", "2", "0.65", "0.0"}, {}), "ERROR: bad restraint 1: sigma"},
      {"negative sigma", restraint(1, {"R2", "1", "4.75", "-0.01"}, {}), "ERROR: bad restraint 2: sigma"},
      {"text value", restraint(0, {"R1", "2", "abc", "0.1"}, {}), "ERROR: bad restraint 1: value 'abc'"},
      {"more terms than pairs", restraint(0, {"R1", "3", "0.65", "0.1"}, {}),
       "ERROR: bad restraint 1: 3 terms"},
      {"fewer terms than pairs", restraint(0, {"R1", "1", "0.65", "0.1"}, {}),
       "ERROR: bad restraint 1: 1 terms"},
      {"no terms", restraint(1, {"R2", "0", "4.75", "0.01"}, {}), "ERROR: bad restraint 2: number of terms"},
      {"half a pair", restraint(0, {}, {"1.0", "299", "1.0"}), "ERROR: bad restraint 1: 2 terms"},
      {"fractional parameter", restraint(0, {}, {"1.0", "299", "1.0", "29.5"}),
       "ERROR: bad restraint 1: '29.5'"},
      {"parameter 0", restraint(1, {}, {"1.0", "0"}), "ERROR: bad restraint 2: '0'"},
      {"text coefficient", restraint(1, {}, {"one", "297"}), "ERROR: bad restraint 2: coefficient 'one'"},
      {"NLI above the lines", [](qx::PcrIO& p) { p.edit_flags_global("nli", 3); }, "ERROR: bad restraint 3"},
      {"low above high", limit(1, {"297", "4.8", "4.7", "0", "1"}), "ERROR: bad limit 2: low bound"},
      {"missing boundary", limit(0, {"298", "0", "1", "0"}), "ERROR: bad limit 1: missing boundary"},
      {"boundary 2", limit(0, {"298", "0", "1", "0", "2"}), "ERROR: bad limit 1: boundary"},
      {"text code", limit(0, {"Scale", "0", "1", "0", "0"}), "ERROR: bad limit 1: parameter code 'Scale'"},
      {"text bound", limit(1, {"297", "4.7", "high", "0", "1"}), "ERROR: bad limit 2: high bound 'high'"},
      {"Nre above the lines", [](qx::PcrIO& p) { p.edit_flags_global("nre", 3); }, "ERROR: bad limit 3"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Read again for each row, so that every edit starts from the good file and exactly one thing
    // is wrong.
    qx::PcrIO pcr = read_relations_fixture();
    c.edit(pcr);
    try {
      // Restraints are read first. The rows that spoil a limit leave the restraints intact, so
      // they get past this call and fail in the next one.
      qxengine::read_restraints(pcr);
      qxengine::read_limits(pcr);
      // Reached only when neither reader threw. It records the failure without leaving the loop,
      // so the remaining rows still run.
      ADD_FAILURE() << "no error";
    } catch (const qxengine::EngineError& e) {
      // Only the start of the message is compared, which fixes the kind of line, its number and
      // the item at fault but leaves the rest of the wording free. An exception of another type is
      // not caught here and fails the test.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
  }
}

}  // namespace
