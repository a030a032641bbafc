// Background slider window.
#include "qxgui/workspace/bckgrparam.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <charconv>

namespace qxgui {

// std::to_chars without a format writes the shortest text that reads back as the same double,
// whatever the locale. It adds no terminating null, so the length has to come from result.ptr.
QString slider_value_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
  // 7 arrives as "7" and becomes "7.0"; -1.5 stays as it is. Exponent text must stay untouched,
  // since "1e+30.0" would be no number.
  if (!text.contains('.') && !text.contains('e')) text += ".0";
  return text;
}

// Each row takes two grid rows, so row 1 fills grid rows 2 and 3. The label needs its parent
// beforehand, because the caption is created under the same one.
void add_slider_row(QGridLayout* grid, int row, const QString& meaning, QLabel* label, const QString& widest,
                    QSlider* slider) {
  auto* caption = new QLabel(meaning, label->parentWidget());
  caption->setStyleSheet("color: rgb(90, 90, 90);");
  QFont small = caption->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  caption->setFont(small);
  grid->addWidget(caption, 2 * row, 0, 1, 2);
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(widest) + 6);
  grid->addWidget(label, 2 * row + 1, 0);
  grid->addWidget(slider, 2 * row + 1, 1);
  label->setToolTip(meaning);
  slider->setToolTip(meaning);
}

// `row` counts slider rows: after two of them, row 2 lands in grid row 4.
void add_ok_row(QGridLayout* grid, int row, QWidget* window) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, window);
  grid->addWidget(buttons, 2 * row, 0, 1, 2);
  QObject::connect(buttons, &QDialogButtonBox::accepted, window, &QWidget::close);
}

namespace {

QSlider* make_slider(QWidget* parent, const char* name, int minimum, int maximum, int position) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setTickPosition(QSlider::NoTicks);
  return slider;
}

}  // namespace

BckgrParam::BckgrParam(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Background Parameters");
  auto* grid = new QGridLayout(this);
  grid->setColumnStretch(1, 1);
  label_lambda = new QLabel("log_lambda: " + slider_value_text(output_lambda), this);
  // Slider positions are tenths, so 70 means 7.0. The start positions must agree with the header's
  // two constants, as nothing derives them.
  slider_lambda = make_slider(this, "slider_lambda", -100, 100, 70);
  label_p = new QLabel("log_p: " + slider_value_text(output_p), this);
  slider_p = make_slider(this, "slider_p", -100, -1, -15);
  add_slider_row(grid, 0, "Smoothing (log10 of lambda): larger gives a smoother background", label_lambda,
                 "log_lambda: -10.0", slider_lambda);
  add_slider_row(grid, 1, "Asymmetry (log10 of p): smaller keeps the background further under the peaks",
                 label_p, "log_p: -10.0", slider_p);
  add_ok_row(grid, 2, this);
  resize(420, sizeHint().height());
  // Connected after the start positions are set, so building the window emits no values().
  connect(slider_lambda, &QSlider::valueChanged, this, &BckgrParam::lambda_moved);
  connect(slider_p, &QSlider::valueChanged, this, &BckgrParam::p_moved);
}

void BckgrParam::lambda_moved(int position) {
  output_lambda = position / 10.0;
  label_lambda->setText("log_lambda: " + slider_value_text(output_lambda));
  // Both arguments are doubles, so swapping them would still compile; log_p goes first.
  emit values(output_p, output_lambda);
}

void BckgrParam::p_moved(int position) {
  output_p = position / 10.0;
  label_p->setText("log_p: " + slider_value_text(output_p));
  emit values(output_p, output_lambda);
}

}  // namespace qxgui
