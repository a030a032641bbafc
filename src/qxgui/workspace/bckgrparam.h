// "Background Parameters" window: two sliders tuning the automatic background estimate.
#pragma once

#include <QGridLayout>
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

/// One row of a slider window: what the parameter does (grey, small), the value label at the width of
/// `widest` so that the slider does not move as the value changes, and the slider.
void add_slider_row(QGridLayout* grid, int row, const QString& meaning, QLabel* label, const QString& widest,
                    QSlider* slider);
/// The window's OK button under the rows: the values are in use already, OK closes the window.
void add_ok_row(QGridLayout* grid, int row, QWidget* window);

}  // namespace qxgui
