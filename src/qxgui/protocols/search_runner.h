// Full-profile phase search: scan cycles refine every remaining candidate with the phases found so
// far and score it; the best new structure joins the detected phases when the fit asks for it (the
// test of search_statistics.h); quantifications refine the detected phases together, each one left
// out in turn beside, and drop those the fit does not need; a final refinement gives the results.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "qxfunctions/outputs/sumio.h"
#include "qxgui/protocols/protocol_runner.h"
#include "qxgui/protocols/search_settings.h"
#include "qxgui/protocols/search_view.h"

namespace qx {
class PcrIO;
struct DiffractionSignal;
}  // namespace qx

namespace qxgui {

class RunBookkeeping;

/// Where the search's inputs come from and where its outcome goes.
struct SearchSources {
  QString converter;                                     ///< path of Morvik
  QString engine;                                        ///< path of qx2k
  std::function<QStringList()> candidates;               ///< the selection table's identifiers, in order
  std::function<QString(const QString& id)> formula;     ///< formula of a candidate (may be empty)
  std::function<QString()> cif_folder;                   ///< folder of the candidates' CIF files
  std::function<int(const QString& jobid)> entry_index;  ///< entry of a job identifier, -1 if none
  std::function<std::vector<int>(int entry)>
      pattern_flags;                         ///< 1 per used pattern of an entry (all when empty)
  std::function<SearchSettings()> settings;  ///< the panel's numbers
  std::function<SearchView*()> view;         ///< the phase-search window (may return null)
  /// An entry's final refinement ended in `folder` (outputs readable or not); the search goes on.
  std::function<void(const QString& folder, const QString& jobid, bool readable)> entry_finished;
  /// The last entry is done (or the search stopped).
  std::function<void()> search_finished;
};

/// What the search found for one entry.
struct SearchOutcome {
  QString jobid;
  QString folder;
  QStringList detected;
  std::vector<double> rwp;  ///< mean Rwp of each quantification
  QStringList dropped;      ///< candidates left out with the reason, "id: reason"
  bool readable = false;    ///< the final refinement's outputs could be read
  bool aborted = false;     ///< the entry's search ended before a final refinement
  QString message;          ///< why it was aborted
  /// Runner-up candidates of each detected phase, best (lowest Rwp) first.
  std::map<QString, QList<SearchAlternative>> alternatives;
  /// This cycle's candidates after the one detected, best first: tried in turn, without a new scan,
  /// when the quantification finds the fit does not need the newest phase.
  QStringList runner_ups;
  int tries = 0;          ///< runner-ups tried since the last phase the fit kept
  QStringList ambiguous;  ///< "A_12 or B_15: within noise", one line per detected phase with alternatives
  /// Detected phases whose Bragg R-factor is far above the other phases': they do not fit.
  std::map<QString, double> poor_fits;
};

/// What a scan job gave: its mean Rwp, the candidate's weight fraction, the independent points of
/// its profile and the free parameters of the fit and of the candidate.
struct ScanScore {
  double rwp = 0.0;
  double fraction = 0.0;
  double points = 0.0;      ///< independent points
  double all_points = 0.0;  ///< every point of the profile
  int parameters = 0;
  int extra = 0;
};

class SearchRunner : public ProtocolRunner {
 public:
  static constexpr const char* kQuantification = "_quantification_phases";
  static constexpr const char* kPhase = "_phase_";
  /// Scan job of the detected phases alone, the fit each candidate is tested against.
  static constexpr const char* kBaseline = "_phase__detected_only";
  /// Quantification without one detected phase (followed by its identifier).
  static constexpr const char* kWithout = "_quantification_phases_without_";
  /// A refinement step may move a phase by at most this (wt%) unless the fit improves by the test.
  static constexpr double kLargestStepMove = 15.0;
  /// ... and may change that phase's cell volume by at most this fraction.
  static constexpr double kLargestCellDrift = 0.02;
  /// Runner-ups a quantification tries after the newest phase was not needed, before the search ends.
  static constexpr int kRunnerUpTries = 2;
  static constexpr int kMaxDetected = 7;

  SearchRunner(RunBookkeeping& runs, SearchSources sources);

  /// "Run: QX Search": makes the run folder and starts the first checked entry. False (after a clear
  /// message) when nothing could be started.
  bool init_qx_search();

  void step(int step, const QString& folder, const QString& identifier) override;
  void crashed(int step, const QString& folder, const QString& identifier) override;

  // ---- state of the entry being searched ----
  QStringList s1, s2;
  std::vector<double> fom;
  QStringList removal;
  double best_fom = 0.0;
  int best_pos = 0;
  std::map<QString, double> v0, vf;
  /// Refined cells (a, b, c, alpha, beta, gamma per pattern) of every phase of a job.
  using PhaseCells = std::map<std::string, std::vector<std::vector<double>>>;
  std::map<QString, ScanScore> scores;  ///< of this cycle's scan jobs
  std::optional<ScanScore> baseline;    ///< of this cycle's fit of the detected phases alone
  std::map<QString, QList<SearchAlternative>> alternatives;
  /// This cycle's candidates after the one detected, best first: tried in turn, without a new scan,
  /// when the quantification finds the fit does not need the newest phase.
  QStringList runner_ups;
  int tries = 0;  ///< runner-ups tried since the last phase the fit kept
  std::map<QString, std::vector<std::vector<double>>> job_cells;  ///< of each scanned candidate, refined
  PhaseCells detected_cells;                                      ///< of each detected phase, refined last
  std::vector<double> rwp_list;
  bool quantification_failed = false;

  const std::vector<SearchOutcome>& outcomes() const { return outcomes_; }
  bool running() const { return running_; }
  void set_programs(const QString& converter, const QString& engine) {
    sources_.converter = converter;
    sources_.engine = engine;
  }

 private:
  // Steps.
  void prepare_converter(const QString& folder, const QString& file, const QStringList& phases, int step);
  bool scan_setup(const QString& folder, const QString& file, const QString& x);
  void refine_by_fractions(const QString& folder, const QString& file, int step, bool scan);
  void figure_of_merit(const QString& folder, const QString& file);
  void paint_candidate(const QString& x);
  void choose_new_phase(const QString& folder);
  void record_score(const QString& x, const qx::PcrIO& pcr, const QString& folder, const QString& file,
                    double rwp, double fraction);
  QString twin_of(const QString& candidate) const;
  double cell_drift(const QString& candidate) const;
  qsizetype closer_twin(const std::vector<qsizetype>& order, size_t n) const;
  void note_alternatives(const QString& detected);
  bool test_candidate(const QString& candidate);
  QString why_nothing_fits() const;
  bool quantification_setup(const QString& folder, const QString& file);
  void evaluate_quantification(const QString& folder);
  bool try_runner_up(const QString& folder);
  void start_quantification(const QString& folder);
  QString least_needed_phase(const QString& folder, const qx::PcrIO& full, const qx::SumByPhase& fractions);
  /// What the check of a job's last refinement step found: whether the step stands, the terminal
  /// line that says why (empty when no phase moved much), and the phase that took the share.
  struct StepVerdict {
    bool keep = true;
    QString text;
    QString culprit;
  };
  void keep_step_before(const QString& folder, const QString& file);
  StepVerdict judge_last_step(const QString& folder, const QString& file) const;
  void redo_last_step(const QString& folder, const QString& file);
  bool restore_step_before(const QString& folder, const QString& file);
  bool guard_last_step(const QString& folder, const QString& file, bool take_back = false);
  void final_results(const QString& folder, const QString& jobid);
  std::map<QString, std::pair<double, double>> poor_fits_of(const QString& folder, const QString& file,
                                                            const QStringList& ids) const;
  void flag_poor_fits(const QString& folder, const QString& jobid, SearchOutcome& out);
  void tell_alternatives(SearchOutcome& out);

  // Cycles and entries.
  bool start_entry(int counter);
  void start_search_cycle(const QString& folder);
  void start_final(const QString& folder);
  void next_entry();
  void finish_search();
  void go();
  void drop(const QString& x, const QString& reason);
  void abort_entry(const QString& message);
  void cleanup_search_run(const QString& folder, const QString& jobid);
  void delete_files_holding(const QString& folder, const QString& part);

  // Helpers.
  void queue_engine(const QString& folder, const QString& file, int step, const qx::PcrIO& pcr);
  std::vector<qx::DiffractionSignal> entry_patterns() const;
  SearchRows rows_of(const QStringList& ids) const;
  void show_tables(bool first);
  SearchView* view() const;
  void report(const QString& text) const;
  void start_from_detected_cells(qx::PcrIO& pcr) const;
  bool is_full_quantification(const QString& file) const;
  QStringList phases_of_job(const QString& file) const;
  void report_fractions(const QString& file, int step, const qx::SumByPhase& fractions) const;

  RunBookkeeping& runs_;
  SearchSources sources_;
  SearchSettings settings_;
  QString cif_folder_;
  int counter_ = 0;
  int cycle_ = 0;  ///< scan cycles begun on the current entry
  int entry_ = -1;
  QString folder_, jobid_;
  bool running_ = false;
  std::vector<SearchOutcome> outcomes_;
  /// Jobs whose last step is being done again, with the phase whose cell and widths it holds.
  std::map<QString, QString> held_;
  /// Jobs left at the step before their last one because the engine failed in it.
  QSet<QString> restored_;
};

}  // namespace qxgui
