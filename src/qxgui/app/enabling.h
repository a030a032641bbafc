// The rule that enables and disables the main window's actions, buttons and materials tabs.
//
// `decide_enabling` is pure: it takes the facts of the moment and returns what to change, so the
// whole rule can be checked case by case without a window. MainWindow gathers the facts and applies
// the decision (MainWindow::enable_actions_buttons).
#pragma once

#include <QString>
#include <map>
#include <optional>

namespace qxgui {

/// Every control the rule may touch.
enum class Control {
  AutomaticBackground,   // "Automatic Background"
  PeakDetection,         // "Peak Detection"
  EditBackground,        // "Edit Background"
  ExportBackground,      // "Export Background"
  EditPeaks,             // "Edit Peaks"
  ExportPeaks,           // submenu "Export Peaks"
  SubmitSelection,       // "Submit Selection" button
  SimulateSelection,     // "Simulate Selection" button
  QueriedMaterialsTab,   // tab shown and enabled together
  SelectedMaterialsTab,  // tab shown and enabled together
  SearchRun,             // phase-search "Run: QX Search"
  ManualPlus,
  ManualPlusPlus,
  ManualMinus,
  ManualMinusMinus,
  AutoPlus,
  AutoPlusPlus,
  AutoMinus,
  AutoMinusMinus,
  CurrentResults,  // "Current Results (.sum/.mic)"
  CurrentSketra,   // "Current (Sketra)"
  CurrentPrf,      // "Current (.prf)"
};

/// The facts the rule reads. "Shown pattern" is pattern p ("PATT: " field) of the toolbar's entry.
struct EnablingFacts {
  bool patterns_loaded = false;       ///< the "PATT: " field is not empty
  bool any_pattern_checked = false;   ///< some entry has at least one checked pattern
  int shown_anchor_count = 0;         ///< anchor points of the shown pattern
  bool shown_has_peaks = false;       ///< the shown pattern has a peak list
  bool shown_has_background = false;  ///< the shown pattern has a background
  bool checked_have_anchors = false;  ///< every pattern of every checked entry has > 2 anchors
  bool has_cif_folder = false;
  bool has_materials_table = false;
  bool materials_empty = true;
  bool has_selection_table = false;
  bool selection_empty = true;
  bool auto_holds_phases = false;  ///< automatic editor holds phases for some entry
  bool manual_holds_pcr = false;   ///< manual editor holds a control file for some entry
  QString work_directory;
  QString results_path;  ///< empty when there is no current results path
};

/// What to change; controls not listed keep their state.
struct EnablingDecision {
  std::map<Control, bool> enabled;
  std::optional<QString> path_status;
  bool changes_nothing() const { return enabled.empty() && !path_status; }
};

/// Anchor points needed (strictly more than this) for background editing and searching.
inline constexpr int kMinAnchorPoints = 2;

EnablingDecision decide_enabling(const EnablingFacts& facts);

/// The path status text: "Current Workdir: W", with " | Current Results Path: <last part>" when there are
/// results.
QString path_status_text(const QString& work_directory, const QString& results_path);

}  // namespace qxgui
