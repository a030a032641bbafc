// Control-file generation: the converter builds a control file from the candidate CIF files and an
// entry's patterns; the result is turned into the custom form and merged into an editor.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/protocols/protocol_runner.h"

class QComboBox;

namespace qxgui {

class RunBookkeeping;

/// The editor a generation fills.
struct GenerationTarget {
  QString protocol;                                   ///< "GENERATE_AUTO" or "GENERATE_MANUAL"
  std::map<QString, qx::PcrIO>* pattern_pcrs = nullptr;  ///< the editor's control files
  QComboBox* chooser = nullptr;                       ///< the editor's job identifiers
  std::function<void()> after_merge;                  ///< refresh after a control file was merged
  std::function<void()> closing;                      ///< all-idle work (enabling rule, run button)
};

/// Where the inputs of a generation come from.
struct GenerationSources {
  QString converter;                                ///< path of Morvik
  std::function<QStringList()> phases;              ///< candidate identifiers
  std::function<QString()> cif_folder;              ///< folder of the candidates' CIF files
  std::function<int(const QString& jobid)> entry_index;  ///< entry of a job identifier, -1 if none
};

class GenerationRunner : public ProtocolRunner {
 public:
  GenerationRunner(RunBookkeeping& runs, GenerationTarget target, GenerationSources sources);

  /// Starts a generation for the chooser's current item, or for every item when `all`.
  void init_generate_pcr(bool all);
  /// Step 0 queues the converter for a job; step 1 reads, adapts and merges its control file.
  void step(int step, const QString& folder, const QString& identifier) override;
  void closing_work() override;

  /// The converter program (tests point it elsewhere).
  void set_converter(const QString& program) { sources_.converter = program; }
  const QString& converter() const { return sources_.converter; }

  /// The generation folder of chooser item `index`, or of the current item when `all` is false.
  static QString folder_name(bool all, int index);

 private:
  void queue_converter(const QString& folder, const QString& jobid);
  void take_control_file(const QString& folder, const QString& jobid);
  void fail(const QString& folder, const QString& message);
  std::vector<qx::DiffractionSignal> entry_patterns(int entry) const;

  RunBookkeeping& runs_;
  GenerationTarget target_;
  GenerationSources sources_;
};

}  // namespace qxgui
