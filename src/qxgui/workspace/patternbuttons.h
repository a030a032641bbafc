// The row of entry buttons and chooser shared by the manual and automatic refinement panels.
#pragma once

#include <QComboBox>
#include <QHBoxLayout>
#include <QToolButton>

namespace qxgui {

struct PatternButtons {
  QToolButton* button_minusminus;
  QToolButton* button_minus;
  QComboBox* pattern_combo;
  QToolButton* button_plus;
  QToolButton* button_plusplus;
};

/// Appends minus-minus, minus, the stretching chooser, plus and plus-plus to the row, all disabled.
PatternButtons add_pattern_buttons(QHBoxLayout* row, QWidget* parent);

}  // namespace qxgui
