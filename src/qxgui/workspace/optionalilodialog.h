// Small modal prompt for the extra value a geometry needs (polarization or an angle).
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <optional>
#include <utility>

namespace qxgui {

class OptionalIloDialog : public QDialog {
  Q_OBJECT

 public:
  /// `geometry`: "sync", "psd" or "trmf".
  explicit OptionalIloDialog(const QString& geometry, QWidget* parent = nullptr);

  QLineEdit* field;
  /// The field's value; empty while it is not a complete number.
  std::optional<double> value() const;

  /// Asks for the value of `geometry`; empty when cancelled. Tests replace it.
  static std::function<std::optional<double>(const QString& geometry, QWidget* parent)> ask;
};

/// Window title and prompt for a geometry key.
std::pair<QString, QString> optional_ilo_texts(const QString& geometry);

}  // namespace qxgui
