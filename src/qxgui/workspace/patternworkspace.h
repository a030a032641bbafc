// The pattern workspace of the main window: imported entries, their display on the raw-data graph,
// mouse editing of anchors and peaks, the automatic background and peak tools, exports and the contour view.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/app/enabling.h"
#include "qxgui/workspace/diffparamdialog_group.h"

class QCPGraph;
class QLabel;

namespace qxgui {

class BckgrParam;
class ContourGraph;
class DiffGraph;
class DiffParamDialog;
class EditorBackgrounds;
struct WindowState;
class PeaksParam;
class Toolbar;

/// Entries from group records: entry k holds file k of every group; the smallest group sets the count.
/// Reader errors pass through.
std::vector<std::vector<qx::DiffractionSignal>> read_entries(const QList<PatternGroup>& groups);

/// Job identifier of an entry: its patterns' base names joined by "_and_".
QString job_identifier(const std::vector<qx::DiffractionSignal>& entry);

/// Text of a ".bgr" file: anchors without the first and last, "%.18e %.18e" per line.
QString bgr_text(const qx::PointTable& anchors);
/// Text of an ".aps" file for a pattern with peaks and a background.
QString aps_text(qx::DiffractionSignal& pattern);

/// Which mouse editing mode is on.
enum class EditMode { None, Background, Peaks };

/// The mouse gestures of the raw-data graph in an editing mode: one line per gesture for a tool tip
/// (`compact` false) or a single line for the status bar.
QString gesture_map(EditMode mode, bool compact);

class PatternWorkspace : public QObject {
  Q_OBJECT

 public:
  PatternWorkspace(WindowState& state, Toolbar* toolbar, DiffGraph* graph);
  ~PatternWorkspace() override;

  using Entry = std::vector<qx::DiffractionSignal>;
  std::vector<Entry>& entries() { return entries_; }
  /// The shown pattern, or null before any import.
  qx::DiffractionSignal* current_pattern();
  const qx::PointTable& selection() const { return selection_; }
  /// Whether a selected point lies within a few pixels of `pixel` (a drag there moves the selection).
  bool selection_near(const QPoint& pixel) const;

  DiffParamDialog* import_dialog() const { return dialog_; }
  BckgrParam* background_tool() const;
  PeaksParam* peaks_tool() const;
  ContourGraph* contour() const;
  /// The automatic editor's background menu handler (null without that editor).
  EditorBackgrounds* editor_backgrounds() const { return backgrounds_; }
  Toolbar* toolbar() const { return toolbar_; }
  DiffGraph* graph() const { return graph_; }

  /// Plot items of the raw-data graph (null until the first display).
  QCPGraph* observed_curve() const { return obs_; }
  QCPGraph* background_curve() const { return bkg_; }
  QCPGraph* anchor_symbols() const { return anchors_; }
  QCPGraph* selection_symbols() const { return selected_; }
  QCPGraph* peak_symbols() const { return peaks_; }
  QCPGraph* peak_ticks() const { return ticks_; }

  QStringList loaded_pattern_files() const;
  QStringList loaded_irf_files() const;

 public slots:
  /// Builds the entries from the import dialog's records; a reader error shows its message and keeps none.
  bool set_patterns(const QList<PatternGroup>& groups);
  /// Takes entries built elsewhere (project load, benchmarks).
  void set_entries(std::vector<Entry> entries);
  void update_patterns_display();
  void open_background_tool();
  void open_peaks_tool();
  /// Recomputes background and anchors of every checked entry and redraws the shown pattern.
  void background_values(double log_p, double log_lambda);
  void peak_values(double alpha, double width);
  void export_background();
  void export_peaks();
  void open_contour();
  void contour_accepted();
  void contour_rejected();
  void checks_changed(const QList<int>& checked);

  // mouse editing
  void on_select_add(QPointF point);
  void on_add_point(QPointF point);
  void on_select_drag(double x_release, double x_press, double y_release, double y_press);
  void on_reset_selection();
  void on_delete();
  void on_point_pos(std::optional<QPointF> point);
  /// Moves the selected anchor points or peaks with a drag that started on one of them.
  void on_drag_selected(QPointF from, QPointF to);

 private:
  bool background_mode() const;
  bool peak_mode() const;
  EditMode edit_mode() const;
  void setup_edit_hints();
  void edit_mode_changed();
  /// Plain drags zoom unless points are selected in an editing mode.
  void update_drag_zoom();
  /// Puts a new tool window beside the graph, below the other tool window if that one is open.
  void place_tool_window(QWidget* tool, QWidget* other);
  /// Draws the tool's result for the shown pattern; says so when the shown entry is not checked.
  void show_tool_result(bool peaks);
  /// Shows the absolute path of a written file in the status bar and the terminal.
  void tell_written(const QString& what, const QString& path);
  void add_to_selection(const qx::PointTable& rows);

  void redraw_after_edit();
  void draw_background_of(const qx::DiffractionSignal& pattern);
  void draw_peaks_of(const qx::DiffractionSignal& pattern);
  void hide_selection();
  void fill_facts(EnablingFacts& facts) const;
  void reset_editors();
  qx::DiffractionSignal* pattern_at(int entry, int index);

  WindowState& state_;
  Toolbar* toolbar_;
  DiffGraph* graph_;
  DiffParamDialog* dialog_;
  std::vector<Entry> entries_;
  qx::PointTable selection_;
  QPointer<BckgrParam> bckgr_tool_;
  QPointer<PeaksParam> peaks_tool_;
  QPointer<ContourGraph> contour_;
  EditorBackgrounds* backgrounds_ = nullptr;
  QLabel* edit_hint_ = nullptr;
  QCPGraph* obs_ = nullptr;
  QCPGraph* bkg_ = nullptr;
  QCPGraph* anchors_ = nullptr;
  QCPGraph* selected_ = nullptr;
  QCPGraph* peaks_ = nullptr;
  QCPGraph* ticks_ = nullptr;
};

}  // namespace qxgui
