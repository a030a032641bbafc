/*
 * Draws a series of patterns as a colour map, one horizontal band per pattern, and lets the user
 * mark bands and adjust the view. Loading checks the patterns, copies their intensities into both
 * the map and a row-major buffer, then resets the view. Mouse signals and an event filter on the
 * plot turn gestures into calls to the public methods. Zooming reads the buffer to refit the
 * colour levels to what is visible. Marked rows live in a map of line items and in a list of
 * marking order, which must change together.
 */
#include "qxgui/workspace/imagegraph.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qxgui {

// Each stop is computed from its position x between 0 and 1. Red is clamped because |2x - 0.5|
// passes 1 above x = 0.75. For example, x = 0 gives (0.5, 0, 1), violet, and x = 1 gives (1, 0,
// 0), red.
QCPColorGradient rainbow_gradient() {
  QCPColorGradient gradient;
  QMap<double, QColor> stops;
  for (int i = 0; i < 256; ++i) {
    const double x = i / 255.0;
    const double r = std::clamp(std::abs(2.0 * x - 0.5), 0.0, 1.0);
    const double g = std::clamp(std::sin(M_PI * x), 0.0, 1.0);
    const double b = std::clamp(std::cos(M_PI * x / 2.0), 0.0, 1.0);
    stops[x] = QColor::fromRgbF(r, g, b);
  }
  gradient.setColorStops(stops);
  gradient.setLevelCount(256);
  gradient.setColorInterpolation(QCPColorGradient::ciRGB);
  return gradient;
}

ContourGraph::ContourGraph(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Contour Plot");
  setWindowFlag(Qt::Window);
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget;
  plot_ = new QCustomPlot;
  tabs->addTab(plot_, "Contour");
  layout->addWidget(tabs, 1);
  set_checks = new QCheckBox("Set Checks");
  layout->addWidget(set_checks);
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(900, 650);

  const QPen pen(Qt::black, 2);
  plot_->setBackground(Qt::white);
  plot_->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  plot_->setFont(QFont("sans-serif", 10));
  for (QCPAxis* axis : plot_->axisRect()->axes()) {
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
  }
  plot_->xAxis->setLabel("2θ (º)");
  plot_->xAxis2->setVisible(true);
  plot_->yAxis2->setVisible(true);
  plot_->xAxis2->setTickLabels(false);
  plot_->yAxis2->setTickLabels(false);
  plot_->xAxis2->setLabel(" ");
  plot_->yAxis2->setLabel(" ");
  // The plot's built-in dragging and zooming stay off, so the handlers below alone decide what a
  // gesture does. In custom mode the selection rectangle only reports its box.
  plot_->setInteractions(QCP::Interactions());
  plot_->setSelectionRectMode(QCP::srmCustom);
  plot_->setMouseTracking(true);
  // The plot needs keyboard focus for the Delete key to reach the event filter.
  plot_->setFocusPolicy(Qt::StrongFocus);
  map_ = new QCPColorMap(plot_->xAxis, plot_->yAxis);
  map_->setGradient(rainbow_gradient());
  map_->setInterpolate(false);
  map_->setTightBoundary(false);  // band k fills k <= y < k + 1
  plot_->yAxis->setLabel("Pattern (entry number)");
  // The colour scale beside the image says which intensity each colour stands for; it follows the levels.
  scale_ = new QCPColorScale(plot_);
  scale_->setType(QCPAxis::atRight);
  scale_->setGradient(map_->gradient());
  scale_->setLabel("Intensity (counts)");
  scale_->axis()->setBasePen(pen);
  scale_->axis()->setTickPen(pen);
  scale_->axis()->setSubTickPen(pen);
  plot_->plotLayout()->addElement(0, 1, scale_);
  map_->setColorScale(scale_);
  // The shared margin group keeps the colour scale's top and bottom level with those of the image.
  auto* group = new QCPMarginGroup(plot_);
  plot_->axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, group);
  scale_->setMarginGroup(QCP::msBottom | QCP::msTop, group);
  plot_->installEventFilter(this);

  connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
    // Remembered so that the release can tell a click from a drag. QCustomPlot emits this signal
    // before it looks at the selection mode, so the mode set here already applies to this press.
    press_pixel_ = event->position().toPoint();
    // Only left drags draw the rubber band.
    plot_->setSelectionRectMode(event->button() == Qt::LeftButton ? QCP::srmCustom : QCP::srmNone);
  });
  connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* event) {
    // Horizontal and vertical movement are added: 2 + 1 pixels is still a click, 2 + 2 is not.
    const bool click = (event->position().toPoint() - press_pixel_).manhattanLength() <= 3;
    const double y = plot_->yAxis->pixelToCoord(event->position().y());
    if (click && event->button() == Qt::RightButton && !(event->modifiers() & Qt::ControlModifier)) {
      reset_view();
    } else if (click && event->button() == Qt::LeftButton && set_checks->isChecked()) {
      mark_row(y);
    }
  });
  connect(plot_, &QCustomPlot::mouseMove, this,
          [this](QMouseEvent* event) { hover_row(plot_->yAxis->pixelToCoord(event->position().y())); });
  connect(plot_->selectionRect(), &QCPSelectionRect::accepted, this, [this](const QRect& rect, QMouseEvent*) {
    // A plain left click also ends a tiny rectangle, which must not zoom. A long, thin box still
    // does, since both sides have to be small to be ignored.
    if (rect.width() <= 3 && rect.height() <= 3) return;
    zoom_to(QCPRange(plot_->xAxis->pixelToCoord(rect.left()), plot_->xAxis->pixelToCoord(rect.right())),
            QCPRange(plot_->yAxis->pixelToCoord(rect.bottom()), plot_->yAxis->pixelToCoord(rect.top())));
  });
}

// All checks come before the first member is changed, so a throw leaves the previous image intact.
// The x positions come from the first pattern alone and the cells are evenly spaced, so the
// patterns are expected to share one even grid.
void ContourGraph::parse_data(const std::vector<qx::DiffractionSignal>& patterns) {
  if (patterns.empty()) throw std::runtime_error("No patterns to show");
  const auto n = patterns.front().diffraction.rows();
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    if (patterns[k].diffraction.rows() != n) {
      throw std::runtime_error("Pattern " + std::to_string(k) + " has " +
                               std::to_string(patterns[k].diffraction.rows()) + " points, the first has " +
                               std::to_string(n));
    }
  }
  if (n < 2) throw std::runtime_error("The patterns need at least two points");
  rows_ = static_cast<int>(patterns.size());
  columns_ = static_cast<int>(n);
  first_x_ = patterns.front().diffraction(0, 0);
  last_x_ = patterns.front().diffraction(n - 1, 0);
  // Dividing by n makes the full x span correspond to column bounds 0 and n, the half-open form
  // used when the levels are rescaled.
  pixel_width_ = (last_x_ - first_x_) / static_cast<double>(n);
  image_.assign(static_cast<std::size_t>(rows_) * columns_, 0.0);
  // The value range names the centres of the first and last bands. Four patterns give centres 0.5
  // to 3.5, so the bands cover 0 to 4.
  auto* data = new QCPColorMapData(columns_, rows_, QCPRange(first_x_, last_x_), QCPRange(0.5, rows_ - 0.5));
  double lo = patterns.front().diffraction(0, 1), hi = lo;
  for (int k = 0; k < rows_; ++k) {
    const auto& y = patterns[k].diffraction;
    double* row = &image_[static_cast<std::size_t>(k) * columns_];
    for (int i = 0; i < columns_; ++i) {
      row[i] = y(i, 1);
      data->setCell(i, k, row[i]);
      lo = std::min(lo, row[i]);
      hi = std::max(hi, row[i]);
    }
  }
  if (rows_ == 1) data->setValueRange(QCPRange(0.5, 0.5));
  map_->setData(data);  // takes ownership
  // Must be set before the reset, which applies these levels.
  initial_levels_ = QCPRange(lo, hi);
  reset_view();
}

// Used after loading and for a right click without Ctrl. Marked lines are left in place.
void ContourGraph::reset_view() {
  map_->setDataRange(initial_levels_);
  plot_->xAxis->setRange(first_x_, last_x_);
  plot_->yAxis->setRange(0, rows_);
  plot_->replot();
}

QList<int> ContourGraph::get_outputs() const { return line_order_; }

void ContourGraph::remove_all_lines() {
  // The plot owns the line items and deletes them here, so the stored pointers must be dropped
  // straight afterwards.
  for (auto& [row, line] : lines_) plot_->removeItem(line);
  lines_.clear();
  line_order_.clear();
  plot_->replot();
}

// The line is drawn at the exact y, but filed under the whole row: y = 2.7 marks row 2. Marking
// that row again replaces its line and keeps its place in the order.
void ContourGraph::mark_row(double y) {
  const int row = static_cast<int>(std::trunc(y));
  auto* line = new QCPItemStraightLine(plot_);
  line->setPen(QPen(QColor(51, 153, 255), 2));
  line->setSelectable(false);
  // Two points with equal y define a horizontal line that runs on across any x range.
  line->point1->setCoords(0, y);
  line->point2->setCoords(1, y);
  if (auto it = lines_.find(row); it != lines_.end()) {
    plot_->removeItem(it->second);
    it->second = line;
  } else {
    lines_[row] = line;
    line_order_ << row;
  }
  plot_->replot();
}

// Truncates as marking does, so hovered and marked rows can be compared.
void ContourGraph::hover_row(double y) { hovered_row_ = static_cast<int>(std::trunc(y)); }

void ContourGraph::delete_nearest_line() {
  if (line_order_.isEmpty()) return;
  int best = line_order_.front();
  for (int row : line_order_) {
    // The strict comparison lets the earlier mark win a tie: with rows 5 and then 1 marked and row
    // 3 hovered, row 5 goes.
    if (std::abs(row - hovered_row_) < std::abs(best - hovered_row_)) best = row;
  }
  plot_->removeItem(lines_[best]);
  lines_.erase(best);
  line_order_.removeOne(best);
  plot_->replot();
}

// Ctrl moves the upper level and Shift the lower, by 1% of the current span per step: levels 0 to
// 200 become 0 to 202 after one Ctrl step up. Combinations of Ctrl, Shift and Alt change nothing.
void ContourGraph::wheel_levels(Qt::KeyboardModifiers modifiers, int steps) {
  const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  QCPRange levels = map_->dataRange();
  const double span = levels.upper - levels.lower;
  if (mods == Qt::ControlModifier) {
    levels.upper += span * steps / 100.0;
  } else if (mods == Qt::ShiftModifier) {
    levels.lower += span * steps / 100.0;
  } else {
    return;
  }
  map_->setDataRange(levels);
  plot_->replot();
}

void ContourGraph::zoom_to(const QCPRange& x, const QCPRange& y) {
  plot_->xAxis->setRange(x);
  plot_->yAxis->setRange(y);
  // Reads the axis ranges back, so both must be set first.
  rescale_levels_to_view();
  plot_->replot();
}

void ContourGraph::rescale_levels_to_view() {
  if (image_.empty()) return;
  const QCPRange x = plot_->xAxis->range();
  const QCPRange y = plot_->yAxis->range();
  auto round_half_up = [](double v) { return static_cast<int>(std::floor(v + 0.5)); };
  const int c0 = std::clamp(round_half_up((x.lower - first_x_) / pixel_width_), 0, columns_);
  const int c1 = std::clamp(round_half_up((x.upper - first_x_) / pixel_width_), 0, columns_);
  const int r0 = std::clamp(round_half_up(y.lower), 0, rows_);
  const int r1 = std::clamp(round_half_up(y.upper), 0, rows_);
  // A view too small to hold a cell after rounding, such as y from 1.6 to 2.3, keeps the current
  // levels.
  if (c0 >= c1 || r0 >= r1) return;
  double lo = image_[static_cast<std::size_t>(r0) * columns_ + c0], hi = lo;
  for (int r = r0; r < r1; ++r) {
    const double* row = &image_[static_cast<std::size_t>(r) * columns_];
    const auto [mn, mx] = std::minmax_element(row + c0, row + c1);
    lo = std::min(lo, *mn);
    hi = std::max(hi, *mx);
  }
  map_->setDataRange(QCPRange(lo, hi));
}

bool ContourGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_) {
    if (event->type() == QEvent::Wheel) {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const QPoint delta = wheel->angleDelta();
      // Some platforms report a wheel turned with a modifier key as horizontal scrolling, so x
      // stands in when y is zero. Only the sign is used, making each event one step.
      const int d = delta.y() != 0 ? delta.y() : delta.x();
      if (d != 0) wheel_levels(wheel->modifiers(), d > 0 ? 1 : -1);
      // Wheel events are consumed even when no level changes, so the plot itself never handles
      // them.
      return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      delete_nearest_line();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace qxgui
