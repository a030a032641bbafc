/*
 * Shows the pattern of a job with one curve per phase and the reflection ticks, and sliders for
 * scale, zero and cell. The constructor reads the engine's files, builds the controls from the
 * values found and then draws. Slider moves work on data in memory: each phase keeps its points as
 * computed, and redraw_phase warps, shifts and scales them anew, so moves do not build on each
 * other. The ticks come from reflections_, which zero_released and generate_hkl change. A new
 * simulation is requested through rerun_params, with values in the form that set_slider_pos reads.
 */
#include "qxgui/results/simgraph.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "qxfunctions/cif/cifreaderwriter.h"
#include "qxfunctions/controlfile/pcr.h"
#include "qxfunctions/outputs/prfio.h"
#include "qxfunctions/patterns/diffraction_io.h"
#include "qxgui/results/phase_ticks.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

namespace {

// Both lists follow the index order of the cell arrays: entry i is the CIF tag and the control
// file name of cell value i.
const char* const kCellTags[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                 "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
const char* const kCellNames[] = {"a", "b", "c", "alpha", "beta", "gamma"};
constexpr int kPhasesPerRow = 6;

QString scale_text(double scale) { return "Scale: " + QString::number(scale, 'E', 3); }
// Padded to ten characters, so in the fixed-width font of the label the text keeps its length
// while the slider moves: 0.05 becomes four blanks and 0.0500.
QString zero_text(double zero) { return "Zero Correction: " + QString("%1").arg(zero, 10, 'f', 4); }

// A missing column, a row too short for it and a cell that is no number give 0.0, so an incomplete
// table still yields a phase. The row itself has to exist.
double number_cell(const ColumnTable& table, int row, const QString& column) {
  const int c = table.column(column);
  if (c < 0 || c >= table.rows[row].size()) return 0.0;
  bool ok = false;
  const double v = table.rows[row][c].toDouble(&ok);
  return ok ? v : 0.0;
}

QString text_cell(const ColumnTable& table, int row, const QString& column) {
  const int c = table.column(column);
  return c < 0 || c >= table.rows[row].size() ? QString() : table.rows[row][c].toString();
}

}  // namespace

// The result follows the order of the identifiers, not of the table, and takes the first matching
// row for each. An identifier without a row gives no entry, so the result can be shorter than the
// list.
std::vector<SimPhase> sim_phases(const ColumnTable& table, const QStringList& identifiers) {
  std::vector<SimPhase> out;
  for (const QString& id : identifiers) {
    for (int r = 0; r < table.row_count(); ++r) {
      if (text_cell(table, r, "identifier") != id) continue;
      SimPhase p;
      p.identifier = id;
      p.spacegroup = text_cell(table, r, "spacegroup");
      for (int i = 0; i < 6; ++i) p.cell[i] = number_cell(table, r, kCellTags[i]);
      p.system = text_cell(table, r, "x_system_spacegroup");
      p.lattice = text_cell(table, r, "x_system_cell");
      out.push_back(p);
      break;
    }
  }
  return out;
}

SimGraph::SimGraph(SimInputs inputs, QWidget* parent) : QWidget(parent), in_(std::move(inputs)) {
  setWindowFlag(Qt::Window);
  setObjectName("simGraph");
  setWindowTitle("Simulation: " + in_.jobid);
  graph_ = new DiffGraph;
  graph_->setObjectName("simDiffGraph");
  ticks_ = new PhaseTicks(graph_);
  // Numbers start at 1, because they also select the .sub file of a phase and are compared with
  // the phase number of the reflections.
  int number = 1;
  for (const SimPhase& row : in_.phases) {
    Phase p;
    p.row = row;
    p.number = number++;
    phases_.push_back(std::move(p));
  }
  // The order matters: build_layout takes the slider starts and the pending problems from
  // read_job, draw needs the shown scale set by build_layout, and set_slider_pos needs both
  // sliders and curves.
  read_job();
  build_layout();
  draw();
  if (in_.rerun) set_slider_pos(in_.previous);
  draw_ticks(reflections_);
  resize(1200, 760);
}

// Returns the first match. The signal handlers hold an identifier and look the phase up here, so
// identifiers have to differ between phases.
SimGraph::Phase* SimGraph::find(const QString& id) {
  for (Phase& p : phases_)
    if (p.row.identifier == id) return &p;
  return nullptr;
}
const SimGraph::Phase* SimGraph::find(const QString& id) const {
  for (const Phase& p : phases_)
    if (p.row.identifier == id) return &p;
  return nullptr;
}

// Adds one line to the label. Before build_layout has made the label nothing can be shown, which
// is why read_job collects its problems in pending_problems_.
void SimGraph::note(const QString& problem) {
  QString text = problems_ && !problems_->text().isEmpty() ? problems_->text() + "\n" : QString();
  if (problems_) {
    problems_->setText(text + problem);
    problems_->show();
  }
}

void SimGraph::read_job() {
  QStringList problems;
  // Front and back serve as the lowest and highest position, so in_.x has to be ascending. Without
  // points both limits are 0.
  const double first = in_.x.empty() ? 0.0 : in_.x.front();
  const double last = in_.x.empty() ? 0.0 : in_.x.back();
  qx::PcrIO pcr(in_.folder.toStdString(), in_.jobid.toStdString());
  bool pcr_ok = false;
  try {
    pcr_ok = pcr.read_custom_pcr();
  } catch (const std::exception&) {
  }
  if (!pcr_ok) problems << in_.jobid + ".pcr could not be read";
  const std::optional<int> patt =
      pcr_ok && pcr.multipattern.value_or(false) ? std::optional<int>(0) : std::nullopt;
  for (Phase& p : phases_) {
    const std::string id = p.row.identifier.toStdString();
    if (!pcr_ok || !pcr.check_phase_exists(id)) continue;
    try {
      const qx::PcrValue scale = pcr.get_profile_phase(id, "scale", patt);
      // A scale of zero or below is not taken, because redraw_phase divides by the multiplier.
      if (scale.is_number() && scale.number() > 0) p.multiplier = scale.number() / sim::kScaleUnit;
      bool all = true;
      for (int i = 0; i < 6; ++i) {
        const qx::PcrValue v = pcr.get_profile_phase(id, kCellNames[i], patt);
        all = all && v.is_number();
        if (v.is_number()) p.engine_cell[i] = v.number();
      }
      // True only if all six values are numbers. generate_hkl warps the curve only then, as it
      // needs the complete cell for its reference lines.
      p.has_engine_cell = all;
    } catch (const std::exception&) {
    }
  }
  qx::PrfIO prf(in_.folder.toStdString(), in_.jobid.toStdString());
  try {
    prf.read_data();
    // The zero that reflections_ are taken to contain; later shifts add only the difference to it.
    zero_last_ = prf.zerovalue;
    for (const qx::PrfReflection& r : prf.reflections) {
      if (r.x >= first && r.x <= last) reflections_.push_back({r.x, r.h, r.k, r.l, r.ph});
    }
  } catch (const std::exception& e) {
    problems << in_.jobid + ".prf could not be read: " + QString::fromStdString(e.what());
  }
  const qx::DiffractionIOFree reader;
  for (Phase& p : phases_) {
    // For a job named "run", phase 2 is read from run2.sub. A file that fails leaves the other
    // phases unaffected.
    const QString name = in_.jobid + QString::number(p.number) + ".sub";
    try {
      const qx::PointTable t = reader.read_fromfile(QDir(in_.folder).filePath(name).toStdString());
      for (Eigen::Index r = 0; r < t.rows(); ++r) {
        if (t(r, 0) < first || t(r, 0) > last) continue;
        p.x.push_back(t(r, 0));
        p.y.push_back(t(r, 1));
      }
    } catch (const std::exception& e) {
      problems << p.row.identifier + ": " + name + " could not be read (" + QString::fromStdString(e.what()) +
                      ")";
    }
  }
  pending_problems_ = problems;
}

void SimGraph::build_layout() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(graph_, 1);
  problems_ = new QLabel;
  problems_->setObjectName("labelSimProblems");
  problems_->setWordWrap(true);
  problems_->setStyleSheet("color: rgb(180, 0, 0);");
  problems_->hide();
  layout->addWidget(problems_);
  for (const QString& p : pending_problems_) note(p);

  auto* grid = new QGridLayout;
  int index = 0;
  for (Phase& p : phases_) {
    auto* block = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(p.row.identifier);
    name->setStyleSheet(QString("color: %1; font-weight: bold;").arg(phase_colour(p.number).name()));
    p.hkl = new QPushButton("Vary Cell...");
    p.hkl->setToolTip("Cell sliders of this phase; the reflection ticks follow the cell (HKL generation)");
    p.hkl->setObjectName("button_hkl_" + p.row.identifier);
    top->addWidget(name, 1);
    top->addWidget(p.hkl);
    auto* bottom = new QHBoxLayout;
    // Slider and label start at the scale the engine simulated with: the curve shows as computed, and
    // a rerun keeps the scale of a phase whose slider was not touched.
    p.shown = p.multiplier;
    p.scale_label = new QLabel(scale_text(p.shown * sim::kScaleUnit));
    p.scale_label->setObjectName("labelScale_" + p.row.identifier);
    p.scale = new QSlider(Qt::Horizontal);
    p.scale->setObjectName("sliderScale_" + p.row.identifier);
    p.scale->setRange(0, sim::kScaleSteps);
    // A scale outside the slider range parks the handle at the end, while p.shown and the label
    // keep the exact value.
    p.scale->setValue(std::clamp(sim::position_from_multiplier(p.shown), 0, sim::kScaleSteps));
    bottom->addWidget(p.scale_label);
    bottom->addWidget(p.scale, 1);
    block->addLayout(top);
    block->addLayout(bottom);
    // Six blocks fill a row: the eighth phase has index 7 and lands in row 1, column 1.
    grid->addLayout(block, index / kPhasesPerRow, index % kPhasesPerRow);
    ++index;
    p.cell = new CellVary(p.row, this);
    const QString id = p.row.identifier;
    connect(p.hkl, &QPushButton::clicked, this, [this, id] {
      if (Phase* ph = find(id)) hkl_pressed(*ph);
    });
    connect(p.cell, &CellVary::increments, this,
            [this, id](const CellParams& params) { generate_hkl(id, params); });
    // Connected after setValue, so that the start position does not call scale_moved. That would
    // round p.shown to a slider step and make update_curves read zero_slider_, which is created
    // further down.
    connect(p.scale, &QSlider::valueChanged, this, [this, id] {
      if (Phase* ph = find(id)) scale_moved(*ph);
    });
  }
  layout->addLayout(grid);

  auto* bottom = new QHBoxLayout;
  zero_label_ = new QLabel(zero_text(0.0));
  zero_label_->setObjectName("labelZero");
  zero_label_->setFont(QFont("monospace"));
  zero_slider_ = new QSlider(Qt::Horizontal);
  zero_slider_->setObjectName("sliderZero");
  zero_slider_->setRange(0, sim::kZeroSteps);
  zero_slider_->setValue(sim::kZeroSteps / 2);
  rerun_button_ = new QPushButton("Rerun Simulation");
  rerun_button_->setObjectName("button_rerun");
  cif_button_ = new QPushButton("Generate CIF file");
  cif_button_->setToolTip(
      "Writes each phase with the cell of its sliders as a new CIF file (name-N.cif) into "
      "the CIF folder " +
      QDir::toNativeSeparators(in_.cif_folder));
  cif_button_->setObjectName("button_generate_cif");
  bottom->addWidget(zero_label_);
  bottom->addWidget(zero_slider_, 1);
  bottom->addWidget(rerun_button_);
  bottom->addWidget(cif_button_);
  layout->addLayout(bottom);

  // Also connected after the start position is set, so building the window does not shift the
  // reflections.
  connect(zero_slider_, &QSlider::valueChanged, this, &SimGraph::zero_moved);
  connect(zero_slider_, &QSlider::sliderReleased, this, &SimGraph::zero_released);
  connect(rerun_button_, &QPushButton::clicked, this, [this] { emit rerun_params(current_values()); });
  connect(cif_button_, &QPushButton::clicked, this, [this] {
    if (!write_cifs().isEmpty()) emit save_cif(0);
  });
}

// The job's own points are added first, so the phase curves lie on top. clearGraphs deletes
// earlier graphs, and the loop gives each phase a new one.
void SimGraph::draw() {
  QCustomPlot* plot = graph_->plot();
  plot->clearGraphs();
  const QColor blue(0, 85, 255);
  auto* measured = plot->addGraph();
  measured->setName(in_.jobid);
  measured->setPen(QPen(blue, 1));
  measured->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, blue, 1.5));
  measured->setData(QVector<double>(in_.x.begin(), in_.x.end()), QVector<double>(in_.y.begin(), in_.y.end()),
                    true);
  for (Phase& p : phases_) {
    p.curve = plot->addGraph();
    p.curve->setName(p.row.identifier);
    p.curve->setPen(QPen(phase_colour(p.number), 3));
    redraw_phase(p, 0.0);
  }
  graph_->reset_view();
}

// Leaves p.x and p.y as read. The warp to the varied cell comes first and the zero shift second.
// The two buffers are shared by all phases and hold values only during a call.
void SimGraph::redraw_phase(Phase& p, double zero) {
  if (!p.curve) return;
  const std::size_t n = p.x.size();
  buffer_x_.resize(n);
  buffer_y_.resize(n);
  p.warp.apply(p.x.data(), n, buffer_x_.data());
  for (std::size_t i = 0; i < n; ++i) buffer_x_[i] += zero;
  // The background is looked up at the moved positions and added unscaled, so only the phase's own
  // part follows its scale slider.
  sim::interpolate_held(in_.x, in_.background, buffer_x_.data(), n, 0.0, buffer_y_.data());
  // The points were computed with multiplier, so the ratio brings them to the shown scale:
  // multiplier 2 and shown 3 give 1.5, and a height of 40 over a background of 10 becomes 70.
  const double factor = p.shown / p.multiplier;
  auto data = QSharedPointer<QCPGraphDataContainer>::create();
  QVector<QCPGraphData> points(static_cast<int>(n));
  for (std::size_t i = 0; i < n; ++i)
    points[static_cast<int>(i)] = {buffer_x_[i], p.y[i] * factor + buffer_y_[i]};
  // The flag says whether the points are already sorted by x. Unless the warp is the identity, the
  // container sorts them itself.
  data->set(points, p.warp.identity());
  p.curve->setData(data);
}

void SimGraph::update_curves() {
  const double z = sim::zero_from_position(zero_slider_->value());
  for (Phase& p : phases_) redraw_phase(p, z);
  graph_->plot()->replot(QCustomPlot::rpQueuedReplot);
}

// From the first move on, p.shown holds the value of a slider step and no longer the exact scale
// read before.
void SimGraph::scale_moved(Phase& p) {
  p.shown = sim::multiplier_from_position(p.scale->value());
  p.scale_label->setText(scale_text(p.shown * sim::kScaleUnit));
  update_curves();
}

void SimGraph::draw_ticks(const std::vector<Reflection>& table) {
  QStringList names;
  for (const Phase& p : phases_) names << p.row.identifier;
  ticks_->set_table(table, names);
}

// During a drag reflections_ stay at the last recorded zero and a shifted copy is drawn. With
// zero_last_ at 0.02, moving to 0.05 and on to 0.08 shifts the copy by 0.03 and then 0.06, so the
// steps do not pile up.
void SimGraph::zero_moved(int position) {
  const double z = sim::zero_from_position(position);
  zero_label_->setText(zero_text(z));
  std::vector<Reflection> shifted = reflections_;
  for (Reflection& r : shifted) r.x += z - zero_last_;
  draw_ticks(shifted);
  update_curves();
  // Keyboard and programmatic moves have no release: record them at once.
  if (!zero_slider_->isSliderDown()) zero_released();
}

// reflections_ and zero_last_ have to change together, or the next shift would start from the
// wrong zero. A second call at the same position adds 0.
void SimGraph::zero_released() {
  const double z = sim::zero_from_position(zero_slider_->value());
  for (Reflection& r : reflections_) r.x += z - zero_last_;
  zero_last_ = z;
  draw_ticks(reflections_);
}

// Keeps the zero of this moment; generate_hkl puts it into the new reflections and takes the same
// value off again for the warp.
void SimGraph::hkl_pressed(Phase& phase) {
  phase.hkl_zero = sim::zero_from_position(zero_slider_->value());
  phase.cell->show();
  phase.cell->raise();
}

// New reflections are generated before reflections_ is touched, so an exception leaves the old
// ticks and curve in place and adds a note. Without points in in_.x there is no range to fill.
void SimGraph::generate_hkl(const QString& id, const CellParams& params) {
  Phase* p = find(id);
  if (!p || in_.x.empty()) return;
  const double first = in_.x.front(), last = in_.x.back();
  std::vector<Reflection> fresh;
  try {
    fresh = sim::generate_reflections(params, p->row.spacegroup, first, last, in_.wavelength, p->hkl_zero,
                                      p->number);
    // The lines of the engine cell do not depend on the sliders, so they are generated once and
    // kept. They use zero 0.0, since the warp compares positions without a shift.
    if (p->has_engine_cell && p->engine_reflections.empty()) {
      p->engine_reflections = sim::generate_reflections(p->engine_cell, p->row.spacegroup, first, last,
                                                        in_.wavelength, 0.0, p->number);
    }
  } catch (const std::exception& e) {
    note(id + ": reflections could not be generated (" + QString::fromStdString(e.what()) + ")");
    return;
  }
  // Exchanges the lines of this phase only. The new ones are appended, so the table is not ordered
  // by position.
  std::erase_if(reflections_, [p](const Reflection& r) { return r.ph == p->number; });
  reflections_.insert(reflections_.end(), fresh.begin(), fresh.end());
  draw_ticks(reflections_);
  if (p->has_engine_cell) {
    // redraw_phase adds the zero after the warp, so the warp must not contain it as well: with
    // hkl_zero at 0.05, a line at 30.15 goes in as 30.10.
    std::vector<Reflection> unshifted = fresh;
    for (Reflection& r : unshifted) r.x -= p->hkl_zero;
    p->warp = sim::CurveWarp(p->engine_reflections, unshifted);
    redraw_phase(*p, sim::zero_from_position(zero_slider_->value()));
    graph_->plot()->replot(QCustomPlot::rpQueuedReplot);
  }
}

// A key missing from the map leaves its control as it is, and a list shorter than six changes only
// the leading values. The curves are redrawn once at the end.
void SimGraph::set_slider_pos(const QVariantMap& values) {
  if (values.contains("zero")) {
    const double z = values.value("zero").toDouble();
    // Blocked so that zero_moved does not shift reflections_ or record a new zero_last_; the label
    // is therefore set by hand.
    const QSignalBlocker block(zero_slider_);
    zero_slider_->setValue(sim::position_from_zero(z));
    zero_label_->setText(zero_text(z));
  }
  for (Phase& p : phases_) {
    const QString id = p.row.identifier;
    if (values.contains(id + "-scale")) {
      const double scale = values.value(id + "-scale").toDouble();
      const QSignalBlocker block(p.scale);
      p.scale->setValue(sim::position_from_multiplier(scale / sim::kScaleUnit));
      // Taken from the given value and not from the slider, so a restored scale is not rounded to
      // a slider step.
      p.shown = scale / sim::kScaleUnit;
      p.scale_label->setText(scale_text(scale));
    }
    if (values.contains(id + "-params")) {
      const QVariantList list = values.value(id + "-params").toList();
      CellParams params = p.cell->parameters();
      for (int i = 0; i < 6 && i < list.size(); ++i) params[i] = list[i].toDouble();
      p.cell->set_parameters(params);
    }
    if (values.contains(id + "-positions")) {
      const QVariantList list = values.value(id + "-positions").toList();
      std::array<int, 6> positions = p.cell->positions();
      for (int i = 0; i < 6 && i < list.size(); ++i) positions[i] = list[i].toInt();
      const QSignalBlocker block(p.cell);  // the engine already simulated this cell
      p.cell->set_positions(positions);
    }
  }
  update_curves();
}

// A phase Si gives the keys "Si-scale", "Si-params" and "Si-positions" beside the common "zero".
// set_slider_pos looks for the same names, so the two have to change together.
QVariantMap SimGraph::current_values() const {
  QVariantMap out;
  out.insert("zero", sim::zero_from_position(zero_slider_->value()));
  for (const Phase& p : phases_) {
    const QString id = p.row.identifier;
    out.insert(id + "-scale", p.shown * sim::kScaleUnit);
    QVariantList params, positions;
    for (double v : p.cell->parameters()) params << v;
    for (int v : p.cell->positions()) positions << v;
    out.insert(id + "-params", params);
    out.insert(id + "-positions", positions);
  }
  return out;
}

// Failures are gathered and shown at the end, so one phase does not keep the others from being
// written. The result holds only the written paths; if it is empty, the button's handler emits no
// save_cif.
QStringList SimGraph::write_cifs() {
  QStringList written, failed;
  const QDir dir(in_.cif_folder);
  const QStringList entries = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
  for (const Phase& p : phases_) {
    const QString id = p.row.identifier;
    const auto doc = in_.cif_data.find(id.toStdString());
    if (doc == in_.cif_data.end() || doc->second.blocks.empty()) {
      failed << id + ": no parsed CIF";
      continue;
    }
    // With Si.cif and Si-2.cif in the folder the count is 2, and the next file is named Si-3.cif.
    const int n = static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [&id](const QString& e) { return e.contains(id); }));
    // The cell goes into a copy, so the parsed document stays as it was and a later call starts
    // from it again.
    gemmi::cif::Document copy = doc->second;
    const CellParams params = p.cell->parameters();
    for (int i = 0; i < 6; ++i)
      copy.blocks[0].set_pair(kCellTags[i], QString::number(params[i], 'f', 5).toStdString());
    const QString file = dir.filePath(id + "-" + QString::number(n + 1) + ".cif");
    try {
      qx::write_cif_file(copy, file.toStdString());
      written << file;
    } catch (const std::exception& e) {
      failed << file + ": " + QString::fromStdString(e.what());
    }
  }
  if (!failed.isEmpty())
    critical(this, "Generate CIF file", "Some CIF files could not be written:\n\n" + failed.join('\n'));
  if (!written.isEmpty()) {
    QStringList names;
    for (const QString& file : written) names << QFileInfo(file).fileName();
    information(this, "Generate CIF file",
                "Written into the CIF folder " + QDir::toNativeSeparators(dir.absolutePath()) +
                    ", with the cell "
                    "of the sliders:\n\n" +
                    names.join('\n') +
                    "\n\nThe materials table lists them beside the structures they were made from.");
  }
  return written;
}

QSlider* SimGraph::scale_slider(const QString& id) const {
  const Phase* p = find(id);
  return p ? p->scale : nullptr;
}
QLabel* SimGraph::scale_label(const QString& id) const {
  const Phase* p = find(id);
  return p ? p->scale_label : nullptr;
}
QPushButton* SimGraph::hkl_button(const QString& id) const {
  const Phase* p = find(id);
  return p ? p->hkl : nullptr;
}
CellVary* SimGraph::cell_vary(const QString& id) const {
  const Phase* p = find(id);
  return p ? p->cell : nullptr;
}
QCPGraph* SimGraph::curve(const QString& id) const {
  const Phase* p = find(id);
  return p ? p->curve : nullptr;
}

}  // namespace qxgui
