// Tag queries and edits of control-file models, with the counters kept in step.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "pcr_test_util.h"

using namespace qx;

namespace {

/// The counters agree with the sections, and the model survives write -> read -> write.
void expect_consistent(const PcrIO& pcr) {
  // The counters are stored as flags, separately from the sections they count, so an edit that
  // changes one without the other is caught here.
  EXPECT_EQ(pcr.get_flags_global("nre"), PcrValue(pcr.count_limits()));
  EXPECT_EQ(pcr.get_flags_global("nli"), PcrValue(pcr.count_restraint()));
  for (const std::string& id : pcr.read_ids())
    EXPECT_EQ(pcr.get_flags_phase(id, "nat"), PcrValue(pcr.count_site_phase(id))) << id;
  // The first write may drop a trailing blank token (the bond-valence line); from then on
  // write and read are stable.
  PcrIO again(pcr.path, pcr.jobid);
  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
  ASSERT_TRUE(again.read_custom_pcr_text(pcr.format_pcr()));
  std::string text = again.format_pcr();
  PcrIO third(pcr.path, pcr.jobid);
  ASSERT_TRUE(third.read_custom_pcr_text(text));
  // Compares the second and third generations of text, not the first.
  EXPECT_EQ(third.format_pcr(), text);
  EXPECT_EQ(third.read_ids(), pcr.read_ids());
}

}  // namespace

TEST(PcrTags, GlobalFlagsReadAndWriteTokens) {
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  pcr.edit_flags_global("nba", 30);
  EXPECT_EQ(pcr.get_flags_global("nba"), PcrValue(30));
  EXPECT_EQ(pcr.get_flags_global("eps"), PcrValue(0.1));
  EXPECT_EQ(pcr.get_flags_global("thmax"), PcrValue(80));
  // Numbers are stored as short text: 0.00001 becomes "1e-05", while 2.0 below keeps its decimal
  // part.
  pcr.edit_flags_global("step", 0.00001);
  EXPECT_EQ(token_at(pcr.custom_pcr.get<TokenList>("params4"), 8), "1e-05");
  pcr.edit_flags_global("wav1", 2.0);
  EXPECT_EQ(token_at(pcr.custom_pcr.get<TokenList>("params3"), 1), "2.0");
  // A flag token need not be a number; text is stored and comes back as text.
  pcr.edit_flags_global("ipr", "P");
  EXPECT_EQ(pcr.get_flags_global("ipr"), PcrValue("P"));
  EXPECT_THROW(pcr.get_flags_global("NBA"), PcrError);  // tags are case-sensitive

  PcrIO multi = pcr_test::read_fixture("multi_tof.pcr");
  // The index counts patterns from 0 and selects the section by suffix: psd of pattern 1 is token
  // 4 of params4patt1.
  EXPECT_EQ(multi.get_flags_global("psd", 1), PcrValue(0));
  multi.edit_flags_global("psd", 12.5, 1);
  EXPECT_EQ(token_at(multi.custom_pcr.get<TokenList>("params4patt1"), 4), "12.5");
  // This flag belongs to the whole file, so it is read without an index even in the multi-pattern
  // layout.
  EXPECT_EQ(multi.get_flags_global("ncy"), PcrValue(10));
  EXPECT_EQ(multi.get_flags_global("nba", 2), PcrValue(-2));
  EXPECT_EQ(multi.get_flags_global("ilo", 0), PcrValue(0));
  EXPECT_THROW(multi.get_flags_global("nba"), PcrError);  // per-pattern tag without an index
  EXPECT_THROW(multi.get_flags_global("nba", 7), PcrError);
}

TEST(PcrTags, ShiftPhaseProfileAndSiteTagsFollowLayoutAndJob) {
  PcrIO multi = pcr_test::read_fixture("multi_tof.pcr");
  EXPECT_EQ(multi.get_shifts_global("zero", 1), PcrValue(-0.045));
  EXPECT_EQ(multi.get_shifts_global("p0", 1), PcrValue(0));
  EXPECT_EQ(multi.get_shifts_global("ddt1", 2), PcrValue(6000.123));  // time-of-flight set
  // Pattern 2 uses the time-of-flight set of shifts, and a tag from the other set throws here. The
  // profile getter below answers a tag that does not apply with an empty value instead.
  EXPECT_THROW(multi.get_shifts_global("sycos", 2), PcrError);
  EXPECT_EQ(multi.get_flags_phase("Fe2O3", "phshift", 0), PcrValue(1));
  EXPECT_EQ(multi.get_flags_phase("Fe2O3", "jdi"), PcrValue(3));
  EXPECT_EQ(multi.get_flags_phase("Fe2O3", "str"), PcrValue(1));
  EXPECT_EQ(multi.get_profile_phase("Fe2O3", "sizetag", 1), PcrValue(18));
  EXPECT_TRUE(multi.get_profile_phase("Fe2O3", "sizetag", 2).empty());  // not a time-of-flight tag
  EXPECT_EQ(multi.get_profile_phase("Fe2O3", "gam1", 2), PcrValue(2.1));
  EXPECT_EQ(multi.get_profile_phase("Fe2O3", "beta0", 2), PcrValue(0.03));
  EXPECT_EQ(multi.get_profile_phase("Fe2O3", "c", 2), PcrValue(13.7489));
  EXPECT_TRUE(multi.get_profile_phase("Fe2O3", "zeroph", 1).empty());  // no shifts on pattern 1
  // Editing pattern 0 changes the value list of profile1patt0, using the same short number text as
  // the flags.
  multi.edit_profile_phase("Fe2O3", "scale", 0.00001, 0);
  EXPECT_EQ(multi.get_phase("Fe2O3").get<ParamsCode>("profile1patt0").params[0], "1e-05");
  multi.edit_profile_phase("Nope", "scale", 1.0, 0);  // profile editors change nothing on a miss

  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  EXPECT_EQ(pcr.get_profile_phase("Fe2O3", "straintag"), PcrValue(9));
  EXPECT_EQ(pcr.get_profile_phase("Fe2O3", "lorentzstr"), PcrValue(0));
  EXPECT_EQ(pcr.get_profile_phase("Fe2O3", "scale"), PcrValue(0.001234));
  // Anisotropy names: strain model 9 has s400 s004 s112; size model 16 puts y66+ on line 2.
  EXPECT_EQ(pcr.get_profile_phase("Fe2O3", "s112"), PcrValue(0.001));
  // The name is not among the coefficients of strain model 9, so the result is empty.
  EXPECT_TRUE(pcr.get_profile_phase("Fe2O3", "s040").empty());
  EXPECT_EQ(pcr.get_profile_phase("Fe2O3", "y00"), PcrValue(0.1));
  // The plus sign is part of the coefficient name and "code" is the suffix, so this sets the first
  // code on the second size line.
  pcr.edit_profile_phase("Fe2O3", "y66+code", 81.0);
  EXPECT_EQ(pcr.get_phase("Fe2O3").get<ParamsCode>("sizeharmonics1").code[0], "81.0");
  // Only the flag changes here, yet the strain coefficients can no longer be read by name.
  pcr.edit_flags_phase("Fe2O3", "str", 0);
  EXPECT_TRUE(pcr.get_profile_phase("Fe2O3", "s400").empty());  // strain lines ignored with Str 0

  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "Fe1", "type"), PcrValue("FE"));
  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "Fe1", "b12"), PcrValue(0.0015));
  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "O1", "spc"), PcrValue(2));
  // The value comes before the tag in this call, unlike in edit_profile_phase and
  // edit_flags_phase.
  pcr.edit_site_phase("Fe2O3", "O1", 0.75, "biso");
  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "O1", "biso"), PcrValue(0.75));
  EXPECT_THROW(pcr.get_site_phase("Fe2O3", "O1", "b11"), PcrError);  // isotropic site
  EXPECT_THROW(pcr.get_site_phase("Fe2O3", "Zn9", "x"), PcrError);
  // Flag and site lookups throw for an unknown phase or site, whereas the profile edit above
  // ignored one.
  EXPECT_THROW(pcr.get_flags_phase("Quartz", "nat"), PcrError);
  // Hexagonal cell volume is a * a * c * sqrt(3) / 2, here about 301.93.
  EXPECT_NEAR(pcr.get_phase_volume("Fe2O3"), 5.0356 * 5.0356 * 13.7489 * std::sqrt(3.0) / 2, 1e-6);
}

TEST(PcrEdits, CountersStayInStepAfterEveryAddAndRemove) {
  using Op = std::function<void(PcrIO&)>;
  // The order matters, since all operations run on one model and build on what earlier ones left.
  // Bond-valence lines are removed before they are added again, and Quartz must be added before
  // its sites can be removed.
  const std::pair<const char*, Op> ops[] = {
      {"add_limits", [](PcrIO& p) { p.add_limits(split_ws("41 0.1 0.9 0.1 0 Biso")); }},
      {"remove_limits_one", [](PcrIO& p) { p.remove_limits_one(); }},
      {"remove_limits", [](PcrIO& p) { p.remove_limits(); }},
      {"add_restraint",
       [](PcrIO& p) {
         p.add_restraint({split_ws("1.0 0.1"), split_ws("1.0 21")});
       }},
      {"remove_restraint_one", [](PcrIO& p) { p.remove_restraint_one(); }},
      {"remove_restraint", [](PcrIO& p) { p.remove_restraint(); }},
      {"replace_excluded",
       [](PcrIO& p) {
         p.replace_excluded(PcrTable::from_rows({{0, 5}, {70, 80}}));
       }},
      {"remove_excluded", [](PcrIO& p) { p.remove_excluded(); }},
      {"replace_zero_more", [](PcrIO& p) { p.replace_zero_more(); }},
      {"remove_zero_more", [](PcrIO& p) { p.remove_zero_more(); }},
      {"add_site_phase", [](PcrIO& p) { p.add_site_phase("Silicon", "Si2"); }},
      {"remove_site_phase",
       [](PcrIO& p) {
         // Removing a site leaves a gap in the atom keys, so they are renumbered before the model
         // is checked and written.
         p.remove_site_phase("Silicon", "Si");
         p.reformat_atom_keys("Silicon");
       }},
      {"remove_anisotropic_site", [](PcrIO& p) { p.remove_anisotropic_site("Fe2O3", "Fe1"); }},
      {"add_anisotropic_site", [](PcrIO& p) { p.add_anisotropic_site("Fe2O3", "O1"); }},
      {"remove_phshifts", [](PcrIO& p) { p.remove_phshifts("Fe2O3"); }},
      {"add_phshifts", [](PcrIO& p) { p.add_phshifts("Fe2O3"); }},
      {"remove_bvs_ions", [](PcrIO& p) { p.remove_bvs_ions("Fe2O3"); }},
      {"remove_bvs", [](PcrIO& p) { p.remove_bvs("Fe2O3"); }},
      {"add_bvs", [](PcrIO& p) { p.add_bvs("Fe2O3"); }},
      {"add_bvs_ions", [](PcrIO& p) { p.add_bvs_ions("Fe2O3"); }},
      {"remove_phase_more", [](PcrIO& p) { p.remove_phase_more("Fe2O3"); }},
      {"add_phase_more", [](PcrIO& p) { p.add_phase_more("Silicon"); }},
      {"add_phase",
       [](PcrIO& p) {
         // Takes a copy of the record, so renaming it leaves Silicon itself unchanged.
         PhaseRecord copy = p.get_phase("Silicon");
         copy.set("name", std::string("Quartz"));
         p.add_phase(copy);
       }},
      {"remove_phase", [](PcrIO& p) { p.remove_phase("Fe2O3"); }},
      {"remove_sites", [](PcrIO& p) { p.remove_sites("Quartz"); }},
      {"clear_fix_vary_commands", [](PcrIO& p) { p.clear_fix_vary_commands(); }},
  };
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  for (const auto& [name, op] : ops) {
    // Adds the operation's name to a failure inside the shared helper, which would otherwise not
    // tell which step broke the model.
    SCOPED_TRACE(name);
    op(pcr);
    expect_consistent(pcr);
  }
  // Fe2O3 was removed after Quartz was added, so the two remaining phases are renumbered to phase0
  // and phase1.
  EXPECT_EQ(pcr.read_ids(), (std::vector<std::string>{"Silicon", "Quartz"}));
  EXPECT_EQ(pcr.custom_pcr.keys().back(), "phase1");
  // Nothing is left to remove at this point, and the removers of a single entry report that by
  // throwing.
  EXPECT_THROW(pcr.remove_limits_one(), PcrError);
  EXPECT_THROW(pcr.remove_restraint_one(), PcrError);

  PcrIO multi = pcr_test::read_fixture("multi_tof.pcr");
  // Here the trailing index names the pattern to edit. Calls without one, such as
  // remove_phase_more, act on the phase as a whole.
  multi.add_phshifts("Silicon", 1);
  multi.remove_phshifts("Fe2O3", 0);
  multi.replace_zero_more(0);
  multi.remove_phase_more("Fe2O3");
  multi.replace_excluded(PcrTable::from_rows({{1, 2}}), 2);
  multi.add_site_phase("Silicon", "X1");
  multi.remove_phase("Fe2O3");
  expect_consistent(multi);
  EXPECT_EQ(multi.get_flags_global("nph"), PcrValue(1));
  // The replacement table had one row, so the excluded-region counter of pattern 2 alone becomes
  // 1.
  EXPECT_EQ(multi.get_flags_global("nex", 2), PcrValue(1));
}

TEST(PcrEdits, ListsSitesAndPhasesFollowTheirCounters) {
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  // The fixture already holds two limits, so this one gets the key limits2 and is the one that
  // remove_limits_one drops.
  pcr.add_limits(split_ws("1 0 1 0.1 0 X"));
  ASSERT_EQ(pcr.count_limits(), 3);
  pcr.remove_limits_one();
  EXPECT_TRUE(pcr.custom_pcr.contains("limits0"));
  EXPECT_TRUE(pcr.custom_pcr.contains("limits1"));
  EXPECT_FALSE(pcr.custom_pcr.contains("limits2"));
  EXPECT_EQ(pcr.get_flags_global("nre"), PcrValue(2));
  // The text is split at blanks and replaces the whole line; three tokens stay three, without
  // padding.
  pcr.replace_limits(0, "  2  0.0  1.0 ");
  EXPECT_EQ(pcr.get_limits(0), (TokenList{"2", "0.0", "1.0"}));

  pcr.add_site_phase("Fe2O3", "Fe2");
  pcr.add_site_phase("Fe2O3", "Fe3");
  ASSERT_EQ(pcr.count_site_phase("Fe2O3"), 4);
  const SiteRecord& s = pcr.get_phase("Fe2O3").get<SiteRecord>("atom3");
  // A site added by label alone has the placeholder element X until its type is edited.
  EXPECT_EQ(s.params[1], "X");
  EXPECT_EQ(s.params[9], "2");
  EXPECT_EQ(pcr.get_flags_phase("Fe2O3", "nat"), PcrValue(4));
  pcr.remove_site_phase("Fe2O3", "O1");
  EXPECT_FALSE(pcr.get_phase("Fe2O3").contains("atom1"));  // no renumbering yet
  EXPECT_TRUE(pcr.get_phase("Fe2O3").contains("atom3"));
  pcr.reformat_atom_keys("Fe2O3");
  // After renumbering, the labels keep their order. Fe2 and Fe3 both still have type X, so the
  // element list names X once.
  EXPECT_EQ(pcr.read_site_labels("Fe2O3"), (std::vector<std::string>{"Fe1", "Fe2", "Fe3"}));
  EXPECT_EQ(pcr.read_site_elements("Fe2O3"), (std::vector<std::string>{"FE", "X"}));

  PhaseRecord third = pcr.get_phase("Silicon");
  // The ".cif" ending is not part of the id: the phase is found as Corundum.
  third.set("name", std::string("Corundum.cif"));
  pcr.add_phase(third);
  EXPECT_TRUE(pcr.check_phase_exists("Corundum"));
  // Removing a phase from the middle closes the gap, so Corundum moves from phase2 to phase1.
  pcr.remove_phase("Silicon");
  EXPECT_EQ(pcr.read_ids(), (std::vector<std::string>{"Fe2O3", "Corundum"}));
  EXPECT_TRUE(pcr.custom_pcr.contains("phase1"));
  EXPECT_FALSE(pcr.custom_pcr.contains("phase2"));
  EXPECT_EQ(pcr.read_hm_symbol("Corundum"), "F d -3 m");
}

TEST(PcrEdits, CommandsVaryFixIrfAndNames) {
  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  // New commands go on a line of their own after the existing ones, and line breaks at either end
  // of the added text are dropped.
  pcr.add_phase_commands("Fe2O3", "FIX biso\n");
  EXPECT_EQ(pcr.get_phase("Fe2O3").get<std::string>("commands"), "VARY x y z\nFIX biso");
  pcr.add_phase_commands("Silicon", "\nVARY occ\n");
  EXPECT_EQ(pcr.get_phase("Silicon").get<std::string>("commands"), "VARY occ");
  // A list of names is joined behind the keyword VARY, while a plain string, as in the FIX call
  // below, already carries its keyword.
  pcr.replace_global_vary(std::vector<std::string>{"Zero", "Scale"});
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("varyglobal"), "VARY Zero Scale");
  pcr.replace_global_fix(std::string("FIX all"));
  EXPECT_EQ(pcr.custom_pcr.get<std::string>("fixglobal"), "FIX all");
  EXPECT_EQ(pcr.get_irf(), "instrument.irf");
  EXPECT_EQ(pcr.get_names(0), "");  // single layout has no pattern names
  expect_consistent(pcr);
  pcr.clear_fix_vary_commands();
  EXPECT_FALSE(pcr.custom_pcr.contains("varyglobal"));
  EXPECT_FALSE(pcr.get_phase("Fe2O3").contains("commands"));

  PcrIO multi = pcr_test::read_fixture("multi_tof.pcr");
  EXPECT_EQ(multi.get_names(1), "neutron_d2b.dat");
  multi.replace_names("other.dat", 1);
  multi.replace_irf("new.irf", 2);
  EXPECT_EQ(multi.get_irf(2), "new.irf");
  multi.replace_global_fix(std::vector<std::string>{"Zero"}, 2);
  multi.exclude_patterns({1, 0, 1});
  // One entry per pattern is required, so two entries for three patterns throw. The next check
  // shows that the failed call left npatt as it was.
  EXPECT_THROW(multi.exclude_patterns({1, 0}), PcrError);
  // The first token is the number of patterns, followed by the entry for each one.
  EXPECT_EQ(multi.custom_pcr.get<TokenList>("npatt"), (TokenList{"3", "1", "0", "1"}));
  expect_consistent(multi);
  multi.clear_fix_vary_commands();
  EXPECT_FALSE(multi.custom_pcr.contains("varyglobalpatt0"));
  EXPECT_FALSE(multi.custom_pcr.contains("fixglobalpatt2"));
}

TEST(PcrBvs, IonsFromOxidationStatesAndSiteNumbers) {
  ASSERT_FALSE(PcrIO::atom_info().empty());
  // The first oxidation state listed is the one add_bvs_ions uses below, giving FE+3 and O-2.
  EXPECT_EQ(PcrIO::atom_info().at("Fe").front(), 3);
  EXPECT_EQ(PcrIO::atom_info().at("O").front(), -2);
  EXPECT_TRUE(PcrIO::atom_info().count("Pu"));
  // Sites may spell the element FE while the table has Fe, so the case has to be normalised for a
  // lookup.
  EXPECT_EQ(PcrIO::format_element_strings("fE"), "Fe");

  PcrIO pcr = pcr_test::read_fixture("single_points.pcr");
  pcr.remove_bvs_ions("Fe2O3");
  // Dropping the ions also resets the species number of the sites and blanks the last token of the
  // bvs line.
  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "O1", "spc"), PcrValue(0));
  EXPECT_EQ(pcr.get_phase("Fe2O3").get<TokenList>("bvs").back(), "");
  pcr.add_bvs_ions("Fe2O3");
  const BvsIons& b = pcr.get_phase("Fe2O3").get<BvsIons>("bvs_ions");
  EXPECT_EQ(b.cations, "FE+3");  // element text as written on the site line
  EXPECT_EQ(b.anions, "O-2");
  // One cation and one anion. Species numbers count cations first, so iron gets 1 and oxygen 2.
  EXPECT_EQ(b.nions, (TokenList{"1", "1"}));
  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "Fe1", "spc"), PcrValue(1));
  EXPECT_EQ(pcr.get_site_phase("Fe2O3", "O1", "spc"), PcrValue(2));

  for (const char* label : {"Fe2", "Fe3", "Fe4"}) {
    pcr.add_site_phase("Fe2O3", label);
    // New sites start with type X, which would not match any iron ion.
    pcr.edit_site_phase("Fe2O3", label, "Fe", "type");
  }
  pcr.replace_bvs_cations("Fe2O3", "Fe+2 Fe+3");
  EXPECT_EQ(pcr.get_phase("Fe2O3").get<BvsIons>("bvs_ions").nions[0], "2");
  // Two ions now share the element Fe, so the iron sites take them in turn: Fe1 gets 1, Fe2 gets
  // 2, Fe3 gets 1, Fe4 gets 2. Oxygen follows both cations and moves from 2 to 3.
  pcr.set_correct_spc("Fe2O3");
  std::vector<PcrValue> spc;
  for (const char* label : {"Fe1", "Fe2", "Fe3", "Fe4", "O1"})
    spc.push_back(pcr.get_site_phase("Fe2O3", label, "spc"));
  EXPECT_EQ(spc, (std::vector<PcrValue>{1, 2, 1, 2, 3}));

  pcr.edit_site_phase("Fe2O3", "Fe4", "Qq", "type");
  EXPECT_THROW(pcr.add_bvs_ions("Fe2O3"), PcrError);  // element missing from the table
}
