// Input validators for the panels' number fields.
#include "qxgui/widgets/fieldvalidators.h"

#include <QLocale>

namespace qxgui {

RangeIntValidator::RangeIntValidator(int bottom, int top, QObject* parent)
    : QIntValidator(bottom, top, parent) {
  setLocale(QLocale::c());
}

QValidator::State RangeIntValidator::validate(QString& input, int& pos) const {
  const State state = QIntValidator::validate(input, pos);
  if (state != Intermediate) return state;
  bool ok = false;
  const qlonglong value = input.trimmed().toLongLong(&ok);
  if (!ok) return state;  // empty text or a lone sign
  // Appending digits moves a value away from zero: past the far end, or at zero below a
  // positive range, it can never come back into range.
  if (value > top() && top() >= 0) return Invalid;
  if (value < bottom() && bottom() <= 0) return Invalid;
  if (value == 0 && bottom() > 0) return Invalid;
  if (value < 0 && bottom() > 0) return Invalid;
  return Intermediate;
}

RangeDoubleValidator::RangeDoubleValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent) {
  setLocale(QLocale::c());
  setNotation(StandardNotation);
}

QValidator::State RangeDoubleValidator::validate(QString& input, int& pos) const {
  const State state = QDoubleValidator::validate(input, pos);
  if (state != Intermediate) return state;
  bool ok = false;
  const double value = input.trimmed().toDouble(&ok);
  if (!ok) return state;
  if (value > top() && top() >= 0) return Invalid;
  if (value < bottom() && bottom() <= 0) return Invalid;
  return Intermediate;
}

QIntValidator* integer_validator(QObject* parent) {
  auto* validator = new QIntValidator(parent);
  validator->setLocale(QLocale::c());
  return validator;
}

QDoubleValidator* real_validator(QObject* parent) {
  auto* validator = new QDoubleValidator(parent);
  validator->setLocale(QLocale::c());
  return validator;
}

}  // namespace qxgui
