/*
 * Draws a pattern plot above a thin strip of reflection ticks and turns mouse and key input into
 * view changes or into signals for the owner. A mouse press decides what the drag will do, and the
 * move, release and rectangle handlers then act on the state stored at that press. The two plots
 * keep equal x ranges by listening to each other, and the strip copies the main plot's side
 * margins. Pans and rectangle zooms put the earlier view on a history stack that the back and
 * forward steps walk through. The subclasses reuse all this and add pattern navigation or other
 * axis labels.
 */
#include "qxgui/workspace/diffgraph.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/icons.h"

namespace qxgui {

namespace {

// In x axis units, not pixels, so the highlighted window covers more pixels the further the view
// is zoomed in.
constexpr double kHighlightHalfWidth = 0.3;
constexpr int kClickSlop = 3;         // pixels a click may move and stay a click
constexpr int kTopMarginPixels = 14;  // free space above the highest point after "Show All"

const QColor kTickGreen(0, 204, 0);
const QColor kTickRed(255, 0, 0);

// Common base for both plots. It has to run before their own settings, which replace some of these
// values, such as the label fonts, the rectangle mode and the axis visibility.
void style_axes(QCustomPlot* plot) {
  const QPen pen(Qt::black, 2);
  plot->setBackground(Qt::white);
  plot->setAntialiasedElements(QCP::aeAll);
  plot->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  QFont font("sans-serif", 10);
  plot->setFont(font);
  for (QCPAxis* axis : plot->axisRect()->axes()) {
    axis->setBasePen(pen);
    axis->setTickPen(pen);
    axis->setSubTickPen(pen);
    axis->setLabelFont(font);
    axis->setTickLabelFont(font);
  }
  plot->xAxis2->setVisible(true);
  plot->yAxis2->setVisible(true);
  plot->xAxis2->setTickLabels(false);
  plot->yAxis2->setTickLabels(false);
  // A single space counts as a label, so automatic margins reserve a label's height at the top and
  // right as well.
  plot->xAxis2->setLabel(" ");
  plot->yAxis2->setLabel(" ");
  // Turns off the plot's built-in range dragging and wheel zoom; pan_by and zoom_at do that work,
  // and both together would move the view twice.
  plot->setInteractions(QCP::Interactions());
  plot->setSelectionRectMode(QCP::srmZoom);
  // Without tracking, move events arrive only while a button is down, and the cursor position
  // could not be reported.
  plot->setMouseTracking(true);
}

}  // namespace

QPainterPath custom_symbol(const QString& character, const QFont& font) {
  if (character.size() != 1) throw std::invalid_argument("custom_symbol needs exactly one character");
  QPainterPath path;
  path.addText(0, 0, font, character);
  const QRectF box = path.boundingRect();
  QTransform transform;
  const double scale = std::min(1.0 / box.width(), 1.0 / box.height());
  // QTransform applies the last call first: the outline is centred on the origin, then scaled. A
  // box 2 wide and 8 high gets the scale 0.125 and ends up 0.25 by 1.
  transform.scale(scale, scale);
  transform.translate(-box.center().x(), -box.center().y());
  return transform.map(path);
}

// The bar outline is 1 high and is built once for all ticks. With 14 pixels the size is 84, and 84
// / 6 draws it 14 pixels high.
QCPScatterStyle tick_style(const QColor& colour, double pixels, double pen_width) {
  static const QPainterPath bar = custom_symbol("|");
  QPen pen(colour, pen_width);
  // A cosmetic pen keeps its width in pixels; otherwise the scaling of the shape would widen the
  // line by the same factor.
  pen.setCosmetic(true);
  // The plot draws custom shapes scaled by size / 6.
  return QCPScatterStyle(bar, pen, QBrush(colour), pixels * 6.0);
}

// The common width is that of the longest index text, minus sign included: 1, -1 and 10 give width
// 2 and the line " 1 -1 10 --> ph: 1".
QString reflection_tool_tip(const std::vector<Reflection>& inside, const QStringList& phase_names) {
  int width = 1;
  for (const auto& r : inside) {
    for (int v : {r.h, r.k, r.l}) width = std::max(width, static_cast<int>(QString::number(v).size()));
  }
  QStringList lines;
  for (const auto& r : inside) {
    // Phase numbers start at 1 and the name list at 0. A number outside the list or an empty name
    // falls back to the number itself.
    const QString phase = r.ph >= 1 && r.ph <= phase_names.size() && !phase_names[r.ph - 1].isEmpty()
                              ? phase_names[r.ph - 1]
                              : QString::number(r.ph);
    // The phase goes in with the last arg(), so a percent sign in its name is not taken for a
    // placeholder.
    lines << QString("%1 %2 %3 --> ph: %4").arg(r.h, width).arg(r.k, width).arg(r.l, width).arg(phase);
  }
  return lines.join('\n');
}

DiffGraph::DiffGraph(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Graphics");
  plot_ = new QCustomPlot(this);
  plot_->setObjectName("mainPlot");
  strip_ = new QCustomPlot(this);
  strip_->setObjectName("reflectionStrip");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  layout_->addWidget(plot_, 12);
  layout_->addWidget(strip_, 1);
  style_main_plot();
  style_strip();

  // Both plots always show the same x range.
  connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& r) {
    // The comparison ends the mutual update: setting the strip's range fires its handler below,
    // which finds both ranges equal and stops.
    if (strip_->xAxis->range() != r) {
      strip_->xAxis->setRange(r);
      strip_->replot(QCustomPlot::rpQueuedReplot);
    }
  });
  connect(strip_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange& r) {
    if (plot_->xAxis->range() != r) {
      plot_->xAxis->setRange(r);
      plot_->replot(QCustomPlot::rpQueuedReplot);
    }
  });

  // Same range is not enough: the strip's data area must also start and end at the same pixels as the
  // main plot's, whose margins follow its tick labels, so the strip takes them after every layout.
  connect(plot_, &QCustomPlot::afterLayout, this, &DiffGraph::align_strip);

  connect(plot_, &QCustomPlot::mousePress, this, &DiffGraph::mouse_press);
  connect(plot_, &QCustomPlot::mouseRelease, this, &DiffGraph::mouse_release);
  connect(plot_, &QCustomPlot::mouseMove, this, &DiffGraph::mouse_move);
  connect(plot_->selectionRect(), &QCPSelectionRect::accepted, this, &DiffGraph::drag_accepted);
  connect(strip_, &QCustomPlot::mouseMove, this,
          [this](QMouseEvent* event) { emit x_pos(strip_->xAxis->pixelToCoord(event->position().x())); });
  // Key, wheel and leave events go to the child plots, so this widget sees them only through
  // eventFilter().
  plot_->installEventFilter(this);
  strip_->installEventFilter(this);
}

void DiffGraph::style_main_plot() {
  style_axes(plot_);
  // Axis labels are plain text in this plot widget: the larger font stands in for the markup.
  QFont label_font("sans-serif", 12);
  plot_->yAxis->setLabelFont(label_font);
  plot_->xAxis->setLabelFont(label_font);
  plot_->yAxis->setLabel("Intensity (counts)");
  plot_->xAxis->setLabel("2θ (º)");
  plot_->legend->setVisible(true);
  plot_->legend->setFont(QFont("sans-serif", 9));
  // Focus by click or Tab lets the key events arrive that eventFilter() handles.
  plot_->setFocusPolicy(Qt::StrongFocus);
  plot_->axisRect()->setAutoMargins(QCP::msLeft | QCP::msTop | QCP::msRight | QCP::msBottom);
}

void DiffGraph::style_strip() {
  style_axes(strip_);
  strip_->xAxis->setVisible(false);
  strip_->yAxis->setVisible(false);
  strip_->xAxis2->setVisible(false);
  strip_->yAxis2->setVisible(false);
  strip_->setSelectionRectMode(QCP::srmNone);
  // align_strip() sets these margins by hand; automatic margins would overwrite them.
  strip_->axisRect()->setAutoMargins(QCP::msNone);
  // Phase n is drawn at y = -n, so this range fits a single phase; set_reflections() extends it
  // for more.
  strip_->yAxis->setRange(-1.5, 0.5);
  strip_->setMinimumHeight(20);
}

// Ticks would stand beside their peaks if the side margins differed. Top and bottom are 0 to give
// the ticks the strip's full height, and unchanged margins return early to save a replot.
void DiffGraph::align_strip() {
  const QMargins plot_margins = plot_->axisRect()->margins();
  const QMargins wanted(plot_margins.left(), 0, plot_margins.right(), 0);
  if (strip_->axisRect()->margins() == wanted) return;
  strip_->axisRect()->setMargins(wanted);
  strip_->replot(QCustomPlot::rpQueuedReplot);
}

DiffGraph::View DiffGraph::current_view() const { return {plot_->xAxis->range(), plot_->yAxis->range()}; }

// Records no history; that is left to the callers. Setting the x range moves the strip too,
// through the range link.
void DiffGraph::set_view(const View& view) {
  plot_->xAxis->setRange(view.x);
  plot_->yAxis->setRange(view.y);
  plot_->replot();
}

// Leaves the zoom history as it is, so the view shown before is not kept as a step.
void DiffGraph::reset_view() {
  plot_->rescaleAxes(true);
  // Room above the highest point, so its symbol and line are drawn whole inside the frame.
  QCPRange y = plot_->yAxis->range();
  const int height = plot_->axisRect()->height();
  // The share is measured against the enlarged range, hence the division by 1 - share. At 280
  // pixels the share is 14 / 280 = 0.05, and a range of 100 grows by 5.26, which is 5 % of 105.26.
  // Plots of 56 pixels or less use a fixed 5 %, as 14 pixels would take too much of them and the
  // divisor could reach zero.
  const double share = height > 4 * kTopMarginPixels ? double(kTopMarginPixels) / height : 0.05;
  y.upper += y.size() * share / (1.0 - share);
  plot_->yAxis->setRange(y);
  plot_->replot();
  strip_->replot();
}

bool DiffGraph::zoom_back() {
  if (zoom_back_.empty()) return false;
  // The view on screen must be saved before set_view() replaces it; it becomes the next forward
  // step. zoom_forward() mirrors this with the stacks exchanged.
  zoom_forward_.push_back(current_view());
  set_view(zoom_back_.back());
  zoom_back_.pop_back();
  return true;
}

bool DiffGraph::zoom_forward() {
  if (zoom_forward_.empty()) return false;
  zoom_back_.push_back(current_view());
  set_view(zoom_forward_.back());
  zoom_forward_.pop_back();
  return true;
}

// Stores everything the later handlers need: the pixel, data point, modifiers and view at the
// press. The kinds of drag are tried in order: a middle button or Space with left pans, then a
// plain left press on a grabbable point moves it, and what remains may draw a rectangle.
void DiffGraph::mouse_press(QMouseEvent* event) {
  press_pixel_ = event->position().toPoint();
  last_drag_pixel_ = press_pixel_;
  press_point_ = QPointF(plot_->xAxis->pixelToCoord(event->position().x()),
                         plot_->yAxis->pixelToCoord(event->position().y()));
  press_modifiers_ = event->modifiers();
  press_button_ = event->button();
  view_at_press_ = current_view();
  const bool left = event->button() == Qt::LeftButton;
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
  // Ctrl with left draws a selection rectangle, which works even while drag zoom is off.
  custom_drag_ = left && (event->modifiers() & Qt::ControlModifier);
  drag_ = Drag::None;
  if (event->button() == Qt::MiddleButton || (left && space_held_)) {
    drag_ = Drag::Pan;
  } else if (left && plain && grab_test_ && grab_test_(press_pixel_)) {
    drag_ = Drag::Move;
  }
  const bool zoom_refused = left && !custom_drag_ && !drag_zoom_;
  // QCustomPlot emits mousePress before it starts a rectangle, so the mode set here already holds
  // for this drag.
  if (event->button() != Qt::LeftButton || zoom_refused || drag_ != Drag::None) {
    plot_->setSelectionRectMode(QCP::srmNone);
  } else {
    plot_->setSelectionRectMode(custom_drag_ ? QCP::srmCustom : QCP::srmZoom);
  }
}

void DiffGraph::mouse_move(QMouseEvent* event) {
  const QPoint pixel = event->position().toPoint();
  emit point_pos(QPointF(plot_->xAxis->pixelToCoord(pixel.x()), plot_->yAxis->pixelToCoord(pixel.y())));
  // Move events carry the held buttons in buttons(); button() is empty for them.
  if (drag_ == Drag::None || !(event->buttons() & (Qt::LeftButton | Qt::MiddleButton))) return;
  if (drag_ == Drag::Pan) {
    pan_by(last_drag_pixel_, pixel);
  } else {
    const auto coord = [this](const QPoint& p) {
      return QPointF(plot_->xAxis->pixelToCoord(p.x()), plot_->yAxis->pixelToCoord(p.y()));
    };
    // Each signal covers only the step since the previous move, so the steps add up to the whole
    // drag. last_drag_pixel_ may therefore advance only after its old value has been used.
    if (pixel != last_drag_pixel_) emit drag_selected(coord(last_drag_pixel_), coord(pixel));
  }
  last_drag_pixel_ = pixel;
}

// If the press was at 40 and the cursor is now at 42, the range moves by -2 and 40 lies under the
// cursor again. Both values are read before the axis moves, since moving it changes what a pixel
// stands for.
void DiffGraph::pan_by(const QPoint& from, const QPoint& to) {
  for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
    const bool horizontal = axis == plot_->xAxis;
    const double a = axis->pixelToCoord(horizontal ? from.x() : from.y());
    const double b = axis->pixelToCoord(horizontal ? to.x() : to.y());
    axis->moveRange(a - b);
  }
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// One notch in on a range of 20 to 70 with the cursor at 40 gives 24 to 64; one notch out uses the
// factor 1.25. Holding Ctrl and Shift together changes neither axis. Wheel zooms add no step to
// the history.
void DiffGraph::zoom_at(const QPoint& pixel, double steps, Qt::KeyboardModifiers modifiers) {
  // One notch shows 80 % of the range; the data point under the cursor stays where it is.
  const double factor = std::pow(0.8, steps);
  if (!(modifiers & Qt::ControlModifier))
    plot_->xAxis->scaleRange(factor, plot_->xAxis->pixelToCoord(pixel.x()));
  if (!(modifiers & Qt::ShiftModifier))
    plot_->yAxis->scaleRange(factor, plot_->yAxis->pixelToCoord(pixel.y()));
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void DiffGraph::mouse_release(QMouseEvent* event) {
  const QPoint moved = event->position().toPoint() - press_pixel_;
  // Horizontal and vertical movement are added: 2 + 1 pixels is still a click, 2 + 2 is a drag.
  const bool click = moved.manhattanLength() <= kClickSlop;
  // The modifiers of the press count, so letting go of Ctrl or Shift just before the button does
  // not change the meaning.
  const Qt::KeyboardModifiers mods = press_modifiers_;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const Drag drag = drag_;
  drag_ = Drag::None;
  // A pan becomes one history step holding the view from before it, and any forward steps are
  // dropped. A pan within the click tolerance goes on to the click handling below.
  if (drag == Drag::Pan && !click) {
    zoom_back_.push_back(view_at_press_);
    zoom_forward_.clear();
    return;
  }
  // mouse_move() has already reported a point drag step by step, so its end must not also count as
  // a click.
  if (drag == Drag::Move && !click) return;
  if (click && event->button() == Qt::RightButton) {
    show_context_menu(event->position().toPoint());
  } else if (click && event->button() == Qt::LeftButton) {
    if (shift) {
      emit select_add(press_point_);
    } else if (ctrl) {
      emit add_point(press_point_);
    } else {
      emit reset_selection(true);
    }
  }
  // The rectangle mode stays as chosen at the press: the plot ends the rectangle after this signal.
}

void DiffGraph::drag_accepted(const QRect& rect, QMouseEvent* event) {
  const QPointF release(event->position());
  const bool real_drag = (release.toPoint() - press_pixel_).manhattanLength() > kClickSlop;
  if (custom_drag_) {
    if (real_drag) {
      // The release corner comes first and the values are not sorted: a drag to the left gives an
      // x_release below x_press.
      emit select_drag(plot_->xAxis->pixelToCoord(release.x()), press_point_.x(),
                       plot_->yAxis->pixelToCoord(release.y()), press_point_.y());
    }
    return;
  }
  // Zoom mode: the plot has already zoomed to the rectangle.
  if (real_drag && rect.width() > 0 && rect.height() > 0) {
    // The view stored at the press is pushed, because the current one is already the zoomed one.
    zoom_back_.push_back(view_at_press_);
    zoom_forward_.clear();
  }
}

// Returns true for keys it has used up, which eventFilter() then keeps from the plot. Arrows shift
// the view by 1 % of the shown range, so 10 to 110 moves by 1, without a history step.
bool DiffGraph::key_press(QKeyEvent* event) {
  auto shift = [](QCPAxis* axis, double sign) {
    const QCPRange r = axis->range();
    const double step = (r.upper - r.lower) / 100.0;
    axis->setRange(r.lower + sign * step, r.upper + sign * step);
  };
  switch (event->key()) {
    case Qt::Key_Delete:
      emit delete_selected(true);
      return true;
    case Qt::Key_Left:
      shift(plot_->xAxis, -1);
      break;
    case Qt::Key_Right:
      shift(plot_->xAxis, 1);
      break;
    case Qt::Key_Up:
      shift(plot_->yAxis, 1);
      break;
    case Qt::Key_Down:
      shift(plot_->yAxis, -1);
      break;
    case Qt::Key_Backspace:
      if (event->modifiers() & Qt::ShiftModifier) {
        zoom_forward();
      } else {
        zoom_back();
      }
      return true;
    default:
      return false;
  }
  plot_->replot();
  return true;
}

void DiffGraph::show_context_menu(const QPoint& pos) {
  // Closing deletes the earlier menu, and the QPointer menu_ then turns null by itself.
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  menu->setObjectName("graphMenu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu_ = menu;
  menu->addAction("Show All", this, &DiffGraph::reset_view);
  // The enabled states are fixed here; they stay right because each right click builds a new menu.
  menu->addAction("Zoom Back", this, [this] { zoom_back(); })->setEnabled(!zoom_back_.empty());
  menu->addAction("Zoom Forward", this, [this] { zoom_forward(); })->setEnabled(!zoom_forward_.empty());
  menu->addSeparator();
  menu->addAction("Export Image...", this, [this] {
    const QString path = save_file_name(this, "Export Image", {},
                                        "PNG Image (*.png);;PDF Document (*.pdf);;SVG Image (*.svg)");
    if (path.isEmpty()) return;
    if (!export_image(path)) critical(this, "Export Image", "The image could not be written to\n" + path);
  });
  // popup() returns at once, so the menu has to live on the heap until it is closed.
  menu->popup(plot_->mapToGlobal(pos));
}

bool DiffGraph::export_image(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // Written beside its place and renamed there: a failed export leaves no half-written file.
  QSaveFile file(suffix.isEmpty() ? path + ".png" : path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Any other suffix also gets PNG data. grab() takes the whole widget, including rows a subclass
  // has added, while the vector formats below hold only the plots.
  if (suffix != "pdf" && suffix != "svg") return grab().save(&file, "PNG") && file.commit();
  // Vector formats: the plot and, under it, the reflection strip, at the sizes shown.
  const bool with_strip = !strip_->isHidden();
  const QSize size(plot_->width(), plot_->height() + (with_strip ? strip_->height() : 0));
  auto paint = [&](QPaintDevice& device) {
    QCPPainter painter;
    if (!painter.begin(&device)) return false;
    plot_->toPainter(&painter, plot_->width(), plot_->height());
    if (with_strip) {
      painter.translate(0, plot_->height());
      strip_->toPainter(&painter, strip_->width(), strip_->height());
    }
    // Ending the painter completes the document in the file, so it has to happen before commit().
    return painter.end();
  };
  bool painted = false;
  if (suffix == "svg") {
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    painted = paint(generator);
  } else {
    QPdfWriter writer(&file);
    constexpr double kPixelsPerInch = 96.0;
    writer.setResolution(static_cast<int>(kPixelsPerInch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The page size is in points: 960 pixels become 720 points. At 96 dots per inch one painter
    // unit is then one pixel of the plot.
    writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / kPixelsPerInch, QPageSize::Point));
    painted = paint(writer);
  }
  return painted && file.commit();
}

bool DiffGraph::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_) {
    if (event->type() == QEvent::Leave) emit point_pos(std::nullopt);
    if (event->type() == QEvent::Wheel) {
      auto* wheel = static_cast<QWheelEvent*>(event);
      const int delta = wheel->angleDelta().y();
      // A wheel notch is 120 units. A purely horizontal scroll has delta 0 and changes nothing,
      // but is still consumed.
      if (delta != 0) zoom_at(wheel->position().toPoint(), delta / 120.0, wheel->modifiers());
      return true;
    }
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      // A held key sends repeated releases on some platforms; only the real one ends panning.
      if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) space_held_ = false;
    }
    // After losing focus the plot no longer gets the release of Space, and the flag would stay
    // set.
    if (event->type() == QEvent::FocusOut) space_held_ = false;
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Space) {
        space_held_ = true;
        return true;
      }
      if (key_press(key)) return true;
    }
  } else if (watched == strip_) {
    if (event->type() == QEvent::Leave) emit x_pos(std::nullopt);
  }
  return QWidget::eventFilter(watched, event);
}

// Only stores the table and makes room for its phases: three phases give the range -3.5 to 0.5.
// The ticks appear with the next highlight_reflections().
void DiffGraph::set_reflections(const std::vector<Reflection>& table) {
  reflections_ = table;
  int phases = 1;
  for (const auto& r : table) phases = std::max(phases, r.ph);
  strip_->yAxis->setRange(-phases - 0.5, 0.5);
}

// A scatter style applies to a whole graph, so each colour needs its own.
void DiffGraph::draw_ticks(const std::vector<Reflection>& rows, const QColor& colour) {
  QVector<double> xs, ys;
  for (const auto& r : rows) {
    xs << r.x;
    ys << -r.ph;
  }
  auto* graph = strip_->addGraph();
  graph->setLineStyle(QCPGraph::lsNone);
  graph->setScatterStyle(tick_style(colour));
  graph->setData(xs, ys);
}

// Redraws every tick, as a reflection may change colour with each cursor position. Without an x
// all ticks turn green and the tool tip is emptied; before the first set_reflections() nothing
// happens.
void DiffGraph::highlight_reflections(std::optional<double> x) {
  if (!reflections_) return;
  std::vector<Reflection> inside, outside;
  if (x) {
    for (const auto& r : *reflections_) {
      // The lower edge belongs to the window and the upper does not, so neighbouring windows never
      // share a reflection.
      const bool in = r.x >= *x - kHighlightHalfWidth && r.x < *x + kHighlightHalfWidth;
      (in ? inside : outside).push_back(r);
    }
  } else {
    outside = *reflections_;
  }
  strip_->clearGraphs();
  draw_ticks(outside, kTickGreen);
  // Added after the green graph, so the red ticks are drawn on top.
  if (!inside.empty()) draw_ticks(inside, kTickRed);
  setToolTip(reflection_tool_tip(inside));
  strip_->replot();
}

// ---- pop-up ----

PopUpDiffGraph::PopUpDiffGraph(QWidget* parent) : DiffGraph(parent) {
  // The window flag gives it a frame of its own even when it has a parent.
  setWindowFlag(Qt::Window);
  auto* row = new QHBoxLayout;
  folder_combo = new QComboBox;
  folder_combo->setObjectName("comboFolders");
  back_button = new QToolButton;
  back_button->setIcon(icon("ei.arrow-left"));
  patt_field = new QLineEdit("0");
  patt_field->setReadOnly(true);
  patt_field->setFixedWidth(40);
  next_button = new QToolButton;
  next_button->setIcon(icon("ei.arrow-right"));
  row->addWidget(folder_combo, 1);
  row->addWidget(back_button);
  row->addWidget(new QLabel("PATT:"));
  row->addWidget(patt_field);
  row->addWidget(next_button);
  layout_->addLayout(row);
  // The step itself checks no limits; update_buttons() disables the button that would lead past
  // either end.
  connect(back_button, &QToolButton::clicked, this, [this] { set_pattern_index(index_ - 1); });
  connect(next_button, &QToolButton::clicked, this, [this] { set_pattern_index(index_ + 1); });
  update_buttons();
}

void PopUpDiffGraph::set_pattern_count(int count) {
  count_ = count;
  update_buttons();
}

// Updates the number and the buttons only; the plotted data stays as it is.
void PopUpDiffGraph::set_pattern_index(int index) {
  index_ = index;
  patt_field->setText(QString::number(index_));
  update_buttons();
}

void PopUpDiffGraph::update_buttons() {
  // Has to be tested first: index 0 of a single pattern also meets the next condition, which would
  // enable the back button.
  if (count_ == 1) {
    back_button->setEnabled(false);
    next_button->setEnabled(false);
  } else if (index_ + 1 >= count_) {
    back_button->setEnabled(true);
    next_button->setEnabled(false);
  } else if (index_ <= 0) {
    back_button->setEnabled(false);
    next_button->setEnabled(true);
  } else {
    back_button->setEnabled(true);
    next_button->setEnabled(true);
  }
}

// The base constructor has already set the pattern labels, and these replace them.
FomGraph::FomGraph(QWidget* parent) : DiffGraph(parent) {
  plot()->xAxis->setLabel("Iteration");
  plot()->yAxis->setLabel("Figure of merit");
}

}  // namespace qxgui
