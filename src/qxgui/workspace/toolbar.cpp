/*
 * Browses imported entries with a combo box, steps through the patterns inside an entry and
 * collects the check marks of a grid shown in a drop-down menu. init_toolbar rebuilds names, combo
 * and grid from the entries, then read_checks turns the grid into the public checked lists and
 * emits checks(). Moving to another pattern goes through update_combo, which ends in the combo's
 * currentIndexChanged, the signal that tells listeners to redraw. The combo index and the text of
 * patt_num are the only record of the current position, so both must be set before update_buttons
 * runs.
 */
#include "qxgui/workspace/toolbar.h"

#include <QFileInfo>
#include <QMenu>
#include <QSignalBlocker>
#include <QWidgetAction>

#include "qxgui/widgets/icons.h"

namespace qxgui {

namespace {

// Enables the arrows for position index among count items. With three items, index 0 allows only
// next, 1 allows both and 2 only back. An index of -1 is treated like the first position, and with
// one item or none both arrows are off.
void apply_button_rule(QWidget* back, QWidget* next, int count, int index) {
  if (count <= 1) {
    back->setEnabled(false);
    next->setEnabled(false);
  } else if (index + 1 >= count) {
    back->setEnabled(true);
    next->setEnabled(false);
  } else if (index <= 0) {
    back->setEnabled(false);
    next->setEnabled(true);
  } else {
    back->setEnabled(true);
    next->setEnabled(true);
  }
}

QToolButton* tool_button(const QString& icon_name, const QString& object_name) {
  auto* button = new QToolButton;
  button->setIcon(icon(icon_name));
  button->setObjectName(object_name);
  return button;
}

}  // namespace

QString base_name(const std::string& path) {
  // Only the last extension is removed: "scan.01.xy" becomes "scan.01".
  return QFileInfo(QString::fromStdString(path)).completeBaseName();
}

Toolbar::Toolbar(QWidget* parent) : QToolBar(parent) {
  setObjectName("patternToolbar");
  back_button = tool_button("fa5s.caret-left", "buttonEntryBack");
  back_button->setAutoRepeat(true);
  back_button->setAutoRepeatDelay(500);
  combo = new QComboBox;
  combo->setObjectName("comboEntries");
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  combo->setMinimumContentsLength(16);
  next_button = tool_button("fa5s.caret-right", "buttonEntryNext");
  next_button->setAutoRepeat(true);
  next_button->setAutoRepeatDelay(500);
  patt_back_button = tool_button("fa5s.caret-left", "buttonPattBack");
  patt_label = new QLabel("PATT: ");
  patt_num = new QLineEdit;
  patt_num->setObjectName("linePattNum");
  patt_num->setReadOnly(true);
  patt_num->setFixedWidth(40);
  patt_next_button = tool_button("fa5s.caret-right", "buttonPattNext");
  checks_label = new QLabel("Pattern Checks");
  grid_button = tool_button("fa5s.chevron-right", "buttonChecks");
  grid_button->setCheckable(true);
  grid_button->setPopupMode(QToolButton::InstantPopup);
  grid_menu_ = new QMenu(grid_button);
  grid_button->setMenu(grid_menu_);
  contour_button = new QPushButton("Contour Plot");
  contour_button->setObjectName("buttonContour");

  addWidget(back_button);
  addWidget(combo);
  addWidget(next_button);
  addSeparator();
  addWidget(patt_back_button);
  addWidget(patt_label);
  addWidget(patt_num);
  addWidget(patt_next_button);
  addSeparator();
  addWidget(checks_label);
  addWidget(grid_button);
  addSeparator();
  addWidget(contour_button);
  for (QWidget* w : std::initializer_list<QWidget*>{back_button, combo, next_button, patt_back_button,
                                                    patt_label, patt_num, patt_next_button, checks_label,
                                                    grid_button, contour_button}) {
    // Nothing can be browsed before entries arrive; init_toolbar switches the controls on.
    w->setEnabled(false);
  }

  connect(back_button, &QToolButton::clicked, this, [this] {
    // The bounds are checked here as well as through the enabled state, so an auto-repeated click
    // cannot step past the first entry.
    if (combo->currentIndex() > 0) combo->setCurrentIndex(combo->currentIndex() - 1);
  });
  connect(next_button, &QToolButton::clicked, this, [this] {
    if (combo->currentIndex() + 1 < combo->count()) combo->setCurrentIndex(combo->currentIndex() + 1);
  });
  // No bounds check here: the step relies on update_buttons having disabled the arrow at either
  // end.
  connect(patt_back_button, &QToolButton::clicked, this,
          [this] { update_combo(current_entry(), pattern_index() - 1); });
  connect(patt_next_button, &QToolButton::clicked, this,
          [this] { update_combo(current_entry(), pattern_index() + 1); });
  connect(combo, &QComboBox::currentIndexChanged, this, [this] { update_buttons(); });
  connect(grid_menu_, &QMenu::aboutToShow, this, [this] {
    if (grid_) {
      // The grid is replaced on each import, so the menu is sized again whenever it opens, with 4
      // extra pixels each way around the grid.
      grid_->setFixedSize(grid_->fitted_size());
      grid_menu_->setFixedSize(grid_->fitted_size() + QSize(4, 4));
    }
  });
  connect(grid_menu_, &QMenu::aboutToHide, this, [this] { grid_button->setChecked(false); });
}

int Toolbar::pattern_index() const {
  bool ok = false;
  // The read-only field doubles as storage for the pattern index; its empty text fails to parse
  // and yields -1.
  const int index = patt_num->text().toInt(&ok);
  return ok ? index : -1;
}

// The first entry's pattern count stands for all entries. Where another entry has fewer patterns,
// update_combo shows an empty name for it.
int Toolbar::pattern_count() const { return names.isEmpty() ? 0 : static_cast<int>(names.front().size()); }

void Toolbar::clear_toolbar() {
  // Goes first because init_toolbar enables the controls and writes "0" into the pattern field;
  // the lines below undo both.
  init_toolbar({});
  for (QWidget* w : std::initializer_list<QWidget*>{combo, next_button, checks_label, contour_button,
                                                    patt_next_button, patt_label, patt_num, grid_button}) {
    w->setEnabled(false);
  }
  patt_num->clear();
  checked_code.clear();
  checked_sum.clear();
  checked_index.clear();
  emit checks(checked_index);
}

void Toolbar::init_toolbar(const std::vector<Entry>& entries) {
  for (QWidget* w : std::initializer_list<QWidget*>{combo, next_button, checks_label, contour_button,
                                                    patt_next_button, patt_label, patt_num, grid_button}) {
    w->setEnabled(true);
  }
  back_button->setEnabled(false);
  patt_back_button->setEnabled(false);

  // Holds back currentIndexChanged while the combo is emptied and refilled, so listeners do not
  // react to a half-built list.
  const QSignalBlocker blocker(combo);
  names.clear();
  combo->clear();
  for (const Entry& entry : entries) {
    QStringList entry_names;
    for (const auto& pattern : entry) entry_names << base_name(pattern.filename);
    names << entry_names;
    // value(0) gives an empty string for an entry without patterns, so combo rows still match
    // entry indices.
    combo->addItem(entry_names.value(0));
  }
  patt_num->setText("0");

  if (grid_action_) {
    grid_menu_->removeAction(grid_action_);
    // Deleted later rather than at once, because this may run while an event of the old grid is
    // still being handled. The action owns the grid set as its default widget and takes it along.
    grid_action_->deleteLater();
  }
  const int columns = entries.empty() ? 0 : static_cast<int>(entries.front().size());
  auto* grid = new CheckTableWidget(static_cast<int>(entries.size()), columns, names);
  grid->setObjectName("checkTable");
  grid_action_ = new QWidgetAction(grid_menu_);
  grid_action_->setDefaultWidget(grid);
  grid_menu_->addAction(grid_action_);
  grid_ = grid;
  connect(grid, &CheckTableWidget::cellChecked, this, &Toolbar::read_checks);
  connect(grid, &CheckTableWidget::show_cell, this, &Toolbar::update_combo);

  read_checks();
  update_buttons();
  // Signals are reopened before the blocker ends. Adding the first item already made index 0
  // current, so setting 0 alone would emit nothing; the detour through -1 forces the change. With
  // entries present, listeners therefore receive -1 first and then 0.
  combo->blockSignals(false);
  combo->setCurrentIndex(-1);
  combo->setCurrentIndex(0);
}

void Toolbar::read_checks() {
  checked_code = grid_ ? grid_->return_checked_matrix() : std::vector<std::vector<int>>{};
  checked_sum.clear();
  checked_index.clear();
  for (std::size_t r = 0; r < checked_code.size(); ++r) {
    int sum = 0;
    // A row counts as checked when its sum is above zero: {0, 1, 1} gives 2 and puts the row into
    // checked_index, which ends up in ascending order.
    for (int v : checked_code[r]) sum += v;
    checked_sum.push_back(sum);
    if (sum > 0) checked_index << static_cast<int>(r);
  }
  emit checks(checked_index);
}

void Toolbar::update_buttons() {
  apply_button_rule(back_button, next_button, combo->count(), combo->currentIndex());
  apply_button_rule(patt_back_button, patt_next_button, pattern_count(), pattern_index());
}

void Toolbar::update_combo(int entry, int pattern_index) {
  {
    const QSignalBlocker blocker(combo);
    for (int i = 0; i < combo->count() && i < names.size(); ++i) {
      combo->setItemText(i, names[i].value(pattern_index));
    }
    patt_num->setText(QString::number(pattern_index));
    update_buttons();
    // Deselects while signals are blocked, so that choosing the same entry again below still
    // counts as a change. Without it, stepping to another pattern of the same entry would emit
    // nothing and the plot would not follow.
    if (combo->currentIndex() == entry) combo->setCurrentIndex(-1);
  }
  combo->setCurrentIndex(entry);
}

}  // namespace qxgui
