// "Cell Parameters" window of one simulated phase: six sliders that vary the cell by up to ±10 %,
// tied according to the crystal system.
#pragma once

#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>
#include <array>

#include "qxgui/results/simulation_model.h"

namespace qxgui {

/// What the simulation needs to know of one selected structure (a row of the CIF summary table).
struct SimPhase {
  QString identifier;
  QString spacegroup;
  CellParams cell{};
  QString system;   ///< crystal system name ("x_system_spacegroup")
  QString lattice;  ///< lattice type name ("x_system_cell")
};

class CellVary : public QWidget {
  Q_OBJECT

 public:
  explicit CellVary(const SimPhase& phase, QWidget* parent = nullptr);

  /// The current cell (kept in single precision, as the sliders resolve it).
  CellParams parameters() const;
  const CellParams& reference() const { return reference_; }
  std::array<int, 6> positions() const { return positions_; }
  bool hexagonal_setting() const { return converted_; }
  const sim::CellRule& rule() const { return rule_; }

  /// Replaces the parameters (labels follow; sliders stay).
  void set_parameters(const CellParams& params);
  /// Moves the sliders to stored positions, which recomputes the parameters.
  void set_positions(const std::array<int, 6>& positions);

  QSlider* slider(int i) const { return sliders_[i]; }
  QLabel* label(int i) const { return labels_[i]; }
  QLabel* header() const { return header_; }

 signals:
  void increments(const CellParams& parameters);

 private:
  void slider_moved(int i, int position);
  void show_value(int i);

  CellParams reference_{};
  std::array<float, 6> values_{};
  std::array<int, 6> positions_{};
  sim::CellRule rule_;
  bool converted_ = false;
  std::array<QSlider*, 6> sliders_{};
  std::array<QLabel*, 6> labels_{};
  QLabel* header_ = nullptr;
};

}  // namespace qxgui
