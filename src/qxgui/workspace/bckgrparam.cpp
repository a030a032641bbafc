// Background slider window.
#include "qxgui/workspace/bckgrparam.h"

#include <QFormLayout>
#include <charconv>

namespace qxgui {

// std::to_chars gives the shortest digits that read back as the same double and ignores the
// locale, so the decimal mark is a point on every desktop. It writes 7.0 as "7", which gets ".0"
// added; text with an exponent is left alone, since a suffix there would spoil the number.
QString slider_value_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
  if (!text.contains('.') && !text.contains('e')) text += ".0";
  return text;
}

namespace {

QSlider* make_slider(QWidget* parent, const char* name, int minimum, int maximum, int position) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(name);
  // The range must precede the value: a QSlider clamps to its current range, 0 to 99 by default,
  // so -15 would be lost.
  slider->setRange(minimum, maximum);
  slider->setValue(position);
  slider->setTickPosition(QSlider::NoTicks);
  return slider;
}

}  // namespace

BckgrParam::BckgrParam(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Background Parameters");
  auto* form = new QFormLayout(this);
  label_lambda = new QLabel("log_lambda: " + slider_value_text(output_lambda), this);
  // Positions count tenths, so 70 and -15 must stay in step with the starting constants 7.0 and
  // -1.5.
  slider_lambda = make_slider(this, "slider_lambda", -100, 100, 70);
  label_p = new QLabel("log_p: " + slider_value_text(output_p), this);
  slider_p = make_slider(this, "slider_p", -100, -1, -15);
  form->addRow(label_lambda, slider_lambda);
  form->addRow(label_p, slider_p);
  resize(360, sizeHint().height());
  connect(slider_lambda, &QSlider::valueChanged, this, &BckgrParam::lambda_moved);
  connect(slider_p, &QSlider::valueChanged, this, &BckgrParam::p_moved);
}

void BckgrParam::lambda_moved(int position) {
  // Dividing by 10.0 keeps the label short: 3 / 10.0 prints as 0.3, while 3 * 0.1 would print as
  // 0.30000000000000004.
  output_lambda = position / 10.0;
  label_lambda->setText("log_lambda: " + slider_value_text(output_lambda));
  emit values(output_p, output_lambda);
}

void BckgrParam::p_moved(int position) {
  output_p = position / 10.0;
  label_p->setText("log_p: " + slider_value_text(output_p));
  emit values(output_p, output_lambda);
}

}  // namespace qxgui
