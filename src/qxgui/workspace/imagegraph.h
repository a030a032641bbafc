// "Contour Plot" window: a series of patterns as a colour image, one band per entry, with row marking.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QList>
#include <map>
#include <vector>

#include <qcustomplot.h>

#include "qxfunctions/signals/diffraction_signal.h"

namespace qxgui {

/// The 256-entry rainbow lookup table (violet-blue, cyan, green, yellow, red).
QCPColorGradient rainbow_gradient();

class ContourGraph : public QDialog {
  Q_OBJECT

 public:
  explicit ContourGraph(QWidget* parent = nullptr);

  /// Builds the image from the patterns and shows it; std::runtime_error when the point counts differ.
  void parse_data(const std::vector<qx::DiffractionSignal>& patterns);
  /// Rows of the marked lines, in the order they were first marked.
  QList<int> get_outputs() const;
  void remove_all_lines();

  QCheckBox* set_checks;
  QDialogButtonBox* buttons;
  QCustomPlot* plot() const { return plot_; }
  QCPColorMap* color_map() const { return map_; }
  QCPColorScale* color_scale() const { return scale_; }

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  double pixel_width() const { return pixel_width_; }
  QCPRange levels() const { return map_->dataRange(); }
  QCPRange initial_levels() const { return initial_levels_; }

  /// Gestures, callable directly: a left click at data y, a hover at data y, Delete, a wheel step.
  void mark_row(double y);
  void hover_row(double y);
  void delete_nearest_line();
  void wheel_levels(Qt::KeyboardModifiers modifiers, int steps);
  /// Zooms to the box and rescales the levels to the pixels inside it.
  void zoom_to(const QCPRange& x, const QCPRange& y);
  /// Fits the view to the image and restores the initial levels.
  void reset_view();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rescale_levels_to_view();

  QCustomPlot* plot_;
  QCPColorMap* map_;
  QCPColorScale* scale_;
  std::vector<double> image_;  // rows_ x columns_, row-major
  int rows_ = 0;
  int columns_ = 0;
  double first_x_ = 0.0;
  double last_x_ = 0.0;
  double pixel_width_ = 1.0;
  QCPRange initial_levels_;
  std::map<int, QCPItemStraightLine*> lines_;
  QList<int> line_order_;
  int hovered_row_ = 0;
  QPoint press_pixel_;
};

}  // namespace qxgui
