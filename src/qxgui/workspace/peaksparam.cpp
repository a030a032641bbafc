// Peak slider window.
#include "qxgui/workspace/peaksparam.h"

#include <QGridLayout>

#include "qxgui/workspace/bckgrparam.h"

namespace qxgui {

namespace {

constexpr double kAlphaStep = 50.0;  // slider positions per unit of alpha

}  // namespace

// Builds the window from the initial values of output_alpha and output_width, which are set before
// this body runs. Nothing is emitted during construction, so whoever opens the window reads these
// two fields for the first calculation.
PeaksParam::PeaksParam(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Peak Search Parameters");
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  // The sliders start where the stored values are, and the labels show them from the start.
  label_alpha = new QLabel("alpha: " + slider_value_text(output_alpha), this);
  slider_alpha = new QSlider(Qt::Horizontal, this);
  slider_alpha->setObjectName("slider_alpha");
  slider_alpha->setRange(0, 100);
  // The inverse of alpha_moved: 1.0 becomes position 50 of 100.
  slider_alpha->setValue(static_cast<int>(output_alpha * kAlphaStep));
  label_width = new QLabel("width: " + QString::number(static_cast<int>(output_width)) + " points", this);
  slider_width = new QSlider(Qt::Horizontal, this);
  slider_width->setObjectName("slider_width");
  slider_width->setRange(0, 100);
  slider_width->setValue(static_cast<int>(output_width));
  add_slider_row(
      grid, 0, "Prominence threshold (alpha, in standard deviations of the signal): larger finds fewer peaks",
      label_alpha, "alpha: 1.98", slider_alpha);
  add_slider_row(grid, 1, "Smallest peak width at half prominence, in data points", label_width,
                 "width: 100 points", slider_width);
  add_ok_row(grid, 2, this);
  // The height hint is asked for once all rows are in the grid, so that it covers them.
  resize(420, sizeHint().height());
  // Connected after the setValue calls above, which would otherwise run the slots while the window
  // is still being built.
  connect(slider_alpha, &QSlider::valueChanged, this, &PeaksParam::alpha_moved);
  connect(slider_width, &QSlider::valueChanged, this, &PeaksParam::width_moved);
}

void PeaksParam::alpha_moved(int position) {
  // The divisor is a double, so the fraction survives: position 75 gives 1.5.
  output_alpha = position / kAlphaStep;
  label_alpha->setText("alpha: " + slider_value_text(output_alpha));
  emit values(output_alpha, output_width);
}

void PeaksParam::width_moved(int position) {
  // Stored before the signal goes out, because both sliders' slots send the pair of stored values.
  output_width = position;
  label_width->setText("width: " + QString::number(position) + " points");
  emit values(output_alpha, output_width);
}

}  // namespace qxgui
