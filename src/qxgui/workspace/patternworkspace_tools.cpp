// The pattern workspace's tool windows (automatic background and peaks) and the hints of its mouse
// editing modes.
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <cmath>

#include "qxgui/state/window_state.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/peaksparam.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

namespace {

constexpr int kToolGap = 8;          // pixels between a tool window and what it sits beside
constexpr int kTitleAllowance = 32;  // room for the window manager's title bar

}  // namespace

QString gesture_map(EditMode mode, bool compact) {
  // The empty text clears the tool tips when edit_mode_changed passes it on.
  if (mode == EditMode::None) return {};
  const bool background = mode == EditMode::Background;
  const QString one = background ? "anchor point" : "peak";
  const QString a_one = background ? "an anchor point" : "a peak";
  const QString many = background ? "anchor points" : "peaks";
  // The compact form is a single line for the status bar label; the full form below has one
  // gesture per line for tool tips.
  if (compact) {
    // Short enough to leave the status bar room for the cursor position and the path status.
    const QString item = background ? "anchor" : "peak";
    return QStringList{"Shift+click: add " + item,
                       "Ctrl+click/drag: select",
                       "drag selected: move",
                       "Delete: remove",
                       "wheel: zoom",
                       "right click: menu"}
        .join(QStringLiteral(" \u00b7 "));
  }
  return QStringList{"Shift + click: add " + a_one,
                     "Ctrl + click: select the nearest " + one,
                     "Ctrl + drag: select the " + many + " in a rectangle",
                     "Drag a selected " + one + ": move the selected " + many,
                     "Delete: remove the selected " + many,
                     "Click: clear the selection",
                     "Drag: zoom to a rectangle (not while " + many + " are selected)",
                     "Wheel: zoom about the cursor (Shift: 2θ only, Ctrl: intensity only)",
                     "Middle drag or Space + drag: pan",
                     "Right click: menu (Show All, Zoom Back/Forward, Export Image...)",
                     "Backspace / Shift + Backspace: zoom back / forward",
                     "Arrow keys: pan a little"}
      .join('\n');
}

// Tells whether the pixel lies within the grab radius of a selected point. The selection is stored
// in data coordinates and converted to pixels here, so the radius stays the same on screen at
// every zoom. A point drawn at (100, 50) is near (104, 53), 5 pixels away, but not (106, 56),
// about 8.5 away.
bool PatternWorkspace::selection_near(const QPoint& pixel) const {
  if (edit_mode() == EditMode::None) return false;
  constexpr double kGrabPixels = 7.0;
  const QCustomPlot* plot = graph_->plot();
  for (Eigen::Index i = 0; i < selection_.rows(); ++i) {
    const double px = plot->xAxis->coordToPixel(selection_(i, 0));
    const double py = plot->yAxis->coordToPixel(selection_(i, 1));
    if (std::hypot(px - pixel.x(), py - pixel.y()) <= kGrabPixels) return true;
  }
  return false;
}

// Background editing takes precedence if both modes report being on.
EditMode PatternWorkspace::edit_mode() const {
  if (background_mode()) return EditMode::Background;
  if (peak_mode()) return EditMode::Peaks;
  return EditMode::None;
}

void PatternWorkspace::setup_edit_hints() {
  edit_hint_ = new QLabel(state_.parts.window);
  edit_hint_->setObjectName("editHint");
  edit_hint_->hide();
  // Index 0 puts the label before the other permanent widgets of the status bar.
  state_.parts.window->statusBar()->insertPermanentWidget(0, edit_hint_);
  const std::pair<const char*, EditMode> modes[] = {{"actionEdit_Background", EditMode::Background},
                                                    {"actionEdit_Peaks", EditMode::Peaks}};
  for (const auto& [name, mode] : modes) {
    QAction* action = state_.parts.action(name);
    // The actions are looked up by name, and one the window lacks is passed over.
    if (!action) continue;
    action->setToolTip(gesture_map(mode, false));
    // The signal comes both on switching on and on switching off; the slot ignores its argument
    // and asks edit_mode() instead.
    connect(action, &QAction::toggled, this, &PatternWorkspace::edit_mode_changed);
  }
  // QMenu does not show the tool tips of its actions unless this is turned on.
  if (auto* menu = state_.parts.window->menuBar()->findChild<QMenu*>("menuPattern"))
    menu->setToolTipsVisible(true);
}

// Derives everything from the current mode rather than from the action that was toggled, so the
// last call after a change from one mode to the other leaves the right hints. Without a mode the
// texts are empty and the label is hidden.
void PatternWorkspace::edit_mode_changed() {
  const EditMode mode = edit_mode();
  const bool on = mode != EditMode::None;
  edit_hint_->setText(gesture_map(mode, true));
  edit_hint_->setToolTip(gesture_map(mode, false));
  edit_hint_->setVisible(on);
  graph_->plot()->setToolTip(gesture_map(mode, false));
  update_drag_zoom();
}

// Dragging zooms except when an editing mode has points selected, because the drag then moves
// those points. The result is handed to the graph and not looked up again, so this has to run
// after each change of mode or selection.
void PatternWorkspace::update_drag_zoom() {
  graph_->set_drag_zoom(edit_mode() == EditMode::None || selection_.rows() == 0);
}

// Puts a tool window to the right of the graph, or below the other tool window when that one is
// visible, and then pulls it back onto the screen. With the graph's right edge at 1000 the wish is
// x = 1008; on a screen ending at 1199 a window 420 wide is limited to 1199 - 420 - 8 = 771 and
// overlaps the graph.
void PatternWorkspace::place_tool_window(QWidget* tool, QWidget* other) {
  const QRect graph(graph_->mapToGlobal(QPoint(0, 0)), graph_->size());
  QPoint at(graph.right() + kToolGap, graph.top());
  if (other && other->isVisible()) at.setY(other->frameGeometry().bottom() + kToolGap);
  if (const QScreen* screen = state_.parts.window->screen()) {
    const QRect room = screen->availableGeometry();
    // The inner max keeps the upper bound from falling below the lower one when the tool is larger
    // than the screen, a case std::clamp does not allow.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - tool->width() - kToolGap)));
    at.setY(std::clamp(at.y(), room.top(),
                       std::max(room.top(), room.bottom() - tool->height() - kTitleAllowance)));
  }
  tool->move(at);
}

// Redraws only the pattern on display, although the tools compute all checked entries. If the
// displayed entry is not checked, the status bar says so, since moving the sliders then changes
// nothing in view.
void PatternWorkspace::show_tool_result(bool peaks) {
  const qx::DiffractionSignal* p = current_pattern();
  if (!p) return;
  if (peaks) {
    draw_peaks_of(*p);
    graph_->strip()->replot();
  } else {
    draw_background_of(*p);
  }
  graph_->plot()->replot();
  const int entry = toolbar_->current_entry();
  if (!toolbar_->checked_index.contains(entry)) {
    state_.parts.window->statusBar()->showMessage(job_identifier(entries_[static_cast<std::size_t>(entry)]) +
                                                  " is not checked: its " +
                                                  (peaks ? "peaks are" : "background is") + " not computed");
  }
}

void PatternWorkspace::open_background_tool() {
  if (bckgr_tool_) bckgr_tool_->close();
  auto* tool = new BckgrParam(state_.parts.window);
  bckgr_tool_ = tool;
  state_.notifier.tool_window_opened(tool);
  connect(tool, &BckgrParam::values, this, &PatternWorkspace::background_values);
  // Placed before it is shown, so that it does not appear elsewhere first.
  place_tool_window(tool, peaks_tool_);
  tool->show();
  // Computes at once with the window's starting values, so a result is there before any slider
  // moves.
  background_values(tool->output_p, tool->output_lambda);
  update_patterns_display();
}

// Recomputes each pattern of each checked entry, the background first and the anchor points after
// it, and then redraws. Unchecked entries keep what they had.
void PatternWorkspace::background_values(double log_p, double log_lambda) {
  for (int entry : toolbar_->checked_index) {
    for (auto& pattern : entries_[static_cast<std::size_t>(entry)]) {
      pattern.get_background_asls(log_p, log_lambda);
      pattern.get_anchor_points();
    }
  }
  show_tool_result(false);
}

void PatternWorkspace::open_peaks_tool() {
  // PeaksParam deletes itself on closing, so this also disposes of the previous window and its
  // slider settings; the new one starts from the defaults.
  if (peaks_tool_) peaks_tool_->close();
  auto* tool = new PeaksParam(state_.parts.window);
  peaks_tool_ = tool;
  state_.notifier.tool_window_opened(tool);
  connect(tool, &PeaksParam::values, this, &PatternWorkspace::peak_values);
  place_tool_window(tool, bckgr_tool_);
  tool->show();
  // The window emits values only when a slider moves, so the first search has to be started by
  // hand.
  peak_values(tool->output_alpha, tool->output_width);
  update_patterns_display();
}

void PatternWorkspace::peak_values(double alpha, double width) {
  for (int entry : toolbar_->checked_index) {
    for (auto& pattern : entries_[static_cast<std::size_t>(entry)]) {
      // The width travels as a double through the signal but is a whole number of points, so the
      // cast loses nothing for values from the slider.
      pattern.get_peaks_intens(alpha, static_cast<int>(width));
    }
  }
  show_tool_result(true);
}

}  // namespace qxgui
