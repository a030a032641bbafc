// Results of the main window: result tables per entry, the fitted profile in "Prf Data" and in the
// pop-up profile window, the results views, and opening profiles in the suite's plotter.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/models/custommodels_columntable.h"
#include "qxgui/results/profile_data.h"
#include "qxgui/results/results_collection.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/workspace/diffgraph.h"

namespace qxgui {

struct WindowState;
class PhaseTicks;

class ResultsArea : public QObject {
  Q_OBJECT

 public:
  /// Takes the window's profile graph and results view (in "Prf Data" and "Summary").
  ResultsArea(WindowState& state, DiffGraph* prf_graph, ResultsView* summary);

  ResultsCollection collection;

  /// Chooser of several folders; the default shows the folder-list dialog (tests replace it).
  std::function<std::optional<QStringList>()> choose_folders;
  /// Starts the plotter detached with one argument (tests replace it).
  std::function<bool(const QString& program, const QStringList& arguments)> start_detached;

  // ---- what the runs call ----
  /// Builds the result tables of a job; throws qx::KalvenorOutputReadError.
  void obtain_results(const QString& folder, const QString& jobid);
  /// Re-reads every job folder of the current results path; returns the problems met.
  QStringList obtain_all_results();
  /// The results view at the start of a run, after each job and at the end of the run.
  void begin_run(const std::map<QString, qx::PcrIO>& control_files);
  void job_finished(const QString& job_folder);
  void run_finished();

  // ---- views ----
  void populate_tableresults();
  void plot_current_prf();
  void update_plot_prf();
  /// Shows "Prf Data" with the first pattern's profile of a job folder.
  void plot_folder_prf(const QString& folder);
  void select_prf();
  void current_results();
  void select_results();
  void current_sketra();
  void select_sketra();

  DiffGraph* prf_graph() const { return prf_graph_; }
  ResultsView* summary() const { return summary_; }
  PopUpDiffGraph* popup_prf() const { return popup_prf_; }
  PopUpResultsView* popup_results() const { return popup_results_; }
  const ColumnTable& shown_table() const { return shown_table_; }

  /// The profile file of the shown entry and pattern in the current results path.
  QString current_prf_path() const;

 private:
  QStringList job_identifiers() const;
  int shown_entry() const;
  int shown_pattern() const;
  bool draw_job_profile(DiffGraph* graph, PhaseTicks* ticks, const QString& folder, int n);
  void redraw_popup();
  void popup_folder_changed();

  WindowState& state_;
  DiffGraph* prf_graph_;
  PhaseTicks* prf_ticks_;
  ResultsView* summary_;
  QPointer<PopUpDiffGraph> popup_prf_;
  PhaseTicks* popup_ticks_ = nullptr;
  QPointer<PopUpResultsView> popup_results_;
  ColumnTable shown_table_;
  ColumnTableModel* table_model_ = nullptr;
};

/// Control files of the sub-folders of a folder (files whose names contain ".pcr"), by sub-folder
/// name; unreadable ones are left out.
std::map<QString, qx::PcrIO> read_control_files(const QStringList& folders);

/// Writes the problems of a profile into the graph's top-left corner (nothing when there are none).
void show_profile_problems(DiffGraph* graph, const QStringList& problems);

}  // namespace qxgui
