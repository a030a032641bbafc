// Pattern plot widget: a main plot over a reflection strip with linked x axes, turning gestures into signals.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include <qcustomplot.h>

namespace qxgui {

/// Marker outline of exactly one character, centred on the origin, its larger side scaled to 1.
/// Throws std::invalid_argument for any other text length.
QPainterPath custom_symbol(const QString& character, const QFont& font = QFont("sans-serif"));

/// Scatter style of a vertical-bar tick of `pixels` height in `colour`.
QCPScatterStyle tick_style(const QColor& colour, double pixels = 14.0, double pen_width = 1.5);

/// One row of a reflection table.
struct Reflection {
  double x = 0.0;
  int h = 0, k = 0, l = 0;
  int ph = 1;
};

/// Tool tip lines of the reflections in [x - 0.3, x + 0.3): indices right-aligned to a common width, then the
/// phase: its name from `phase_names` (by phase number - 1) when known, else its number.
QString reflection_tool_tip(const std::vector<Reflection>& inside, const QStringList& phase_names = {});

class DiffGraph : public QWidget {
  Q_OBJECT

 public:
  explicit DiffGraph(QWidget* parent = nullptr);

  QCustomPlot* plot() const { return plot_; }
  QCustomPlot* strip() const { return strip_; }

  void set_reflections(const std::vector<Reflection>& table);
  const std::optional<std::vector<Reflection>>& reflections() const { return reflections_; }

  /// Shows all data of the main plot (the strip follows in x).
  void reset_view();
  /// Steps through the rubber-band zoom history; false when there is no step that way.
  bool zoom_back();
  bool zoom_forward();

  /// Whether a plain left drag zooms (on by default). Off while points are selected for editing, so that
  /// a drag meant for them does not change the view.
  void set_drag_zoom(bool on) { drag_zoom_ = on; }
  bool drag_zoom() const { return drag_zoom_; }

  /// Writes the main plot and strip as an image; the format follows the suffix (png, pdf, svg).
  bool export_image(const QString& path);

  /// Decides at a plain left press whether the pixel lies on a point the owner lets the user drag; when it
  /// does, the drag moves those points (`drag_selected`) instead of zooming.
  void set_grab_test(std::function<bool(const QPoint& pixel)> test) { grab_test_ = std::move(test); }

  /// Zooms both axes (or only x with Shift, only y with Ctrl) about the data point under `pixel`; `steps`
  /// are wheel notches, positive to zoom in.
  void zoom_at(const QPoint& pixel, double steps, Qt::KeyboardModifiers modifiers);
  /// Moves the view so that the data under `from` comes under `to`.
  void pan_by(const QPoint& from, const QPoint& to);

  /// The menu of the last right click (null before the first); kept for tests.
  QMenu* context_menu() const { return menu_; }

 public slots:
  void highlight_reflections(std::optional<double> x);

 signals:
  void reset_selection(bool on);
  void select_add(QPointF point);
  void add_point(QPointF point);
  void select_drag(double x_release, double x_press, double y_release, double y_press);
  void delete_selected(bool on);
  void point_pos(std::optional<QPointF> point);
  void x_pos(std::optional<double> x);
  /// A grabbed point moved from `from` to `to` (data coordinates), once per mouse move of the drag.
  void drag_selected(QPointF from, QPointF to);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  QVBoxLayout* layout_;

 private:
  struct View {
    QCPRange x, y;
  };
  void style_main_plot();
  void style_strip();
  void align_strip();
  void mouse_press(QMouseEvent* event);
  void mouse_release(QMouseEvent* event);
  void mouse_move(QMouseEvent* event);
  void drag_accepted(const QRect& rect, QMouseEvent* event);
  bool key_press(QKeyEvent* event);
  void show_context_menu(const QPoint& pos);
  void draw_ticks(const std::vector<Reflection>& rows, const QColor& colour);
  View current_view() const;
  void set_view(const View& view);

  QCustomPlot* plot_;
  QCustomPlot* strip_;
  std::optional<std::vector<Reflection>> reflections_;
  QPoint press_pixel_;
  QPointF press_point_;
  Qt::KeyboardModifiers press_modifiers_;
  Qt::MouseButton press_button_ = Qt::NoButton;
  bool custom_drag_ = false;
  bool drag_zoom_ = true;
  enum class Drag { None, Pan, Move } drag_ = Drag::None;
  QPoint last_drag_pixel_;
  bool space_held_ = false;
  std::function<bool(const QPoint&)> grab_test_;
  QPointer<QMenu> menu_;
  View view_at_press_;
  std::vector<View> zoom_back_, zoom_forward_;
};

/// A pattern graph in its own window with navigation over result folders and the job's patterns.
class PopUpDiffGraph : public DiffGraph {
  Q_OBJECT

 public:
  explicit PopUpDiffGraph(QWidget* parent = nullptr);

  QComboBox* folder_combo;
  QToolButton* back_button;
  QLineEdit* patt_field;
  QToolButton* next_button;

  int pattern_index() const { return index_; }
  int pattern_count() const { return count_; }
  void set_pattern_count(int count);
  void set_pattern_index(int index);

 private:
  void update_buttons();
  int index_ = 0;
  int count_ = 1;
};

/// Figure-of-merit graph: the pattern graph with a plain iteration axis.
class FomGraph : public DiffGraph {
  Q_OBJECT

 public:
  explicit FomGraph(QWidget* parent = nullptr);
};

}  // namespace qxgui
