// Form of the manual refinement panel.
#include "qxgui/editors/qxmanualparams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "qxgui/workspace/patternbuttons.h"

namespace qxgui {

ManualParams::ManualParams(QWidget* parent) : QWidget(parent) {
  setObjectName("ManualParams");
  setWindowTitle("Manual Rietveld Refinement");
  build_form();
}

void ManualParams::build_form() {
  auto* layout = new QVBoxLayout(this);

  auto* title = new QLabel("Patterns", this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);

  auto* row = new QHBoxLayout;
  const PatternButtons buttons = add_pattern_buttons(row, this);
  button_minusminus = buttons.button_minusminus;
  button_minus = buttons.button_minus;
  pattern_combo = buttons.pattern_combo;
  button_plus = buttons.button_plus;
  button_plusplus = buttons.button_plusplus;
  row->addSpacing(20);
  load_pcr = new QPushButton("Load .pcr(s)", this);
  load_pcr->setObjectName("load_pcr");
  load_pcr->setEnabled(false);
  row->addWidget(load_pcr);
  layout->addLayout(row);

  scroll_area = new QScrollArea(this);
  scroll_area->setObjectName("scroll_area");
  scroll_area->setWidgetResizable(true);
  scroll_area->setMinimumHeight(720);
  auto* contents = new QWidget(scroll_area);
  contents->setObjectName("scroll_contents");
  widget_layout = new QVBoxLayout(contents);
  widget_layout->setObjectName("widget_layout");
  scroll_area->setWidget(contents);
  layout->addWidget(scroll_area, 1);

  auto* run_row = new QHBoxLayout;
  run_qx = new QPushButton("Run QX", this);
  run_qx->setObjectName("run_qx");
  run_qx->setEnabled(false);
  run_qx_new = new QPushButton("Run QX (New)", this);
  run_qx_new->setObjectName("run_qx_new");
  run_qx_new->setEnabled(false);
  run_row->addWidget(run_qx);
  run_row->addWidget(run_qx_new);
  layout->addLayout(run_row);
}

void ManualParams::reset_all() {
  pattern_pcrs.clear();
  const QSignalBlocker blocker(pattern_combo);
  pattern_combo->clear();
  pattern_combo->setEnabled(false);
  load_pcr->setEnabled(false);
}

}  // namespace qxgui
