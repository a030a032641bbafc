// The phase search without a window: pattern entries read straight from files with the automatic
// background, the terminal collected as text, no dialogs. Drives the command-line batch mode and
// the search bench with the very same protocol code as the window.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "qxfunctions/signals/diffraction_signal.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/protocols/search_runner.h"

namespace qx {
class IrfIO;
}

namespace qxgui {

class KalvenorProcessScheduler;

/// What the "Load Patterns" dialog would declare for a pattern: resolution code, wavelengths,
/// radiation and geometry. The resolution file's own values win over these, as in the dialog.
struct PatternInstrument {
  QString res = "1";                                        ///< "Format (Res)"
  std::array<double, 3> wavelength{1.54059, 1.54431, 0.5};  ///< "Wav1", "Wav2", "Ratio"
  QString radiation = "xrd";                                ///< "Radiation": "xrd" or "cw"
  QString geometry = "brag";                                ///< "Geometry": "deby", "brag", "sync", ...
  std::optional<double> option;                             ///< "Option": polarisation or angle
  QStringList given;                                        ///< labels set explicitly

  /// Labels accepted by `set`: "Format (Res)", "Wav1", "Wav2", "Ratio", "Wavelength" (a preset such
  /// as "MoKa1/MoKa2"), "Radiation" ("X-Rays", "CW (Neutrons)"), "Geometry" ("DEBY", "BRAG", "SYNC",
  /// "PSD", "TRMB", "TRMF") and "Option".
  static QStringList labels();
  /// Sets one value by label; false (with `error` set) for an unknown label or value.
  bool set(const QString& label, const QString& value, QString* error = nullptr);
  /// Takes over what the resolution file states; returns the given labels it overrode.
  QStringList apply_irf(const qx::IrfIO& irf);
  /// Whether the geometry needs its "Option" value.
  bool needs_option() const;
};

/// Writes a resolution file that states only what `instrument` declares (wavelengths and geometry),
/// for patterns that come without one: the converter then starts from its own laboratory widths.
/// Throws with the reason when the file cannot be written.
void write_instrument_irf(const QString& path, const PatternInstrument& instrument);

/// A search over pattern files, one entry per file.
/// Reads one pattern file as the window's import would, with its resolution file, the declared
/// instrument and the automatic background at the starting values of its window. Throws with the
/// reason when the file, its format or the instrument cannot be used.
qx::DiffractionSignal read_batch_pattern(const QString& path, const QString& format, const QString& irf,
                                         const PatternInstrument& instrument);

class HeadlessSearch : public RunHost {
 public:
  explicit HeadlessSearch(QString work_directory, int slots = 0);

  /// Reads `path` as the next entry, with its resolution file and instrument and the automatic
  /// background; throws with the reason when it cannot be used.
  void add_pattern(const QString& path, const QString& format, const QString& irf,
                   const PatternInstrument& instrument);
  int entries() const { return static_cast<int>(jobs_.size()); }

  /// Searches every entry with the candidates of `cif_folder`; `entry_done` hears of each entry as
  /// it ends, with its pattern path and the seconds it took. Returns once the last entry is done.
  void run(
      const QString& cif_folder, const QStringList& candidates, const SearchSettings& settings,
      const std::function<void(const SearchOutcome&, const QString& pattern, double seconds)>& entry_done);

  /// Called with the scheduler before the search starts (to watch its processes).
  std::function<void(KalvenorProcessScheduler&)> watch;

  /// Everything the search wrote to its terminal.
  const QString& log() const { return log_; }
  /// Every error the runs would have shown in a box, in order ("title: text").
  const QStringList& errors() const { return errors_; }
  /// Hears of each such error as it happens (the batch mode writes it to standard error).
  std::function<void(const QString&)> on_error;

  /// Hears the terminal lines that mark the search's progress: the start of each scan cycle, each
  /// detected phase and each entry's outcome (one line each, without the line feed).
  std::function<void(const QString&)> progress;

  // RunHost
  void report(const QString& text) override;
  void prompt() override {}
  QWidget* dialog_parent() override { return nullptr; }
  void show_error(const QString& title, const QString& text) override;
  QString work_directory() const override { return work_; }
  QString results_path() const override { return results_; }
  void set_results_path(const QString& path) override { results_ = path; }
  void show_terminal() override {}
  void set_kill_enabled(bool) override {}
  QString job_identifier(const QString& protocol, int counter) const override;
  QStringList checked_job_identifiers() const override { return jobs_; }
  const qx::DiffractionSignal* entry_pattern(int entry, int index) const override;

 private:
  QString work_, results_, log_;
  QStringList errors_;
  int slots_ = 0;
  QStringList jobs_, sources_;
  std::vector<qx::DiffractionSignal> patterns_;
};

/// One JSON line for an entry: the pattern, the detected phases with weight fractions and their
/// uncertainties (from the final refinement's summary), each with its `alternatives` and, for a
/// phase that does not fit, `poor_fit` and its R_Bragg; the `ambiguous` lines, the final Rwp and
/// the seconds taken.
QJsonObject search_outcome_json(const SearchOutcome& outcome, const QString& pattern, double seconds);

}  // namespace qxgui
