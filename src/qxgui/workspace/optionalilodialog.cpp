/*
 * Asks for one number in a modal box whose title and prompt depend on the geometry key. The text
 * is parsed in the C locale by value(), which both drives the OK button and supplies the result.
 * Callers go through the replaceable function ask, which builds the dialog, blocks until it closes
 * and returns empty on cancel.
 */
#include "qxgui/workspace/optionalilodialog.h"

#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qxgui {

// A key other than "sync" or "psd" falls through to the TRMF texts.
std::pair<QString, QString> optional_ilo_texts(const QString& geometry) {
  if (geometry == "sync") return {"SYNC Polarization", "Give value of Polarization"};
  if (geometry == "psd") return {"PSD Angle", "Give value of incident fixed angle (degrees)"};
  return {"TRMF Angle", "Give value of incident angle with respect to normal (degrees)"};
}

OptionalIloDialog::OptionalIloDialog(const QString& geometry, QWidget* parent) : QDialog(parent) {
  const auto [title, prompt] = optional_ilo_texts(geometry);
  setWindowTitle(title);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(prompt));
  field = new QLineEdit("0.0");
  auto* validator = new QDoubleValidator(field);
  // The validator must use the same locale as value(), or the field could accept a decimal comma
  // that the parser reads differently.
  validator->setLocale(QLocale::c());
  field->setValidator(validator);
  layout->addWidget(field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // OK only while the field holds a complete number.
  auto* ok = buttons->button(QDialogButtonBox::Ok);
  // The starting text "0.0" already parses, so OK begins enabled. Clearing the field or leaving a
  // lone "-" disables it until a full number is back.
  connect(field, &QLineEdit::textChanged, ok, [this, ok] { ok->setEnabled(value().has_value()); });
}

std::optional<double> OptionalIloDialog::value() const {
  bool ok = false;
  const double v = QLocale::c().toDouble(field->text().trimmed(), &ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

std::function<std::optional<double>(const QString&, QWidget*)> OptionalIloDialog::ask =
    [](const QString& geometry, QWidget* parent) -> std::optional<double> {
  OptionalIloDialog dialog(geometry, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.value();
};

}  // namespace qxgui
