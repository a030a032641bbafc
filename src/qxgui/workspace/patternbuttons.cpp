// Entry buttons and chooser of the refinement panels.
#include "qxgui/workspace/patternbuttons.h"

#include "qxgui/widgets/icons.h"

namespace qxgui {
namespace {

// Buttons start disabled; whoever uses the row has to enable them once there is something to act
// on. The object name lets the widget be found by name.
QToolButton* make_button(QWidget* parent, const char* name, const char* icon_name, const char* tip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon(icon_name));
  button->setToolTip(tip);
  button->setMinimumSize(28, 28);
  button->setEnabled(false);
  return button;
}

}  // namespace

// Creates the widgets first and then places them from left to right. The returned struct holds
// plain pointers: the widgets belong to their Qt parent, so the caller must not delete them and
// must not use them after the parent is gone.
PatternButtons add_pattern_buttons(QHBoxLayout* row, QWidget* parent) {
  PatternButtons b{};
  b.button_minusminus =
      make_button(parent, "button_minusminus", "fa5s.minus-square", "Eliminate ALL entries");
  b.button_minus = make_button(parent, "button_minus", "fa5s.minus", "Eliminate current entry");
  b.pattern_combo = new QComboBox(parent);
  b.pattern_combo->setObjectName("pattern_combo");
  b.pattern_combo->setEnabled(false);
  b.pattern_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  b.button_plus = make_button(parent, "button_plus", "fa5s.plus", "Add selection phases to current entry");
  b.button_plusplus =
      make_button(parent, "button_plusplus", "fa5s.plus-square", "Add selection phases to ALL entries");
  row->addWidget(b.button_minusminus);
  row->addWidget(b.button_minus);
  // The stretch factor of 1 gives the chooser the spare width, while the buttons keep their size.
  row->addWidget(b.pattern_combo, 1);
  row->addWidget(b.button_plus);
  row->addWidget(b.button_plusplus);
  return b;
}

}  // namespace qxgui
