// "Background Parameters" window: two sliders tuning the automatic background estimate.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QWidget>

namespace qxgui {

/// Starting values of the automatic background (base-10 logarithms of the asymmetry p and the
/// smoothing lambda); the window's sliders start there and runs without a window use them.
inline constexpr double kBackgroundLogP = -1.5;
inline constexpr double kBackgroundLogLambda = 7.0;

/// Sliders for log_lambda (-10.0 to 10.0) and log_p (-10.0 to -0.1), in steps of 0.1, each label showing
/// its current value. A tool window that stays above its parent; destroyed when closed.
class BckgrParam : public QWidget {
  Q_OBJECT

 public:
  explicit BckgrParam(QWidget* parent = nullptr);

  double output_lambda = kBackgroundLogLambda;
  double output_p = kBackgroundLogP;

  QLabel* label_lambda;
  QSlider* slider_lambda;
  QLabel* label_p;
  QSlider* slider_p;

 signals:
  /// Current values after every move of either slider, log_p first.
  void values(double log_p, double log_lambda);

 private slots:
  void lambda_moved(int position);
  void p_moved(int position);
};

/// Shortest decimal text of a double with at least one decimal (7.0, -1.5, 1.98).
QString slider_value_text(double value);

}  // namespace qxgui
