/*
 * Offers a slider for each cell parameter of a phase and emits the resulting cell whenever a
 * slider moves. Values are computed as a relative change of a reference cell fixed at
 * construction, so repeated moves do not accumulate. The crystal system's rule decides which
 * sliders are enabled and whether b and c follow a. Positions can also be restored from outside,
 * which emits once, whereas setting the parameters directly changes only the shown numbers.
 */
#include "qxgui/results/cellvary.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>

#include "dravon/setting.h"

namespace qxgui {

namespace {
const char* const kNames[] = {"a: ", "b: ", "c: ", "alpha: ", "beta: ", "gamma: "};
// The middle of the slider range, under the 0% mark.
constexpr int kStart = sim::kCellSteps / 2;
}  // namespace

CellVary::CellVary(const SimPhase& phase, QWidget* parent) : QWidget(parent) {
  setWindowFlag(Qt::Window);
  setWindowTitle("Cell Parameters");
  setObjectName("cellVary_" + phase.identifier);
  // Every slider position is applied to this cell, so it has to be settled before the first value
  // is computed.
  reference_ = phase.cell;
  // Both the system and the lattice must be trigonal before a conversion to hexagonal axes is
  // tried. If the conversion throws, the reference keeps the given cell and the header omits its
  // note.
  if (phase.system.contains("Trigonal") && phase.lattice.contains("Trigonal")) {
    try {
      const dravon::Cell r{phase.cell[0], phase.cell[1], phase.cell[2],
                           phase.cell[3], phase.cell[4], phase.cell[5]};
      const dravon::HexagonalSetting hex =
          dravon::transform_setting_R_to_H(phase.spacegroup.toStdString(), r);
      reference_ = {hex.lengths[0], hex.lengths[1], hex.lengths[2],
                    hex.angles[0],  hex.angles[1],  hex.angles[2]};
      converted_ = true;
    } catch (const std::exception&) {
      converted_ = false;  // not a rhombohedral cell after all: keep it as given
    }
  }
  rule_ = sim::cell_rule(phase.system);
  for (int i = 0; i < 6; ++i) {
    values_[i] = static_cast<float>(reference_[i]);
    positions_[i] = kStart;
  }

  auto* layout = new QVBoxLayout(this);
  QString head = phase.identifier + " (" + phase.spacegroup + ") Crystal System: " + phase.system +
                 " Lattice Type: " + phase.lattice;
  if (converted_) head += " (Cell parameters are transformed to an Hexagonal setting)";
  header_ = new QLabel(head);
  header_->setObjectName("labelCellHeader");
  layout->addWidget(header_);
  auto* grid = new QGridLayout;
  int row = 0;
  for (int i = 0; i < 6; ++i) {
    // The percentage marks take a row of their own between lengths and angles, which is why row is
    // counted apart from i.
    if (i == 3) {
      auto* marks = new QHBoxLayout;
      const std::pair<const char*, Qt::Alignment> texts[] = {{"-10%", Qt::AlignLeft},
                                                             {"    -5%", Qt::AlignLeft},
                                                             {"0%", Qt::AlignHCenter},
                                                             {"+5%", Qt::AlignRight},
                                                             {"+10%", Qt::AlignRight}};
      for (const auto& [text, align] : texts) {
        auto* mark = new QLabel(text);
        mark->setAlignment(align);
        marks->addWidget(mark, 1);
      }
      grid->addLayout(marks, row++, 1);
    }
    labels_[i] = new QLabel;
    labels_[i]->setObjectName(QString("labelCell%1").arg(i));
    labels_[i]->setFont(QFont("monospace"));
    sliders_[i] = new QSlider(Qt::Horizontal);
    sliders_[i]->setObjectName(QString("sliderCell%1").arg(i));
    sliders_[i]->setRange(0, sim::kCellSteps);
    sliders_[i]->setValue(kStart);
    sliders_[i]->setTickPosition(QSlider::TicksBelow);
    sliders_[i]->setTickInterval(2500);
    sliders_[i]->setMinimumWidth(360);
    sliders_[i]->setEnabled(rule_.enabled[i]);
    labels_[i]->setEnabled(rule_.enabled[i]);
    grid->addWidget(labels_[i], row, 0);
    grid->addWidget(sliders_[i], row++, 1);
    show_value(i);
    // Connected after the initial setValue, so building the form emits nothing.
    connect(sliders_[i], &QSlider::valueChanged, this, [this, i](int p) { slider_moved(i, p); });
  }
  layout->addLayout(grid);
}

CellParams CellVary::parameters() const {
  CellParams p{};
  for (int i = 0; i < 6; ++i) p[i] = values_[i];
  return p;
}

void CellVary::show_value(int i) {
  labels_[i]->setText(kNames[i] + QString("%1").arg(static_cast<double>(values_[i]), 10, 'f', 4));
}

// Leaves sliders and positions alone and emits nothing. The next move of a slider computes its
// value from the reference cell again, not from the number set here.
void CellVary::set_parameters(const CellParams& params) {
  for (int i = 0; i < 6; ++i) {
    values_[i] = static_cast<float>(params[i]);
    show_value(i);
  }
}

void CellVary::set_positions(const std::array<int, 6>& positions) {
  for (int i = 0; i < 6; ++i) {
    positions_[i] = positions[i];
    // Without the blocker each setValue could call slider_moved and emit a half-restored cell;
    // listeners get one signal at the end instead.
    const QSignalBlocker block(sliders_[i]);
    sliders_[i]->setValue(positions[i]);
  }
  for (int i = 0; i < 6; ++i) {
    // Disabled parameters keep their current value even though their slider has been moved.
    if (rule_.enabled[i]) {
      values_[i] = static_cast<float>((1.0 + sim::cell_factor(positions_[i])) * reference_[i]);
      show_value(i);
    }
  }
  // Has to follow the loop, since b and c copy the new value of a.
  if (rule_.b_follows_a) values_[1] = values_[0], positions_[1] = positions_[0], show_value(1);
  if (rule_.c_follows_a) values_[2] = values_[0], positions_[2] = positions_[0], show_value(2);
  emit increments(parameters());
}

void CellVary::slider_moved(int i, int position) {
  if (!rule_.enabled[i]) return;  // a tied slider following a
  // A factor of 0.05 on a reference of 4.0000 gives 4.2000.
  values_[i] = static_cast<float>((1.0 + sim::cell_factor(position)) * reference_[i]);
  positions_[i] = position;
  show_value(i);
  // Copies a's value instead of scaling the parameter's own reference, so tied lengths stay
  // exactly equal. The blocked signal keeps the followed slider from calling back into this
  // method.
  auto tie = [this](int j) {
    values_[j] = values_[0];
    positions_[j] = positions_[0];
    const QSignalBlocker block(sliders_[j]);
    sliders_[j]->setValue(positions_[0]);
    show_value(j);
  };
  if (rule_.b_follows_a) tie(1);
  if (rule_.c_follows_a) tie(2);
  // Sent after the ties, so listeners never see a new a beside an old b or c.
  emit increments(parameters());
}

}  // namespace qxgui
