// Periodic table dialog: element layout, states and colours.
#include "qxgui/materials/periodictable.h"

#include <QLabel>

namespace qxgui {
namespace {

// The legend labels and the button backgrounds share these two colours, so a change here keeps
// both in step.
const char* kHasColour = "rgb(70, 212, 104)";
const char* kCanHaveColour = "rgb(214, 214, 0)";

/// Top-left corner of an element's button: main table by group and period, f-block rows below.
QPoint element_position(int z) {
  // The grid pitch is 30 pixels while a button is 31 wide, so neighbours share a one-pixel border.
  // Group 18 starts at x = 10 + 30 * 17 = 520.
  auto main_table = [](int group, int period) {
    return QPoint(10 + 30 * (group - 1), 10 + 30 * (period - 1));
  };
  // The two f-block rows have to be picked out before the period loop, because 57 to 71 also lies
  // inside period 6 (55 to 86) and 89 to 103 inside period 7. Their last buttons land at x = 100 +
  // 30 * 14 = 520, under group 18.
  if (z >= 57 && z <= 71) return {100 + 30 * (z - 57), 230};
  if (z >= 89 && z <= 103) return {100 + 30 * (z - 89), 260};
  if (z == 1) return main_table(1, 1);
  if (z == 2) return main_table(18, 1);
  struct Period {
    int first, last, number;
  };
  const Period periods[] = {{3, 10, 2}, {11, 18, 3}, {19, 36, 4}, {37, 54, 5}, {55, 86, 6}, {87, 118, 7}};
  for (const Period& p : periods) {
    if (z < p.first || z > p.last) continue;
    const int k = z - p.first;  // position within the period
    // Periods 2 and 3 have no d-block, so the third element jumps to group 13: boron (z = 5) has k
    // = 2 and gets 2 + 11 = 13, neon (k = 7) gets 18.
    if (p.number <= 3) return main_table(k < 2 ? k + 1 : k + 11, p.number);
    if (p.number <= 5) return main_table(k + 1, p.number);
    // Periods 6 and 7: two s-block elements, the f-block below, then groups 4 to 18.
    if (k < 2) return main_table(k + 1, p.number);
    // The first element after the f-block is p.first + 17 and belongs in group 4: for period 6
    // that is 55 + 17 = 72, and z = 86 gives 86 - 72 + 4 = 18.
    return main_table(z - (p.first + 17) + 4, p.number);
  }
  return {};
}

}  // namespace

const QStringList& PeriodicTable::element_symbols() {
  // Position in this list is the atomic number minus one. The split is on single blanks, so the
  // blank closing each literal is needed, and a doubled one would add an empty entry and shift all
  // later elements.
  static const QStringList symbols =
      QString(
          "H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co "
          "Ni Cu Zn Ga Ge As Se Br Kr Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb "
          "Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu Hf Ta W Re "
          "Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es "
          "Fm Md No Lr Rf Db Sg Bh Hs Mt")
          .split(' ');
  return symbols;
}

PeriodicTable::PeriodicTable(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Periodic Table");
  setFixedSize(562, 350);
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);

  // font() is already bold here, so the buttons need their own lighter copy; the labels below keep
  // the bold face.
  QFont normal = font();
  normal.setBold(false);
  const QStringList& symbols = element_symbols();
  for (int z = 1; z <= symbols.size(); ++z) {
    const QString& symbol = symbols[z - 1];
    auto* button = new QPushButton(symbol, this);
    // The object name ties the parts together: element_button() finds the button by it and
    // element_clicked() uses it as the key into `selected`.
    button->setObjectName(symbol);
    button->setFont(normal);
    button->setGeometry(QRect(element_position(z), QSize(31, 31)));
    connect(button, &QPushButton::clicked, this, &PeriodicTable::element_clicked);
    selected.insert(symbol, 0);
  }

  QFont small = font();
  small.setPointSize(9);
  struct Note {
    const char* text;
    int y;
    const char* colour;
  };
  const Note notes[] = {{"Search Elements in Database!", 10, nullptr},
                        {"Compound HAS element", 40, kHasColour},
                        {"Compound CAN HAVE element", 60, kCanHaveColour}};
  for (const Note& note : notes) {
    auto* label = new QLabel(note.text, this);
    label->setFont(small);
    if (note.colour) label->setStyleSheet(QString("color: %1;").arg(note.colour));
    label->setGeometry(90, note.y, 270, 20);
  }

  auto* database_label = new QLabel("Select Database", this);
  database_label->setGeometry(10, 305, 120, 30);
  database_combo = new QComboBox(this);
  database_combo->setObjectName("database_combo");
  database_combo->addItems({"cod", "mp"});
  database_combo->removeItem(1);
  database_combo->setGeometry(135, 305, 90, 30);

  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setGeometry(350, 305, 200, 32);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QPushButton* PeriodicTable::element_button(const QString& symbol) const {
  // Only direct children are searched, so the OK and Cancel buttons inside the button box are not
  // considered. An unknown symbol gives nullptr.
  return findChild<QPushButton*>(symbol, Qt::FindDirectChildrenOnly);
}

void PeriodicTable::element_clicked() {
  // sender() is set only while a signal is being delivered; a plain call of this slot therefore
  // changes nothing.
  auto* button = qobject_cast<QPushButton*>(sender());
  if (!button) return;
  // The remainder closes the cycle: 0 becomes 1, 1 becomes 2, and 2 becomes 3 % 3 = 0.
  const int state = (selected.value(button->objectName()) + 1) % 3;
  selected[button->objectName()] = state;
  show_state(button, state);
}

void PeriodicTable::show_state(QPushButton* button, int state) {
  if (state == 0) {
    // An empty style sheet removes the colour set earlier and brings back the default look.
    button->setStyleSheet("");
  } else {
    button->setStyleSheet(QString("background-color: %1;").arg(state == 1 ? kCanHaveColour : kHasColour));
  }
}

}  // namespace qxgui
