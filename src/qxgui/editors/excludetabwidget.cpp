// Excluded-regions editor.
#include "qxgui/editors/excludetabwidget.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/fieldvalidators.h"
#include "qxgui/widgets/icons.h"

namespace qxgui {
namespace {

QToolButton* tool_button(QWidget* parent, const char* name, const char* icon_name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon(icon_name));
  button->setMinimumSize(24, 24);
  return button;
}

/// Shortest decimal text that reads back the same, with at least one decimal (10 -> "10.0").
QString shortest(double value) {
  char buffer[64];
  // to_chars ignores the locale and writes no terminating null, so the length comes from the
  // returned pointer.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, static_cast<int>(result.ptr - buffer));
  // A whole number such as 10 comes out as "10" and gets ".0". A form like "1e+20" is left alone,
  // since a suffix after the exponent would make it unreadable as a number.
  if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan"))
    text += ".0";
  return text;
}

/// Position of a view line, read from its second word ("PATT: 1 Excluded ...").
int line_position(const QString& line) {
  // For "PATT: 1 Excluded Region #2" the words start with "PATT:" and "1", which gives 1. A line
  // with fewer than two words gives -1, which is not a valid position.
  const QStringList words = line.split(' ', Qt::SkipEmptyParts);
  return words.size() > 1 ? words[1].toInt() : -1;
}

}  // namespace

ExcludeTabWidget::ExcludeTabWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("ExcludeTabWidget");
  setWindowTitle("Excluded Regions");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel("Excluded Regions (2Theta)", this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  auto* row = new QHBoxLayout;
  minus_button = tool_button(this, "minus_button", "fa5s.minus");
  range_min = new QLineEdit(this);
  range_min->setObjectName("range_min");
  range_max = new QLineEdit(this);
  range_max->setObjectName("range_max");
  for (QLineEdit* field : {range_min, range_max}) {
    field->setMaximumWidth(80);
    field->setValidator(real_validator(field));  // letters never get in
  }
  plus_button = tool_button(this, "plus_button", "fa5s.plus");
  back_button = tool_button(this, "back_button", "fa5s.caret-left");
  next_button = tool_button(this, "next_button", "fa5s.caret-right");
  patt_label = new QLabel("PATT: ", this);
  patt_num = new QLineEdit("0", this);
  patt_num->setObjectName("patt_num");
  patt_num->setReadOnly(true);
  patt_num->setMaximumWidth(40);
  row->addWidget(minus_button);
  row->addWidget(new QLabel("Min:", this));
  row->addWidget(range_min);
  row->addWidget(new QLabel("Max:", this));
  row->addWidget(range_max);
  row->addWidget(plus_button);
  row->addStretch(1);
  row->addWidget(back_button);
  row->addWidget(patt_label);
  row->addWidget(patt_num);
  row->addWidget(next_button);
  layout->addLayout(row);

  ranges_view = new QListWidget(this);
  ranges_view->setObjectName("ranges_view");
  ranges_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Lets eventFilter see key presses in the list before the list handles them.
  ranges_view->installEventFilter(this);
  layout->addWidget(ranges_view);

  // Navigation stays off until init_widget runs, because the number of positions is not known yet.
  for (QWidget* w : std::initializer_list<QWidget*>{back_button, next_button, patt_label, patt_num})
    w->setEnabled(false);

  connect(plus_button, &QToolButton::pressed, this, &ExcludeTabWidget::add_region);
  connect(minus_button, &QToolButton::pressed, this, &ExcludeTabWidget::remove_last);
  connect(back_button, &QToolButton::clicked, this, [this] { step(-1); });
  connect(next_button, &QToolButton::clicked, this, [this] { step(1); });
}

// Set max_patt first, as both the filling and the button states depend on it. With max_patt 2 an
// empty map gets keys 0 and 1; a map that already holds regions is left untouched.
void ExcludeTabWidget::init_widget() {
  patt_num->setEnabled(true);
  patt_label->setEnabled(true);
  if (regions.empty()) {
    for (int p = 0; p < max_patt; ++p) regions[p] = {};
  }
  enable_buttons();
}

// Keeps the position within 0 to max_patt - 1 by disabling the button that would leave it. With
// max_patt 3, position 0 allows only next, 1 allows both and 2 allows only back.
void ExcludeTabWidget::enable_buttons() {
  const int p = current_position();
  if (max_patt <= 1) {
    back_button->setEnabled(false);
    next_button->setEnabled(false);
  } else if (p + 1 >= max_patt) {
    next_button->setEnabled(false);
    back_button->setEnabled(true);
  } else if (p <= 0) {
    back_button->setEnabled(false);
    next_button->setEnabled(true);
  } else {
    back_button->setEnabled(true);
    next_button->setEnabled(true);
  }
}

// Does no range check of its own and relies on enable_buttons having disabled the wrong direction,
// so the buttons must be refreshed after each move.
void ExcludeTabWidget::step(int delta) {
  patt_num->setText(QString::number(current_position() + delta));
  enable_buttons();
}

// The text is also read back: line_position takes the second word, and remove_lines splits at "
// ==> Min: " and " --- Max: ". Change the wording in all three places together.
QString ExcludeTabWidget::region_line(int position, int number, const QString& low, const QString& high) {
  return "PATT: " + QString::number(position) + " Excluded Region #" + QString::number(number) +
         " ==> Min: " + low + " --- Max: " + high;
}

void ExcludeTabWidget::add_region() {
  const QString low_text = range_min->text().replace(',', '.').trimmed();
  const QString high_text = range_max->text().replace(',', '.').trimmed();
  bool low_ok = false;
  bool high_ok = false;
  const double low = low_text.toDouble(&low_ok);
  const double high = high_text.toDouble(&high_ok);
  if (!low_ok || !high_ok) {
    warning(this, "Excluded Regions",
            "The region is not added: Min and Max must both be numbers (Min: \"" + low_text + "\", Max: \"" +
                high_text + "\").");
    return;
  }
  const int position = current_position();
  // Creates the list if the position has none yet.
  auto& list = regions[position];
  list.emplace_back(low, high);
  // The size after the insertion is the region's number, so the first one is #1. The line shows
  // the bounds as typed, while the list holds the parsed doubles.
  ranges_view->addItem(region_line(position, static_cast<int>(list.size()), low_text, high_text));
}

// Takes the bottom line of the view, which may belong to another position than the one shown in
// patt_num.
void ExcludeTabWidget::remove_last() {
  if (ranges_view->count() == 0) return;
  remove_lines({ranges_view->item(ranges_view->count() - 1)});
}

void ExcludeTabWidget::remove_selected() { remove_lines(ranges_view->selectedItems()); }

// A line goes with its own region: lines of a position are numbered in the order of its list, so the
// k-th line of a position is region k. Removing keeps the rest shown and renumbers that position.
void ExcludeTabWidget::remove_lines(const QList<QListWidgetItem*>& lines) {
  // All indexes are worked out before any line is deleted, since they depend on counting the lines
  // above. With lines for positions 0, 1, 0 from the top, the third has one line of its own
  // position above it and so is index 1 of position 0.
  std::map<int, std::vector<int>> doomed;  // position -> list indexes to drop
  for (QListWidgetItem* line : lines) {
    const int position = line_position(line->text());
    int index = 0;
    for (int r = 0; r < ranges_view->row(line); ++r)
      if (line_position(ranges_view->item(r)->text()) == position) ++index;
    doomed[position].push_back(index);
  }
  // takeItem hands ownership to the caller, hence the delete. The pointers in `lines` must not be
  // used after this.
  for (QListWidgetItem* line : lines) delete ranges_view->takeItem(ranges_view->row(line));
  for (auto& [position, indexes] : doomed) {
    auto it = regions.find(position);
    if (it == regions.end()) continue;
    // Sorting through reverse iterators gives descending order, so an erase never shifts an index
    // still to come. To drop 0 and 2, region 2 goes first and then 0.
    std::sort(indexes.rbegin(), indexes.rend());
    for (int index : indexes)
      if (index < static_cast<int>(it->second.size())) it->second.erase(it->second.begin() + index);
    // Renumber the remaining lines of the position.
    int number = 0;
    for (int r = 0; r < ranges_view->count(); ++r) {
      QListWidgetItem* item = ranges_view->item(r);
      if (line_position(item->text()) != position) continue;
      // The bounds are cut from the old text rather than formatted anew, which keeps the digits as
      // the user typed them. The 10 is the length of " ==> Min: ", so a line ending in "Min: 10
      // --- Max: 12.5" yields "10" and "12.5".
      const QString bounds = item->text().mid(item->text().indexOf(" ==> Min: ") + 10);
      const QStringList low_high = bounds.split(" --- Max: ");
      item->setText(region_line(position, ++number, low_high.value(0), low_high.value(1)));
    }
  }
}

// Lines are grouped by ascending position, the order of the map. Removal matches the k-th line of
// a position to region k, so the view should be empty on entry.
void ExcludeTabWidget::load_regions(const Regions& loaded) {
  regions = loaded;
  for (const auto& [position, list] : regions) {
    for (size_t i = 0; i < list.size(); ++i) {
      ranges_view->addItem(
          region_line(position, static_cast<int>(i + 1), shortest(list[i].first), shortest(list[i].second)));
    }
  }
}

// Looks up with find, so asking about an unknown position gives no rows and does not add it to the
// map.
std::vector<std::vector<double>> ExcludeTabWidget::position_rows(int position) const {
  std::vector<std::vector<double>> rows;
  const auto it = regions.find(position);
  if (it == regions.end()) return rows;
  for (const auto& [low, high] : it->second) rows.push_back({low, high});
  return rows;
}

// Returning true ends the handling of the Delete key here; other events go on as usual.
bool ExcludeTabWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ranges_view && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    remove_selected();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace qxgui
