// Simulation window: the measured pattern with one simulated curve per phase, and sliders for the
// zero correction, the phase scales and (through CellVary) the cells, redrawn without the engine.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include <gemmi/cifdoc.hpp>

#include "qxgui/models/custommodels_columntable.h"
#include "qxgui/results/cellvary.h"
#include "qxgui/results/simulation_model.h"
#include "qxgui/workspace/diffgraph.h"

class QCPGraph;

namespace qxgui {

class PhaseTicks;

/// Everything the window is built from.
struct SimInputs {
  QString folder;  ///< the simulation's job folder
  QString jobid;
  std::vector<double> x, y, background;  ///< the measured pattern and its background
  double wavelength = 1.5406;
  std::vector<SimPhase> phases;
  QString cif_folder;
  std::map<std::string, gemmi::cif::Document> cif_data;  ///< parsed CIF by phase identifier
  QVariantMap previous;                                  ///< values of an earlier window (rerun_params)
  bool rerun = false;
};

class SimGraph : public QWidget {
  Q_OBJECT

 public:
  explicit SimGraph(SimInputs inputs, QWidget* parent = nullptr);

  /// Restores saved values: "zero", id-scale, id-params, id-positions.
  void set_slider_pos(const QVariantMap& values);
  /// The values "Rerun Simulation" sends.
  QVariantMap current_values() const;

  /// Redraws every phase curve from the sliders.
  void update_curves();
  /// Regenerates a phase's reflections for a cell and redraws its curve and the ticks.
  void generate_hkl(const QString& id, const CellParams& params);
  /// Writes one CIF per phase with its adjusted cell; returns the files written.
  QStringList write_cifs();

  DiffGraph* graph() const { return graph_; }
  QSlider* zero_slider() const { return zero_slider_; }
  QLabel* zero_label() const { return zero_label_; }
  QSlider* scale_slider(const QString& id) const;
  QLabel* scale_label(const QString& id) const;
  QPushButton* hkl_button(const QString& id) const;
  CellVary* cell_vary(const QString& id) const;
  QPushButton* rerun_button() const { return rerun_button_; }
  QPushButton* cif_button() const { return cif_button_; }
  QLabel* problems_label() const { return problems_; }
  const std::vector<Reflection>& reflections() const { return reflections_; }
  double zero_recorded() const { return zero_last_; }
  QCPGraph* curve(const QString& id) const;

 signals:
  void rerun_params(const QVariantMap& values);
  void save_cif(int);

 private:
  struct Phase {
    SimPhase row;
    int number = 1;
    std::vector<double> x, y;  ///< simulated, cut to the measured range
    double multiplier = 1.0;   ///< the control file's phase scale / 1e-05
    double shown = 1.0;        ///< the scale / 1e-05 the curve is drawn with (the slider's once moved)
    CellParams engine_cell{};  ///< the cell the engine simulated with
    bool has_engine_cell = false;
    std::vector<Reflection> engine_reflections;  ///< at engine_cell, without zero
    sim::CurveWarp warp;
    double hkl_zero = 0.0;
    QCPGraph* curve = nullptr;
    QSlider* scale = nullptr;
    QLabel* scale_label = nullptr;
    QPushButton* hkl = nullptr;
    CellVary* cell = nullptr;
  };

  void read_job();
  void build_layout();
  void draw();
  void redraw_phase(Phase& phase, double zero);
  void zero_moved(int position);
  void zero_released();
  void scale_moved(Phase& p);
  void draw_ticks(const std::vector<Reflection>& table);
  void hkl_pressed(Phase& phase);
  void note(const QString& problem);
  Phase* find(const QString& id);
  const Phase* find(const QString& id) const;

  SimInputs in_;
  std::vector<Phase> phases_;
  std::vector<Reflection> reflections_;
  double zero_last_ = 0.0;
  QStringList pending_problems_;
  std::vector<double> buffer_x_, buffer_y_;
  DiffGraph* graph_;
  PhaseTicks* ticks_;
  QSlider* zero_slider_ = nullptr;
  QLabel* zero_label_ = nullptr;
  QPushButton* rerun_button_ = nullptr;
  QPushButton* cif_button_ = nullptr;
  QLabel* problems_ = nullptr;
};

/// Phases of the CIF summary table rows with these identifiers (columns "identifier", "spacegroup",
/// "_cell_length_a" ... "_cell_angle_gamma", "x_system_spacegroup", "x_system_cell").
std::vector<SimPhase> sim_phases(const ColumnTable& table, const QStringList& identifiers);

}  // namespace qxgui
