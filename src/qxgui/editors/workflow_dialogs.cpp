// Constraint, restraint and limits dialogs: one row of fields per selected parameter, checked on OK.
#include "qxgui/editors/workflow_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>

#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/forms.h"
#include "qxgui/widgets/bold_label.h"

namespace qxgui {

namespace {

// The validator is a child of the field and is deleted with it. It restricts what can be typed but
// lets a field stay empty, which is why each dialog tests for empty text on OK.
QLineEdit* double_field(QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setValidator(new QDoubleValidator(field));
  return field;
}

// Joins the path in its stored order, whereas the row headings use announced_path(): the path A, B
// reads "A > B" here and "B > A" in the heading.
QString coefficient_message(const ParamPath& path) {
  return "Input a coefficient for parameter '" + path.join(" > ") + "'";
}

/// Runs a dialog whose OK press calls `check`: an empty answer closes it, a message keeps it open.
bool run_checked(QDialog& dialog, QVBoxLayout* layout, const std::function<QString()>& check) {
  dialog.setMinimumWidth(360);  // room for the window title
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // OK goes through the check rather than straight to accept(), so a failed check leaves the
  // dialog open with everything typed so far. Capturing by reference works because the dialog runs
  // to its end before this function returns.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const QString failure = check();
    if (failure.isEmpty())
      dialog.accept();
    else
      critical(&dialog, "Error", failure);
  });
  return exec_form(dialog) == QDialog::Accepted;
}

}  // namespace

// Puts the last element of the path first, so a heading starts with the innermost name: A, B, C
// becomes "C > B > A".
QString announced_path(const ParamPath& path) {
  QStringList reversed;
  for (auto it = path.rbegin(); it != path.rend(); ++it) reversed << *it;
  return reversed.join(" > ");
}

// Returns one pair per path, in the order of `paths`, or nullopt when the dialog is cancelled. The
// coefficients stay as typed text; no conversion to a number takes place here.
std::optional<std::vector<std::pair<ParamPath, QString>>> run_constraint_dialog(
    QWidget* parent, const std::vector<ParamPath>& paths) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Constraint Parameters");
  auto* layout = new QVBoxLayout(&dialog);
  // Entry k belongs to paths[k]; the check and the result both rely on this pairing. The dialog
  // owns the fields, so their text has to be read before it goes out of scope on return.
  std::vector<QLineEdit*> fields;
  for (const ParamPath& path : paths) {
    layout->addWidget(bold_label(announced_path(path), &dialog));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Coefficient", &dialog));
    fields.push_back(double_field(&dialog));
    row->addWidget(fields.back());
    layout->addLayout(row);
  }
  auto check = [&]() -> QString {
    // Stops at the first empty field, so the user is told about one parameter at a time, from the
    // top down.
    for (std::size_t k = 0; k < paths.size(); ++k)
      if (fields[k]->text().isEmpty()) return coefficient_message(paths[k]);
    return {};
  };
  if (!run_checked(dialog, layout, check)) return std::nullopt;
  std::vector<std::pair<ParamPath, QString>> out;
  for (std::size_t k = 0; k < paths.size(); ++k) out.emplace_back(paths[k], fields[k]->text());
  return out;
}

std::optional<RestraintFields> run_restraint_dialog(QWidget* parent, const std::vector<ParamPath>& paths) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Restraint Parameters");
  auto* layout = new QVBoxLayout(&dialog);
  auto* body = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(bold_label("Value", &dialog));
  QLineEdit* value = double_field(&dialog);
  left->addWidget(value);
  left->addWidget(bold_label("Sigma", &dialog));
  QLineEdit* sigma = double_field(&dialog);
  left->addWidget(sigma);
  // Keeps the two fields at the top when the column of coefficients beside them is taller.
  left->addStretch(1);
  body->addLayout(left);
  auto* right = new QVBoxLayout;
  // Filled in the order of `paths`, one coefficient for each parameter of the linear combination.
  std::vector<QLineEdit*> fields;
  for (const ParamPath& path : paths) {
    right->addWidget(bold_label(announced_path(path), &dialog));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Coefficient", &dialog));
    fields.push_back(double_field(&dialog));
    row->addWidget(fields.back());
    right->addLayout(row);
  }
  body->addLayout(right);
  layout->addLayout(body);
  // Value and sigma are tested before the coefficients, and the first gap found is the one
  // reported.
  auto check = [&]() -> QString {
    if (value->text().isEmpty())
      return "Input a value for the result of the linear combination of restraints.";
    if (sigma->text().isEmpty())
      return "Input a sigma for the tolerance of the linear combination of restraints.";
    for (std::size_t k = 0; k < paths.size(); ++k)
      if (fields[k]->text().isEmpty()) return coefficient_message(paths[k]);
    return {};
  };
  if (!run_checked(dialog, layout, check)) return std::nullopt;
  // The coefficients start empty and are appended in path order, so they line up with the
  // parameters that were passed in.
  RestraintFields out{value->text(), sigma->text(), {}};
  for (std::size_t k = 0; k < paths.size(); ++k) out.coefficients.emplace_back(paths[k], fields[k]->text());
  return out;
}

std::optional<std::vector<std::pair<ParamPath, LimitFields>>> run_limits_dialog(
    QWidget* parent, const std::vector<ParamPath>& paths) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Constraint Parameters");
  auto* layout = new QVBoxLayout(&dialog);
  // One group of four fields per path, in the fixed order low, high, boundary, coefficient. The
  // labels and the result below address them by position, so a change of order has to be made in
  // all three places.
  std::vector<std::array<QLineEdit*, 4>> fields;
  for (const ParamPath& path : paths) {
    layout->addWidget(bold_label(announced_path(path), &dialog));
    auto* row = new QHBoxLayout;
    // The boundary is a plain field because it takes an integer validator for 0 to 1, not the one
    // for decimal numbers.
    std::array<QLineEdit*, 4> four{double_field(&dialog), double_field(&dialog), new QLineEdit(&dialog),
                                   double_field(&dialog)};
    four[2]->setValidator(new QIntValidator(0, 1, four[2]));
    const char* labels[] = {"Low:", "High:", "Boundary (0 or 1):", "Coefficient:"};
    for (int k = 0; k < 4; ++k) {
      row->addWidget(new QLabel(labels[k], &dialog));
      row->addWidget(four[static_cast<std::size_t>(k)]);
    }
    fields.push_back(four);
    layout->addLayout(row);
  }
  // All four fields of a parameter are required; one empty field is enough to keep the dialog
  // open.
  auto check = [&]() -> QString {
    for (std::size_t k = 0; k < paths.size(); ++k)
      for (QLineEdit* field : fields[k])
        if (field->text().isEmpty()) return coefficient_message(paths[k]);
    return {};
  };
  if (!run_checked(dialog, layout, check)) return std::nullopt;
  std::vector<std::pair<ParamPath, LimitFields>> out;
  for (std::size_t k = 0; k < paths.size(); ++k)
    out.push_back(
        {paths[k], {fields[k][0]->text(), fields[k][1]->text(), fields[k][2]->text(), fields[k][3]->text()}});
  return out;
}

// Returns each site together with its new label and element, in the order of `sites`, or nullopt
// on cancel. Whether a label is already in use isn't checked here.
std::optional<SiteCopies> run_duplicate_dialog(QWidget* parent,
                                               const std::vector<std::pair<QString, QString>>& sites) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Duplicate Sites");
  auto* layout = new QVBoxLayout(&dialog);
  auto* grid = new QGridLayout;
  grid->addWidget(bold_label("Site(s) to be duplicated:", &dialog), 0, 0);
  grid->addWidget(bold_label("New Site Label", &dialog), 0, 1);
  grid->addWidget(bold_label("New Site Element", &dialog), 0, 2);
  std::vector<std::pair<QLineEdit*, QLineEdit*>> fields;
  for (std::size_t k = 0; k < sites.size(); ++k) {
    // Row 0 holds the headings, so site 0 goes into row 1.
    const int row = static_cast<int>(k) + 1;
    grid->addWidget(new QLabel(sites[k].first + " > " + sites[k].second, &dialog), row, 0);
    auto* label = new QLineEdit(&dialog);
    // The index in the object name counts from 0 like `sites`, not like the grid row: the first
    // site has "new_label_0" and "new_element_0".
    label->setObjectName("new_label_" + QString::number(k));
    auto* element = new QLineEdit(&dialog);
    element->setObjectName("new_element_" + QString::number(k));
    grid->addWidget(label, row, 1);
    grid->addWidget(element, row, 2);
    fields.emplace_back(label, element);
  }
  layout->addLayout(grid);
  // Text of blanks alone counts as empty. The result is trimmed in the same way, so what passes
  // here can't come out empty below.
  auto check = [&]() -> QString {
    for (const auto& [label, element] : fields)
      if (label->text().trimmed().isEmpty() || element->text().trimmed().isEmpty())
        return "Empty fields, input a value";
    return {};
  };
  if (!run_checked(dialog, layout, check)) return std::nullopt;
  SiteCopies out;
  for (std::size_t k = 0; k < sites.size(); ++k)
    out.push_back({sites[k], {fields[k].first->text().trimmed(), fields[k].second->text().trimmed()}});
  return out;
}

}  // namespace qxgui
