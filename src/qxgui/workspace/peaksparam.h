// "Peak Search Parameters" window: two sliders tuning automatic peak detection.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

namespace qxgui {

/// Sliders for alpha (0.0 to 2.0 in steps of 0.02) and width (0 to 100), starting at the stored values
/// 1.0 and 3.0, each label showing its current value. A tool window that stays above its parent;
/// destroyed when closed.
class PeaksParam : public QWidget {
  Q_OBJECT

 public:
  explicit PeaksParam(QWidget* parent = nullptr);

  double output_alpha = 1.0;
  double output_width = 3.0;

  QLabel* label_alpha;
  QSlider* slider_alpha;
  QLabel* label_width;
  QSlider* slider_width;

 signals:
  /// Current values after every move of either slider, alpha first.
  void values(double alpha, double width);

 private slots:
  void alpha_moved(int position);
  void width_moved(int position);
};

}  // namespace qxgui
