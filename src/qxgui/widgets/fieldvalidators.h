// Input validators for the panels' number fields: ranges refused while typing, C locale.
#pragma once

#include <QDoubleValidator>
#include <QIntValidator>

namespace qxgui {

/// Integers in [bottom, top]; a text that no further typing can bring into range is refused.
class RangeIntValidator : public QIntValidator {
 public:
  RangeIntValidator(int bottom, int top, QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;
};

/// Reals in [bottom, top] with at most `decimals` decimals; values beyond the range are refused.
class RangeDoubleValidator : public QDoubleValidator {
 public:
  RangeDoubleValidator(double bottom, double top, int decimals, QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;
};

/// Any integer (C locale).
QIntValidator* integer_validator(QObject* parent);
/// Any real number in plain or exponent notation (C locale).
QDoubleValidator* real_validator(QObject* parent);

}  // namespace qxgui
