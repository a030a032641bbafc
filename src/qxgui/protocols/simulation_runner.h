// Simulation runs: the converter and the engine compute the patterns of selected structures against
// the shown pattern, then the simulation window opens; reruns carry the window's adjusted values.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "qxgui/protocols/protocol_runner.h"

namespace qx {
struct DiffractionSignal;
}

namespace qxgui {

class RunBookkeeping;

/// Where the inputs of a simulation come from and where its end goes.
struct SimulationSources {
  QString converter;                             ///< path of Morvik
  QString engine;                                ///< path of qx2k
  std::function<QStringList()> selected;         ///< identifiers of the selected Queried Materials rows
  std::function<QString()> cif_folder;           ///< folder of their CIF files
  std::function<int()> shown_entry;              ///< the toolbar's entry
  std::function<int()> shown_pattern;            ///< the toolbar's pattern index
  /// Step 2: the engine finished; the window plots the profile and opens the simulation window.
  std::function<void(const QString& folder, const QString& jobid, const QStringList& phases)> finished;
};

/// Most structures one simulation takes.
constexpr int kMaxSimulationPhases = 16;

class SimulationRunner : public ProtocolRunner {
 public:
  SimulationRunner(RunBookkeeping& runs, SimulationSources sources);

  /// "Simulate Selection": a fresh simulation without earlier values.
  void simulate_selection();
  /// The simulation window's "Rerun Simulation" values (zero, id-scale, id-params, ...).
  void rerun(const QVariantMap& values);
  /// Makes the run and job folders and starts step 0; false when nothing runs.
  bool init_simulate_selection();

  void step(int step, const QString& folder, const QString& identifier) override;
  void closing_work() override;

  bool rerun_flag() const { return rerun_; }
  const QVariantMap& rerun_values() const { return values_; }
  const QStringList& phases() const { return phases_; }
  /// Structures the converter refused in the last run, with its message.
  const QStringList& refused() const { return refused_; }

  void set_programs(const QString& converter, const QString& engine) {
    sources_.converter = converter;
    sources_.engine = engine;
  }

 private:
  const qx::DiffractionSignal* shown() const;
  void queue_converter(const QString& folder, const QString& jobid);
  void queue_engine(const QString& folder, const QString& jobid);
  void fail(const QString& folder, const QString& message);
  bool retry_without_refused();

  RunBookkeeping& runs_;
  SimulationSources sources_;
  bool rerun_ = false;
  QVariantMap values_;
  QStringList phases_;
  QStringList refused_;
  QString folder_, jobid_;
  bool finished_ = false;
};

}  // namespace qxgui
