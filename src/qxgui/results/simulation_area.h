// Simulations of the main window: "Simulate Selection", the simulation window after the engine,
// reruns with its adjusted values and the CIF files it writes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "qxgui/results/simgraph.h"

namespace qxgui {

struct WindowState;
class ResultsArea;
class RunBookkeeping;
class SimulationRunner;

class SimulationArea : public QObject {
  Q_OBJECT

 public:
  SimulationArea(WindowState& state, RunBookkeeping& runs, ResultsArea& results);
  ~SimulationArea() override;

  SimulationRunner* runner() const { return runner_.get(); }
  /// The open simulation window, or null.
  SimGraph* window() const { return sim_; }
  /// Identifiers of the selected rows of the Queried Materials view.
  QStringList selected_identifiers() const;

  /// Opens the simulation window on a finished simulation job.
  void open_window(const QString& folder, const QString& jobid, const QStringList& phases);

 private:
  WindowState& state_;
  ResultsArea& results_;
  std::unique_ptr<SimulationRunner> runner_;
  QPointer<SimGraph> sim_;
};

}  // namespace qxgui
