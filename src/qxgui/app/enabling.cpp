/*
 * Turns a snapshot of facts into a map of controls to switch on or off. The numbered steps write
 * to the same map in order, so a later step replaces what an earlier one chose for the same
 * control, and reordering them can change the result. With no pattern loaded nothing is written;
 * otherwise the path status text is filled in as well.
 */
#include "qxgui/app/enabling.h"

#include <QFileInfo>

namespace qxgui {
namespace {

void set(EnablingDecision& d, std::initializer_list<Control> controls, bool on) {
  for (Control c : controls) d.enabled[c] = on;
}

// Each minus pair follows only what its own editor holds, whatever the selection table contains.
void set_minus_buttons(EnablingDecision& d, const EnablingFacts& f) {
  set(d, {Control::AutoMinus, Control::AutoMinusMinus}, f.auto_holds_phases);
  set(d, {Control::ManualMinus, Control::ManualMinusMinus}, f.manual_holds_pcr);
}

constexpr std::initializer_list<Control> kPlusButtons = {Control::ManualPlus, Control::ManualPlusPlus,
                                                         Control::AutoPlus, Control::AutoPlusPlus};
constexpr std::initializer_list<Control> kMinusButtons = {Control::ManualMinus, Control::ManualMinusMinus,
                                                          Control::AutoMinus, Control::AutoMinusMinus};

}  // namespace

QString path_status_text(const QString& work_directory, const QString& results_path) {
  // A bar only between the two parts: the status bar draws its own edges.
  QString text = "Current Workdir: " + work_directory;
  if (!results_path.isEmpty()) {
    QString last = QFileInfo(results_path).fileName();
    // For "/w/run/" fileName() is empty, so one character is cut off and "/w/run" yields "run".
    if (last.isEmpty()) last = QFileInfo(results_path.chopped(1)).fileName();  // trailing slash
    text += " | Current Results Path: " + last;
  }
  return text;
}

EnablingDecision decide_enabling(const EnablingFacts& f) {
  EnablingDecision d;
  // The empty map and unset path_status make changes_nothing() true, so the controls keep their
  // state.
  if (!f.patterns_loaded) return d;

  // 1. checked patterns
  set(d, {Control::AutomaticBackground, Control::PeakDetection, Control::SubmitSelection},
      f.any_pattern_checked);
  // 2. anchors of the shown pattern
  set(d, {Control::EditBackground, Control::ExportBackground}, f.shown_anchor_count > kMinAnchorPoints);
  // 3. peaks of the shown pattern
  set(d, {Control::EditPeaks, Control::ExportPeaks}, f.shown_has_peaks);

  // 4. materials
  if (f.has_cif_folder && f.has_materials_table) {
    d.enabled[Control::QueriedMaterialsTab] = true;
    if (f.materials_empty) {
      set(d, {Control::SimulateSelection, Control::SubmitSelection}, false);
    } else if (!f.shown_has_background) {
      // Without a background for the shown pattern simulating is off, but submitting stays
      // possible.
      d.enabled[Control::SimulateSelection] = false;
      d.enabled[Control::SubmitSelection] = true;
    } else {
      set(d, {Control::SimulateSelection, Control::SubmitSelection}, true);
    }
  } else {
    set(d, {Control::QueriedMaterialsTab, Control::SimulateSelection, Control::SubmitSelection}, false);
  }

  // 5. selection
  if (f.has_selection_table) {
    d.enabled[Control::SelectedMaterialsTab] = true;
    if (f.selection_empty) {
      d.enabled[Control::SearchRun] = false;
      set(d, kPlusButtons, false);
      set_minus_buttons(d, f);
    } else if (!f.any_pattern_checked) {
      // With a filled selection but no checked pattern the minus buttons go off even if the
      // editors hold something; in the empty-selection case above they follow the editors.
      d.enabled[Control::SearchRun] = false;
      set(d, kPlusButtons, false);
      set(d, kMinusButtons, false);
    } else {
      set(d, kPlusButtons, true);
      set_minus_buttons(d, f);
      // The search and the plus buttons end up under the same condition, so they switch together
      // here.
      d.enabled[Control::SearchRun] = f.checked_have_anchors;
      set(d, kPlusButtons, f.checked_have_anchors);
    }
  } else {
    d.enabled[Control::SelectedMaterialsTab] = false;
    d.enabled[Control::SearchRun] = false;
    set(d, kPlusButtons, false);
    set_minus_buttons(d, f);
  }

  // 6. results
  const bool results = !f.results_path.isEmpty();
  set(d, {Control::CurrentResults, Control::CurrentSketra, Control::CurrentPrf}, results);
  d.path_status = path_status_text(f.work_directory, f.results_path);
  return d;
}

}  // namespace qxgui
