// Panel fields of the project file.
#include "qxgui/project/project_fields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <set>

#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/protocols/qxsearchparams.h"

namespace qxgui {
namespace {

// Saves a panel's input widgets as a JSON object keyed by object name and puts such an object
// back. Saving and loading both pick their widgets through one filter, so with the same skip list
// and the same panel a name leads to the same widget both ways. Separately, two tables pair fixed
// file keys with line edits and leave their text alone.
bool skipped(const QWidget* widget, const QList<const QWidget*>& skip) {
  for (const QWidget* s : skip)
    if (s && (widget == s || s->isAncestorOf(widget))) return true;
  return false;
}

/// Named widgets of kind W, first of each name, outside `skip`; line edits inside choosers and spin
/// boxes belong to those.
template <class W>
QList<W*> named(const QWidget* panel, const QList<const QWidget*>& skip) {
  QList<W*> out;
  std::set<QString> seen;
  for (W* w : panel->findChildren<W*>()) {
    const QString name = w->objectName();
    // The name is recorded last, after the other tests: a widget inside a skipped area does not
    // use up its name, and a later one outside still counts.
    if (name.isEmpty() || name.startsWith("qt_") || skipped(w, skip) || !seen.insert(name).second) continue;
    if constexpr (std::is_same_v<W, QLineEdit>) {
      if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
        continue;
    }
    out << w;
  }
  return out;
}

}  // namespace

// The keys are the spelling in the file, so renaming one loses its saved value. Note that "s0"
// pairs with a quan_ field and "s1" with a scan_ field. The pointers are borrowed from the panel.
FieldKeys search_field_keys(const SearchParams& p) {
  return {{"cheborder", p.cheb_order},
          {"windowfouri", p.window_fourier},
          {"cyclefouri", p.cycles_fourier},
          {"scanr0", p.scan_r0},
          {"scanr1", p.scan_r1},
          {"scanr2", p.scan_r2},
          {"scanncy", p.scan_ncy},
          {"scanste", p.scan_ste},
          {"scanrat", p.scan_rat},
          {"scanran", p.scan_ran},
          {"scanrpr", p.scan_rpr},
          {"scanrgl", p.scan_rgl},
          {"foma", p.fom_a},
          {"fomb", p.fom_b},
          {"fomc", p.fom_c},
          {"fomd", p.fom_d},
          {"quanr0", p.quan_r0},
          {"quanr1", p.quan_r1},
          {"quanr2", p.quan_r2},
          {"quanncy", p.quan_ncy},
          {"quanste", p.quan_ste},
          {"quanrat", p.quan_rat},
          {"quanran", p.quan_ran},
          {"quanrpr", p.quan_rpr},
          {"quanrgl", p.quan_rgl},
          {"s0", p.quan_s0},
          {"s1", p.scan_s1},
          {"degelder", p.degelder}};
}

// Keys such as "cheborder" occur in the search table too, so the two sets need separate prefixes
// in the file.
FieldKeys auto_field_keys(const AutoRietveld& p) {
  return {{"cheborder", p.cheb_order},
          {"windowfouri", p.window_fourier},
          {"cyclefouri", p.cycles_fourier},
          {"ncy", p.line_ncy},
          {"ste", p.line_ste},
          {"rat", p.rat},
          {"ran", p.ran},
          {"rpr", p.rpr},
          {"rgl", p.rgl},
          {"fixspc", p.line_elements}};
}

// All widget kinds share one object, so a name must be unique across kinds: a later loop would
// overwrite the entry of an earlier one.
Json panel_fields(const QWidget* panel, const QList<const QWidget*>& skip) {
  Json out = Json::object();
  for (auto* w : named<QLineEdit>(panel, skip)) out[w->objectName().toStdString()] = w->text().toStdString();
  for (auto* w : named<QComboBox>(panel, skip)) out[w->objectName().toStdString()] = w->currentIndex();
  for (auto* w : named<QCheckBox>(panel, skip))
    out[w->objectName().toStdString()] = static_cast<int>(w->checkState());
  for (auto* w : named<QSpinBox>(panel, skip)) out[w->objectName().toStdString()] = w->value();
  for (auto* w : named<QDoubleSpinBox>(panel, skip)) out[w->objectName().toStdString()] = w->value();
  return out;
}

void set_panel_fields(QWidget* panel, const Json& fields, const QList<const QWidget*>& skip) {
  if (!fields.is_object()) return;
  auto value = [&](const QWidget* w) -> const Json* {
    const auto it = fields.find(w->objectName().toStdString());
    return it == fields.end() ? nullptr : &*it;
  };
  // Setters emit change signals, so connected slots run during these loops; a spin box that a
  // chooser's slot alters still gets its saved value afterwards.
  for (auto* w : named<QLineEdit>(panel, skip))
    if (const Json* v = value(w); v && v->is_string())
      w->setText(QString::fromStdString(v->get<std::string>()));
  // A saved -1, meaning no selection, passes the test and clears the chooser. With 3 entries, 2 is
  // set and 3 is ignored.
  for (auto* w : named<QComboBox>(panel, skip))
    if (const Json* v = value(w); v && v->is_number_integer() && v->get<int>() < w->count())
      w->setCurrentIndex(v->get<int>());
  // Clamping keeps the number within Qt's three check states: 5 becomes 2, checked.
  for (auto* w : named<QCheckBox>(panel, skip))
    if (const Json* v = value(w); v && v->is_number_integer())
      w->setCheckState(static_cast<Qt::CheckState>(std::clamp(v->get<int>(), 0, 2)));
  for (auto* w : named<QSpinBox>(panel, skip))
    if (const Json* v = value(w); v && v->is_number()) w->setValue(v->get<int>());
  for (auto* w : named<QDoubleSpinBox>(panel, skip))
    if (const Json* v = value(w); v && v->is_number()) w->setValue(v->get<double>());
}

}  // namespace qxgui
