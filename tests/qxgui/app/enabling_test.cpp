/*
 * Checks the rule that turns a snapshot of the application's state into on/off decisions for
 * controls and a status text. A fully ready state is the starting point; each table case changes a
 * fresh copy of it and lists the controls it cares about. One loop passes the changed facts to
 * decide_enabling and compares the listed controls with the decision. Two further tests cover what
 * the table does not: that nothing changes without loaded patterns, and how the paths are worded.
 */
#include "qxgui/app/enabling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qxgui::Control;
using qxgui::EnablingFacts;

// A ready state: patterns loaded and checked, shown pattern with 3 anchors, peaks and background,
// materials and a non-empty selection; every switch on. Cases turn single facts off.
EnablingFacts ready() {
  EnablingFacts f;
  f.patterns_loaded = true;
  f.any_pattern_checked = true;
  // One more than the two anchors that a case below shows to be too few for editing the
  // background.
  f.shown_anchor_count = 3;
  f.shown_has_peaks = true;
  f.shown_has_background = true;
  f.checked_have_anchors = true;
  f.has_cif_folder = true;
  f.has_materials_table = true;
  f.materials_empty = false;
  f.has_selection_table = true;
  f.selection_empty = false;
  f.auto_holds_phases = true;
  f.manual_holds_pcr = true;
  f.work_directory = "/data/project";
  f.results_path = "/data/project/QXAUTO_3";
  return f;
}

// The expected list is partial: a control that is not named in it is not checked for that case.
struct Case {
  std::string name;
  EnablingFacts facts;
  std::vector<std::pair<Control, bool>> expected;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  // Starts from ready() every time, so changes do not add up from case to case. The change
  // parameter is auto because every lambda has its own type.
  auto add = [&](std::string name, auto change, std::vector<std::pair<Control, bool>> expected) {
    EnablingFacts f = ready();
    change(f);
    out.push_back({std::move(name), f, std::move(expected)});
  };
  using C = Control;
  // AutoMinus and ManualMinusMinus are not listed here; the two selection cases below check them.
  add("everything ready", [](EnablingFacts&) {},
      {{C::AutomaticBackground, true},  {C::PeakDetection, true},     {C::EditBackground, true},
       {C::ExportBackground, true},     {C::EditPeaks, true},         {C::ExportPeaks, true},
       {C::SubmitSelection, true},      {C::SimulateSelection, true}, {C::QueriedMaterialsTab, true},
       {C::SelectedMaterialsTab, true}, {C::SearchRun, true},         {C::ManualPlus, true},
       {C::ManualPlusPlus, true},       {C::AutoPlus, true},          {C::AutoPlusPlus, true},
       {C::ManualMinus, true},          {C::AutoMinusMinus, true},    {C::CurrentResults, true},
       {C::CurrentSketra, true},        {C::CurrentPrf, true}});
  // The count belongs to the shown pattern and the flag to the checked ones, and both change here.
  // ManualMinus stays on, so taking away does not depend on anchors.
  add("exactly two anchors: no background editing, no search",
      [](EnablingFacts& f) {
        f.shown_anchor_count = 2;
        f.checked_have_anchors = false;
      },
      {{C::EditBackground, false},
       {C::ExportBackground, false},
       {C::SearchRun, false},
       {C::ManualPlus, false},
       {C::AutoPlusPlus, false},
       {C::ManualMinus, true}});
  // Peaks and background are judged apart: losing the peaks leaves background editing on.
  add("no peaks", [](EnablingFacts& f) { f.shown_has_peaks = false; },
      {{C::EditPeaks, false}, {C::ExportPeaks, false}, {C::EditBackground, true}});
  add("nothing checked", [](EnablingFacts& f) { f.any_pattern_checked = false; },
      {{C::AutomaticBackground, false},
       {C::PeakDetection, false},
       {C::SearchRun, false},
       {C::ManualPlus, false},
       {C::ManualMinus, false},
       {C::AutoMinusMinus, false},
       // the materials rule decides the submit button after the checks rule
       {C::SubmitSelection, true}});
  // Without the folder even the tab goes off. An empty table, in the next case, keeps the tab and
  // turns off just the two buttons.
  add("no CIF folder", [](EnablingFacts& f) { f.has_cif_folder = false; },
      {{C::QueriedMaterialsTab, false}, {C::SubmitSelection, false}, {C::SimulateSelection, false}});
  add("empty materials table", [](EnablingFacts& f) { f.materials_empty = true; },
      {{C::QueriedMaterialsTab, true}, {C::SubmitSelection, false}, {C::SimulateSelection, false}});
  // Simulating needs a background on the shown pattern, submitting does not.
  add("shown pattern without background", [](EnablingFacts& f) { f.shown_has_background = false; },
      {{C::SubmitSelection, true}, {C::SimulateSelection, false}});
  add("empty selection keeps the tab but stops generation and search",
      [](EnablingFacts& f) {
        f.selection_empty = true;
        // With no phases held, both automatic minus controls go off. The manual ones stay on
        // because manual_holds_pcr is still true.
        f.auto_holds_phases = false;
      },
      {{C::SelectedMaterialsTab, true},
       {C::SearchRun, false},
       {C::ManualPlus, false},
       {C::ManualPlusPlus, false},
       {C::AutoPlus, false},
       {C::AutoPlusPlus, false},
       {C::AutoMinus, false},
       {C::AutoMinusMinus, false},
       {C::ManualMinus, true},
       {C::ManualMinusMinus, true}});
  add("no selection table",
      [](EnablingFacts& f) {
        f.has_selection_table = false;
        // The reverse of the case before: the manual minus controls go off, while AutoMinus stays
        // on because auto_holds_phases is still true.
        f.manual_holds_pcr = false;
      },
      {{C::SelectedMaterialsTab, false},
       {C::SearchRun, false},
       {C::AutoPlus, false},
       {C::ManualMinus, false},
       {C::ManualMinusMinus, false},
       {C::AutoMinus, true}});
  add("no results path", [](EnablingFacts& f) { f.results_path.clear(); },
      {{C::CurrentResults, false}, {C::CurrentSketra, false}, {C::CurrentPrf, false}});
  return out;
}

TEST(EnablingRule, DecidesEveryControlByItsConditions) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto decision = qxgui::decide_enabling(c.facts);
    for (const auto& [control, on] : c.expected) {
      // A control may be absent from the map, and at() would throw for it. The assert names it
      // first, as a number since the enum is cast for printing, and ends the test there.
      ASSERT_TRUE(decision.enabled.count(control)) << static_cast<int>(control);
      EXPECT_EQ(decision.enabled.at(control), on) << static_cast<int>(control);
    }
  }
}

TEST(EnablingRule, WithoutPatternsChangesNothingEvenWithMaterials) {
  // All other facts stay ready, so the result hangs on patterns_loaded alone.
  EnablingFacts f = ready();
  f.patterns_loaded = false;
  EXPECT_TRUE(qxgui::decide_enabling(f).changes_nothing());
}

TEST(EnablingRule, PathStatusNamesTheWorkDirectoryAndTheLastPartOfTheResultsPath) {
  EnablingFacts f = ready();
  EXPECT_EQ(qxgui::decide_enabling(f).path_status.value(),
            "Current Workdir: /data/project | Current Results Path: QXAUTO_3");
  // A trailing slash must not give an empty last part: the name shown is still MANUAL_1.
  f.results_path = "/data/project/MANUAL_1/";
  EXPECT_EQ(qxgui::decide_enabling(f).path_status.value(),
            "Current Workdir: /data/project | Current Results Path: MANUAL_1");
  // With no results path the separator and the second label are dropped too.
  f.results_path.clear();
  EXPECT_EQ(qxgui::decide_enabling(f).path_status.value(), "Current Workdir: /data/project");
}

}  // namespace
