// Background points from the pattern workspace into the automatic editor's control files: the
// visibility rules of the pattern tree's background menu and its two load actions.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "qxfunctions/controlfile/pcr_sections.h"
#include "qxfunctions/signals/diffraction_signal.h"

namespace qxgui {

class AutoRietveld;
struct WindowState;
class PatternWorkspace;

using PatternEntry = std::vector<qx::DiffractionSignal>;

/// Entries `first` to `last`, inclusive; empty when last < first.
struct EntryRange {
  int first = 0;
  int last = -1;
  bool empty() const { return last < first; }
};

/// Entries a sequential run goes through: from the first to the last checked entry when several are
/// checked, from the single checked entry to the end of the list when one is, none when none is.
EntryRange sequential_range(const QList<int>& checked, int entry_count);

/// What the background menu offers.
struct BackgroundMenuState {
  bool any_selected = false;   ///< some job selected: "Background Options", "Load on Selection"
  bool from_patterns = false;  ///< "From Patterns Window"
  bool sequential = false;     ///< "Load on Sequential" and "Pattern Window"
  bool operator==(const BackgroundMenuState&) const = default;
};

/// The menu's state for the jobs selected in the pattern tree, the checked entries and the
/// "Sequential Mode" box. Anchor-based items need, on every pattern involved, enough anchors besides
/// the first and the last to make a points background (three).
BackgroundMenuState background_menu_state(const std::vector<PatternEntry>& entries,
                                          const QStringList& selected_jobs, const QList<int>& checked,
                                          bool sequential_mode);

/// Index of the entry whose job identifier is `job`, or none.
std::optional<std::size_t> entry_of_job(const std::vector<PatternEntry>& entries, const QString& job);

/// The points background of a pattern's anchors: every anchor but the first and the last, as
/// rows (x, y, 0.0).
qx::PcrTable anchor_background_table(const qx::PointTable& anchors);

/// Reads a background-point file as a table of numbers (blank lines and lines starting with
/// "#", "!", "/", "@" or "$" skipped) and shapes it into rows (x, y, 0.0): two columns get a third of
/// zeros, a third column is zeroed, columns past the third are dropped. None when the file holds no
/// numeric table of at least two columns. Throws std::runtime_error when the file cannot be opened.
std::optional<qx::PcrTable> read_bgr_table(const QString& path);

/// Handles the background menu of the automatic editor's pattern tree.
class EditorBackgrounds : public QObject {
  Q_OBJECT

 public:
  EditorBackgrounds(PatternWorkspace& workspace, AutoRietveld& editor, WindowState& state);

  /// Applies the visibility rules to the menu; false when nothing is left to show.
  bool prepare_menu();

 public slots:
  void show_menu(QPoint global);
  /// Every selected job gets the anchor points of its patterns as their backgrounds.
  void load_from_patterns();
  /// Every selected job gets, pattern by pattern, the background of a file the user picks.
  void load_from_bgr();

 private:
  PatternWorkspace& workspace_;
  AutoRietveld& editor_;
  WindowState& state_;
};

}  // namespace qxgui
