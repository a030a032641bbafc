// Form of the phase-search parameter panel.
#include "qxgui/protocols/qxsearchparams.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/widgets/fieldvalidators.h"

namespace qxgui {
namespace {

// The R tips and the cycle and relaxation tips are shared by the scan and quantification fields,
// so a change of wording here shows in both sections.
const char* kTipR0 =
    "Weight fraction threshold, if lower than given value phases are eliminated from the refinement";
const char* kTipR1 =
    "Weight fraction threshold, if lower than given value the refinement of unit cell parameters is ignored";
const char* kTipR2 =
    "Weight fraction threshold, if lower than given value crystallite size and microstrain profile "
    "parameters are "
    "ignored from refinement";
// S1 is used by the scan section alone and S0 by the quantification section alone.
const char* kTipS1 =
    "Weight fraction threshold, if lower than given value phases are eliminated from the scan";
const char* kTipS0 =
    "Weight fraction threshold, if lower than given value phases are eliminated from the 'found' phases in "
    "the scan";
const char* kTipNcy = "Number of cycles";
const char* kTipSte = "Take one datapoint every 'Ste' points";
const char* kTipRat = "Relaxation factor of atomic parameters";
const char* kTipRan = "Relaxation factor of anisotropic displacements";
const char* kTipRpr = "Relaxation factor of profile parameters";
const char* kTipRgl = "Relaxation factor of global parameters";
const char* kTipOrder = "Set the order of the Chebyshev polynomial expansion of the background";
const char* kTipWindow = "Set the window (in number of data points) to perform the filtering (min Npoints/6)";
const char* kTipCycles = "Apply fourier filtering once every input number of cycles";

// The validator only restricts typing: the default text, like any later setText, is not checked
// against it. QLineEdit does not own its validator, so callers give it the form as parent.
QLineEdit* make_field(QWidget* parent, const QString& name, const QString& text, QValidator* validator,
                      const QString& tip) {
  auto* field = new QLineEdit(text, parent);
  field->setObjectName(name);
  field->setValidator(validator);
  field->setToolTip(tip);
  return field;
}

QLabel* make_label(QWidget* parent, const QString& text, const QString& tip) {
  auto* label = new QLabel(text, parent);
  label->setToolTip(tip);
  return label;
}

QFrame* make_rule(QWidget* parent) {
  auto* rule = new QFrame(parent);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  return rule;
}

/// A section title between two horizontal rules, spanning the six columns of the grid.
void add_section_title(QGridLayout* grid, int row, const QString& text, QWidget* parent) {
  // Both rules have stretch 1 and the title none, so the rules share the spare width equally and
  // the title stays centred.
  auto* box = new QHBoxLayout;
  auto* title = new QLabel(text, parent);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  box->addWidget(make_rule(parent), 1);
  box->addWidget(title);
  box->addWidget(make_rule(parent), 1);
  grid->addLayout(box, row, 0, 1, 6);
}

}  // namespace

// build_form must come first, as background_type_change dereferences the fields it creates. The
// signal is connected only after the chooser was filled, so the first state is set by a direct
// call with index 0.
SearchParams::SearchParams(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Rararizaz Phase-Search");
  build_form();
  background_type_change(0);
  connect(background_combo, &QComboBox::currentIndexChanged, this, &SearchParams::background_type_change);
}

void SearchParams::build_form() {
  auto* layout = new QVBoxLayout(this);
  setObjectName("SearchParams");

  // Background row: chooser, stretch, then each extra field left of its label.
  auto* background_row = new QHBoxLayout;
  background_combo = new QComboBox(this);
  background_combo->setObjectName("background_combo");
  // background_type_change goes by position (1 is Chebyshev, 2 is Fourier Filtering), so
  // reordering or inserting entries means changing it as well.
  background_combo->addItems({"Linear Interpolation", "Chebyshev", "Fourier Filtering"});
  // The order is held between 1 and 23 and starts at 5.
  cheb_order = make_field(this, "cheb_order", "5", new RangeIntValidator(1, 23, this), kTipOrder);
  label_order = make_label(this, "Order", kTipOrder);
  window_fourier = make_field(this, "window_fourier", "2000", integer_validator(this), kTipWindow);
  label_window = make_label(this, "Window", kTipWindow);
  cycles_fourier = make_field(this, "cycles_fourier", "1", integer_validator(this), kTipCycles);
  label_cycles = make_label(this, "Cycles", kTipCycles);
  for (QLineEdit* field : {cheb_order, window_fourier, cycles_fourier}) field->setMaximumWidth(60);
  background_row->addWidget(background_combo);
  // The stretch takes the free width, so the chooser stays left and whichever fields are visible
  // gather at the right edge.
  background_row->addStretch(1);
  background_row->addWidget(cheb_order);
  background_row->addWidget(label_order);
  background_row->addWidget(window_fourier);
  background_row->addWidget(label_window);
  background_row->addWidget(cycles_fourier);
  background_row->addWidget(label_cycles);
  layout->addLayout(background_row);

  auto* grid = new QGridLayout;
  // Pair p puts the label in column 2p and the field in column 2p + 1; pair 2 fills columns 4 and
  // 5, which is why section titles span six columns. The label copies the field's tip, so the
  // field must exist, tip included, before it is placed.
  auto place = [&](int row, int pair, const QString& label_text, QLineEdit* field) {
    grid->addWidget(make_label(this, label_text, field->toolTip()), row, 2 * pair);
    grid->addWidget(field, row, 2 * pair + 1);
  };
  // Both helpers make a new validator per call, owned by the form, so no two fields share one.
  auto real = [this] { return real_validator(this); };
  auto cycles = [this] { return new RangeIntValidator(1, 100, this); };

  // Scan step.
  add_section_title(grid, 0, "Scan Step Parameters", this);
  scan_r0 = make_field(this, "scan_r0", "2.0", real(), kTipR0);
  scan_r1 = make_field(this, "scan_r1", "2.0", real(), kTipR1);
  scan_r2 = make_field(this, "scan_r2", "2.0", real(), kTipR2);
  scan_s1 = make_field(this, "scan_s1", "3.0", real(), kTipS1);
  // The four figure-of-merit parameters exist in the scan section only and start at 0.0.
  fom_a = make_field(
      this, "fom_a", "0.0", real(),
      "Modified Figure of Merit parameter 'a'. Increase its value to favor those phaseswhose initial "
      "cell parameters are closer to the observed peak positions");
  fom_b =
      make_field(this, "fom_b", "0.0", real(),
                 "Modified Figure of Merit parameter 'b'. Increase its value to favor low scattering phases");
  fom_c = make_field(
      this, "fom_c", "0.0", real(),
      "Modified Figure of Merit parameter 'c'. Increase its value to penalize phases whose average "
      "apparent crystallite size is very low");
  fom_d = make_field(
      this, "fom_d", "0.0", real(),
      "Modified Figure of Merit parameter 'd'. Increase its value to penalize phases whose average "
      "maximum strain is high");
  scan_ncy = make_field(this, "scan_ncy", "3", cycles(), kTipNcy);
  // Ste borrows the validator of the cycle counts and so has the same limits, 1 to 100; 1 takes
  // every datapoint, 2 every second one.
  scan_ste = make_field(this, "scan_ste", "1", cycles(), kTipSte);
  scan_rat = make_field(this, "scan_rat", "0.5", real(), kTipRat);
  scan_ran = make_field(this, "scan_ran", "0.5", real(), kTipRan);
  scan_rpr = make_field(this, "scan_rpr", "0.5", real(), kTipRpr);
  scan_rgl = make_field(this, "scan_rgl", "0.5", real(), kTipRgl);
  place(1, 0, "f_R0:", scan_r0);
  place(2, 0, "f_R1:", scan_r1);
  place(3, 0, "f_R2:", scan_r2);
  // Rows 4 and 5 stay empty in this pair, which sets f_S1 apart from the three R thresholds and
  // level with R_gl in the last row.
  place(6, 0, "f_S1:", scan_s1);
  place(1, 1, "FoM_a:", fom_a);
  place(2, 1, "FoM_b:", fom_b);
  place(3, 1, "FoM_c:", fom_c);
  place(4, 1, "FoM_d:", fom_d);
  place(1, 2, "NCY:", scan_ncy);
  place(2, 2, "Ste:", scan_ste);
  place(3, 2, "R_at:", scan_rat);
  place(4, 2, "R_an:", scan_ran);
  place(5, 2, "R_pr:", scan_rpr);
  place(6, 2, "R_gl:", scan_rgl);

  // An empty row, then the quantification step.
  grid->setRowMinimumHeight(7, 10);
  add_section_title(grid, 8, "Quantification Step Parameters", this);
  // Unlike the scan's equal defaults, these rise from r0 to r2. By their tips, a weight fraction
  // of 4.0 keeps the phase and its cell refinement (above 2.0 and 3.0) but not size and
  // microstrain (below 5.0).
  quan_r0 = make_field(this, "quan_r0", "2.0", real(), kTipR0);
  quan_r1 = make_field(this, "quan_r1", "3.0", real(), kTipR1);
  quan_r2 = make_field(this, "quan_r2", "5.0", real(), kTipR2);
  quan_s0 = make_field(this, "quan_s0", "3.0", real(), kTipS0);
  // Takes 0 to 100 with up to four decimals. By the tip, at the default of 90.0 an index of 92
  // makes two phases equal and 88 keeps them apart.
  degelder =
      make_field(this, "degelder", "90.0", new RangeDoubleValidator(0.0, 100.0, 4, this),
                 "DeGelder similarity index, two phases are considered equal if the calculated value has a "
                 "DeGelder index larger than the given value between 0 and 100");
  // Quantification starts with 40 cycles against the scan's 3, and with relaxation factors of 0.25
  // against 0.5.
  quan_ncy = make_field(this, "quan_ncy", "40", cycles(), kTipNcy);
  quan_ste = make_field(this, "quan_ste", "1", cycles(), kTipSte);
  quan_rat = make_field(this, "quan_rat", "0.25", real(), kTipRat);
  quan_ran = make_field(this, "quan_ran", "0.25", real(), kTipRan);
  quan_rpr = make_field(this, "quan_rpr", "0.25", real(), kTipRpr);
  quan_rgl = make_field(this, "quan_rgl", "0.25", real(), kTipRgl);
  place(9, 0, "f_R0:", quan_r0);
  place(10, 0, "f_R1:", quan_r1);
  place(11, 0, "f_R2:", quan_r2);
  place(13, 0, "f_S0:", quan_s0);
  place(14, 0, "Similarity Index", degelder);
  // place has just given this label the field's tip; the longer text replaces it on the label
  // only. The label is found by its grid position, so this must follow the place call and change
  // with its row.
  grid->itemAtPosition(14, 0)->widget()->setToolTip(
      "DeGelder similarity index, two phases are considered equal if the calculated value has a DeGelder "
      "index "
      "larger than the given value (0 - 100), normally > 90.0");
  place(9, 2, "NCY:", quan_ncy);
  place(10, 2, "Ste:", quan_ste);
  place(11, 2, "R_at:", quan_rat);
  place(12, 2, "R_an:", quan_ran);
  place(13, 2, "R_pr:", quan_rpr);
  place(14, 2, "R_gl:", quan_rgl);
  layout->addLayout(grid);

  // The order of the addLayout and addWidget calls on the outer layout is the order on screen:
  // background row, grid, excluded regions, run button.
  excluded_layout = new QVBoxLayout;
  excluded_layout->setObjectName("excluded_layout");
  layout->addLayout(excluded_layout);
  exclude_tab = new ExcludeTabWidget(this);
  exclude_tab->setObjectName("exclude_tab_search");
  excluded_layout->addWidget(exclude_tab);

  button_run_qx = new QPushButton("Run: QX Search", this);
  button_run_qx->setObjectName("button_run_qx");
  // The button ignores clicks until setEnabled(true) is called on it.
  button_run_qx->setEnabled(false);
  layout->addWidget(button_run_qx);
}

// Index 0 hides all the extra fields, and so does -1, which a combo box without a selection
// reports. Hidden fields keep their text, so values return when the type is chosen again.
void SearchParams::background_type_change(int index) {
  cheb_order->setVisible(index == 1);
  label_order->setVisible(index == 1);
  // The casts give the list one element type, as fields and labels have different pointer types.
  for (QWidget* w : {static_cast<QWidget*>(window_fourier), static_cast<QWidget*>(label_window),
                     static_cast<QWidget*>(cycles_fourier), static_cast<QWidget*>(label_cycles)}) {
    w->setVisible(index == 2);
  }
}

}  // namespace qxgui
