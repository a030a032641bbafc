// Form of the automatic refinement panel.
#include "qxgui/editors/qxautorietveld.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStandardItemModel>

#include "qxgui/editors/excludetabwidget.h"
#include "qxgui/widgets/bold_label.h"
#include "qxgui/widgets/fieldvalidators.h"
#include "qxgui/widgets/icons.h"
#include "qxgui/workspace/patternbuttons.h"

namespace qxgui {
namespace {

// Each of these tips goes to a field and to its label, so hovering over either shows the same
// text.
const char* kTipOrder = "Set the order of the Chebyshev polynomial expansion of the background";
const char* kTipWindow = "Set the window (in number of data points) to perform the filtering (min Npoints/6)";
const char* kTipCycles = "Apply fourier filtering once every input number of cycles";

// The field does not take ownership of the validator, so callers must give the validator a parent
// of its own; here that is always the enclosing frame. The start text is set from code, which Qt
// does not filter through the validator, so it has to be a valid value already.
QLineEdit* make_field(QWidget* parent, const char* name, const char* text, QValidator* validator,
                      const QString& tip = {}) {
  auto* field = new QLineEdit(text, parent);
  field->setObjectName(name);
  field->setValidator(validator);
  field->setToolTip(tip);
  return field;
}

QLabel* make_label(QWidget* parent, const char* text, const QString& tip = {}) {
  auto* label = new QLabel(text, parent);
  label->setToolTip(tip);
  return label;
}

// Gives the view an empty placeholder model so that the column titles show before any data exists.
// The model is a child of the tree because setModel takes no ownership; set_model_patterns relies
// on that parentage when it decides whether an outgoing model may be deleted.
QTreeView* make_tree(QWidget* parent, const char* name, const QStringList& titles) {
  auto* tree = new QTreeView(parent);
  tree->setObjectName(name);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* model = new QStandardItemModel(tree);
  model->setHorizontalHeaderLabels(titles);
  tree->setModel(model);
  return tree;
}

}  // namespace

// Builds the full menu once. Which entries appear is decided later by set_shown, which toggles
// visibility and never adds or removes actions.
BackgroundMenu::BackgroundMenu(QWidget* parent) : QMenu(parent) {
  menu_options = addMenu("Background Options");
  menu_selection = menu_options->addMenu("Load on Selection");
  action_from_patterns = menu_selection->addAction("From Patterns Window");
  action_from_bgr = menu_selection->addAction("From Background File (.bgr)");
  menu_sequential = menu_options->addMenu("Load on Sequential");
  action_pattern_window = menu_sequential->addAction("Pattern Window");
  action_pattern_window->setCheckable(true);
}

// Both frames have to be built before anything below them, because the connections and
// background_type_change dereference widgets that the build functions create. Until those
// functions have run, the widget pointers are uninitialized.
AutoRietveld::AutoRietveld(QWidget* parent) : QWidget(parent) {
  setObjectName("AutoRietveld");
  setWindowTitle("Automatic Rietveld Refinement");
  auto* layout = new QHBoxLayout(this);
  // The panel lives in the narrow protocol column: the pattern list sits above the workflow so that
  // neither needs a horizontal scroll bar.
  splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName("splitter");
  splitter->addWidget(build_left_frame());
  splitter->addWidget(build_right_frame());
  // Index 1 is the workflow frame. It takes the extra height when the panel grows, while the
  // pattern list keeps a stretch factor of 0.
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter);
  backg_menu = new BackgroundMenu(this);
  tree_patterns->setContextMenuPolicy(Qt::CustomContextMenu);
  // For a scroll area such as a tree view, the requested position is in viewport coordinates.
  // Mapping it from the tree itself would shift the menu by the height of the header.
  connect(tree_patterns, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
    emit background_menu_requested(tree_patterns->viewport()->mapToGlobal(pos));
  });
  // The combo box was filled before the connection below exists, so its first index change reached
  // no slot. This call brings the fields in line with the starting entry, index 0, which hides all
  // six.
  background_type_change(0);
  connect(background_combo, &QComboBox::currentIndexChanged, this, &AutoRietveld::background_type_change);
  // The picker is held as a replaceable callable, and load_pcr_files does nothing when it is unset
  // or returns no value, as after a cancelled dialog. The return type is spelled out because the
  // two return statements have different types, and the output is copied before the local dialog
  // is destroyed.
  pick_pcrs = [this](const QStringList& entries) -> std::optional<PcrDialog::Output> {
    PcrDialog dialog(entries, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.get_output();
  };
  connect(load_pcr, &QPushButton::clicked, this, &AutoRietveld::load_pcr_files);
  wire_workflow();
}

// Creates the widgets of the upper half and stores them in the public members. Adding the returned
// frame to the splitter reparents it there, so nobody has to delete it.
QFrame* AutoRietveld::build_left_frame() {
  frame = new QFrame(this);
  frame->setObjectName("frame");
  auto* layout = new QVBoxLayout(frame);

  auto* top = new QHBoxLayout;
  top->addWidget(bold_label("Patterns", frame));
  top->addStretch(1);
  load_pcr = new QPushButton("Load .pcr(s)", frame);
  load_pcr->setObjectName("load_pcr");
  // Stays off until show_entries puts at least one entry into the chooser, since without entries
  // there is nothing to attach a file to.
  load_pcr->setEnabled(false);
  top->addWidget(load_pcr);
  layout->addLayout(top);

  auto* row = new QHBoxLayout;
  const PatternButtons buttons = add_pattern_buttons(row, frame);
  button_minusminus = buttons.button_minusminus;
  button_minus = buttons.button_minus;
  pattern_combo = buttons.pattern_combo;
  button_plus = buttons.button_plus;
  button_plusplus = buttons.button_plusplus;
  layout->addLayout(row);

  tree_patterns = make_tree(frame, "tree_patterns", {"Pattern Phases"});
  // Short of collapsing the whole frame, dragging the splitter handle cannot make the list lower
  // than this.
  tree_patterns->setMinimumHeight(300);
  layout->addWidget(tree_patterns, 1);

  button_run_qx = new QPushButton("Run QX: Workflow", frame);
  button_run_qx->setObjectName("button_run_qx");
  // Off until enable_run_button finds a workflow step and a control file for every entry.
  button_run_qx->setEnabled(false);
  layout->addWidget(button_run_qx);

  auto* cycles_row = new QHBoxLayout;
  line_ncy = make_field(frame, "line_ncy", "20", new RangeIntValidator(1, 100, frame), "Number of cycles");
  line_ste = make_field(frame, "line_ste", "1", new RangeIntValidator(1, 100, frame),
                        "Take one datapoint every 'Ste' points");
  cycles_row->addWidget(make_label(frame, "NCY", line_ncy->toolTip()));
  cycles_row->addWidget(line_ncy);
  cycles_row->addWidget(make_label(frame, "Ste", line_ste->toolTip()));
  cycles_row->addWidget(line_ste);
  layout->addLayout(cycles_row);
  return frame;
}

QFrame* AutoRietveld::build_right_frame() {
  frame_workflow = new QFrame(this);
  frame_workflow->setObjectName("frame_workflow");
  auto* layout = new QVBoxLayout(frame_workflow);
  auto* title_row = new QHBoxLayout;
  title_row->addWidget(bold_label("Workflow", frame_workflow));
  title_row->addStretch(1);
  layout->addLayout(title_row);

  auto* background_row = new QHBoxLayout;
  background_combo = new QComboBox(frame_workflow);
  background_combo->setObjectName("background_combo");
  // The order is a contract with background_type_change, which tests for index 1 (Chebyshev) and
  // index 2 (Fourier Filtering). Inserting or moving an entry means changing those numbers too.
  background_combo->addItems({"Linear Interpolation", "Chebyshev", "Fourier Filtering"});
  cheb_order =
      make_field(frame_workflow, "cheb_order", "5", new RangeIntValidator(1, 23, frame_workflow), kTipOrder);
  label_order = make_label(frame_workflow, "Order", kTipOrder);
  window_fourier =
      make_field(frame_workflow, "window_fourier", "2000", integer_validator(frame_workflow), kTipWindow);
  label_window = make_label(frame_workflow, "Window", kTipWindow);
  cycles_fourier =
      make_field(frame_workflow, "cycles_fourier", "1", integer_validator(frame_workflow), kTipCycles);
  label_cycles = make_label(frame_workflow, "Cycles", kTipCycles);
  for (QLineEdit* field : {cheb_order, window_fourier, cycles_fourier}) field->setMaximumWidth(60);
  button_duplicate = new QPushButton("Duplicate Sites", frame_workflow);
  button_duplicate->setObjectName("button_duplicate");
  button_duplicate->setEnabled(false);
  // Added after the stretch, so the button sits at the right edge of the title row although it is
  // created later than the title.
  title_row->addWidget(button_duplicate);
  background_row->addWidget(background_combo);
  background_row->addStretch(1);
  // All six widgets can share one row because a layout gives hidden widgets no space. The explicit
  // list type is needed since fields and labels have different pointer types.
  for (QWidget* w : std::initializer_list<QWidget*>{cheb_order, label_order, window_fourier, label_window,
                                                    cycles_fourier, label_cycles}) {
    background_row->addWidget(w);
  }
  layout->addLayout(background_row);

  splitter_trees = new QSplitter(Qt::Vertical, frame_workflow);
  splitter_trees->setObjectName("splitter_trees");
  tree_parameters = make_tree(splitter_trees, "tree_parameters", {"Refinement Parameters"});
  button_select_step = new QToolButton(splitter_trees);
  button_select_step->setObjectName("button_select_step");
  button_select_step->setIcon(icon("fa5s.angle-double-right"));
  button_select_step->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // A fixed-width tool button would cap the width of the whole tree splitter.
  button_select_step->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button_select_step->setEnabled(false);
  tree_workflow = make_tree(
      splitter_trees, "tree_workflow",
      {"Refinement Steps", "Scope", "Parameter", "Phase", "Site Label", "Command", "Code", "Coefficient"});
  // These calls fix the order from top to bottom, and the stretch factors below count on it: 0 and
  // 2 are the trees, 1 is the button, which keeps its height.
  splitter_trees->addWidget(tree_parameters);
  splitter_trees->addWidget(button_select_step);
  splitter_trees->addWidget(tree_workflow);
  splitter_trees->setStretchFactor(0, 1);
  splitter_trees->setStretchFactor(2, 1);
  layout->addWidget(splitter_trees, 1);

  excluded_layout = new QVBoxLayout;
  excluded_layout->setObjectName("excluded_layout");
  excludedtab = new ExcludeTabWidget(frame_workflow);
  // A few lines of regions are enough; the trees keep the height.
  excludedtab->ranges_view->setMaximumHeight(90);
  excluded_layout->addWidget(excludedtab);
  layout->addLayout(excluded_layout);

  auto* elements_row = new QHBoxLayout;
  line_elements = new QLineEdit(frame_workflow);
  line_elements->setObjectName("line_elements");
  elements_row->addWidget(make_label(frame_workflow, "FIX Elements:"));
  elements_row->addWidget(line_elements);
  layout->addLayout(elements_row);

  sequential_check = new QCheckBox("Sequential Mode", frame_workflow);
  sequential_check->setObjectName("sequential_check");
  layout->addWidget(sequential_check);
  auto* relax_row = new QHBoxLayout;
  // Holds the address of a member pointer, so that a single loop can create each field and store
  // it in the right member.
  struct Relax {
    QLineEdit** field;
    const char* label;
    const char* name;
    const char* tip;
  };
  const Relax relax[] = {{&rat, "R_at", "rat", "Relaxation factor of atomic parameters"},
                         {&ran, "R_an", "ran", "Relaxation factor of anisotropic displacements"},
                         {&rpr, "R_pr", "rpr", "Relaxation factor of profile parameters"},
                         {&rgl, "R_gl", "rgl", "Relaxation factor of global parameters"}};
  // With the first row, the loop creates a field named "rat" holding 0.5, stores it in the member
  // rat through the pointer, and places it after its "R_at" label.
  for (const Relax& r : relax) {
    *r.field = make_field(frame_workflow, r.name, "0.5", real_validator(frame_workflow), r.tip);
    (*r.field)->setMaximumWidth(60);
    relax_row->addWidget(make_label(frame_workflow, r.label, r.tip));
    relax_row->addWidget(*r.field);
  }
  relax_row->addStretch(1);
  layout->addLayout(relax_row);
  return frame_workflow;
}

// Sets all six widgets on every call, so nothing stays visible from the previous choice. Going
// from 1 to 2 hides Order and shows Window and Cycles; any other index, including the -1 of an
// empty combo box, hides everything.
void AutoRietveld::background_type_change(int index) {
  cheb_order->setVisible(index == 1);
  label_order->setVisible(index == 1);
  for (QWidget* w :
       std::initializer_list<QWidget*>{window_fourier, label_window, cycles_fourier, label_cycles}) {
    w->setVisible(index == 2);
  }
}

}  // namespace qxgui
