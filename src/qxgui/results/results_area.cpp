/*
 * Links the shown pattern, the job folders and the views that display their results. The toolbar's
 * entry and pattern, both counted from 0, lead to a table in the collection or to a folder under
 * the results path, named after the job identifier; profile reading and file names count patterns
 * from 1. Profiles for the main graph and the pop-up go through one drawing routine, which differs
 * only in its target. In a run, begin_run hands the control files to the summary first,
 * job_finished then adds one folder at a time and rewrites the exported table, and run_finished
 * puts the jobs in entry order.
 */
#include "qxgui/results/results_area.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <exception>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/models/custommodels_systemdialog.h"
#include "qxgui/results/phase_ticks.h"
#include "qxgui/results/resultsview.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/tab_visibility.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/patternworkspace.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

namespace {

QStringList subfolders(const QString& folder) {
  QStringList out;
  const QDir dir(folder);
  for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
    out << dir.filePath(name);
  return out;
}

/// Pattern count of the first control file of a folder; 1 when there is none.
int folder_pattern_count(const QString& folder) {
  const QDir dir(folder);
  for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
    if (!file.contains(".pcr")) continue;
    // The job name is the text before the first ".pcr", so "job1.pcr" and "job1.pcr.old" both give
    // "job1".
    qx::PcrIO pcr(folder.toStdString(), file.left(file.indexOf(".pcr")).toStdString());
    try {
      // At least 1, so popup_folder_changed can use count - 1 as a valid pattern index.
      if (pcr.read_custom_pcr()) return std::max(1, pcr.get_patt_num());
    } catch (const std::exception&) {
    }
    // The first control file decides alone: when it cannot be read the count is 1 and later files
    // are not tried.
    return 1;
  }
  return 1;
}

}  // namespace

// The key is the folder's last name, not its path, so two chosen folders with the same name share
// one place and the later one stays.
std::map<QString, qx::PcrIO> read_control_files(const QStringList& folders) {
  std::map<QString, qx::PcrIO> out;
  for (const QString& folder : folders) {
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
      if (!file.contains(".pcr")) continue;
      qx::PcrIO pcr(folder.toStdString(), file.left(file.indexOf(".pcr")).toStdString());
      try {
        // Files come in name order and each readable one overwrites the last: with a.pcr and b.pcr
        // in one folder, b.pcr is kept.
        if (pcr.read_custom_pcr()) out[dir.dirName()] = std::move(pcr);
      } catch (const std::exception&) {
      }
    }
  }
  return out;
}

// Must run after draw_profile, which clears the graph. The plot owns the new text item.
void show_profile_problems(DiffGraph* graph, const QStringList& problems) {
  if (problems.isEmpty()) return;
  auto* text = new QCPItemText(graph->plot());
  text->setObjectName("profileProblems");
  // The type comes before the coordinates, because a later change of type would convert them. As
  // ratios of the axis rectangle, 0.01 and 0.01 keep the text 1 % from the left and top edges
  // however the axes are zoomed.
  text->position->setType(QCPItemPosition::ptAxisRectRatio);
  text->position->setCoords(0.01, 0.01);
  text->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->setTextAlignment(Qt::AlignLeft);
  text->setColor(QColor(180, 0, 0));
  text->setFont(QFont("sans-serif", 9));
  text->setText(problems.join('\n'));
  graph->plot()->replot();
}

ResultsArea::ResultsArea(WindowState& state, DiffGraph* prf_graph, ResultsView* summary)
    : QObject(state.parts.window), state_(state), prf_graph_(prf_graph), summary_(summary) {
  prf_ticks_ = new PhaseTicks(prf_graph_);
  // A callback rather than a stored list, so each lookup sees the entries as they are at that
  // moment.
  collection.job_identifiers = [this] { return job_identifiers(); };
  choose_folders = [this]() -> std::optional<QStringList> {
    SystemDialog dialog(state_.parts.window);
    dialog.exec();
    return dialog.get_output();
  };
  start_detached = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
  };
  // The model keeps a pointer to shown_table_, so the member has to be refilled in place and the
  // model reset afterwards.
  table_model_ = new ColumnTableModel(&shown_table_, this);
  state_.parts.results_table->setModel(table_model_);
}

// A position in this list is the entry number, which lets shown_entry() index it. Without a
// workspace the list is empty.
QStringList ResultsArea::job_identifiers() const {
  QStringList ids;
  if (PatternWorkspace* ws = state_.parts.workspace) {
    for (const auto& entry : ws->entries()) ids << job_identifier(entry);
  }
  return ids;
}

// Gives -1 without a workspace or toolbar; callers have to check the range before indexing with
// it.
int ResultsArea::shown_entry() const {
  PatternWorkspace* ws = state_.parts.workspace;
  return ws && ws->toolbar() ? ws->toolbar()->current_entry() : -1;
}

// A negative toolbar index becomes 0, so callers that add 1 ask for pattern 1 at the lowest.
int ResultsArea::shown_pattern() const {
  PatternWorkspace* ws = state_.parts.workspace;
  return ws && ws->toolbar() ? std::max(0, ws->toolbar()->pattern_index()) : 0;
}

void ResultsArea::obtain_results(const QString& folder, const QString& jobid) {
  collection.obtain_results(folder, jobid);
}

QStringList ResultsArea::obtain_all_results() {
  // Without a results path the collection keeps its tables; the call on the collection would empty
  // it first.
  return state_.results_path.isEmpty() ? QStringList{} : collection.obtain_all_results(state_.results_path);
}

void ResultsArea::populate_tableresults() {
  // With nothing collected, the tab and the table last shown stay as they are.
  if (collection.empty()) return;
  set_tab_shown(state_.parts.materials_tabs, "Results", true);
  QTabWidget* tabs = state_.parts.materials_tabs;
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->tabText(i) == "Results") tabs->setTabEnabled(i, true);
  }
  // An entry of -1, or one without results, finds no table and leads to an empty one. The found
  // table is copied, so later changes to the collection do not reach into the shown one.
  const ColumnTable* table = collection.table(shown_entry(), shown_pattern());
  shown_table_ = table ? *table : ColumnTable{};
  table_model_->reset();
  // Columns as wide as their headers and values ("weight_fraction_std" is not clipped).
  state_.parts.results_table->resizeColumnsToContents();
}

// False means the folder does not exist and the old drawing is untouched. A folder with missing
// files still counts as drawn: its problems are written into the graph. `n` counts from 1.
bool ResultsArea::draw_job_profile(DiffGraph* graph, PhaseTicks* ticks, const QString& folder, int n) {
  if (!QFileInfo(folder).isDir()) return false;
  const ProfileCurves curves = read_profile(folder, n);
  draw_profile(graph, ticks, curves);
  show_profile_problems(graph, curves.problems);
  return true;
}

QString ResultsArea::current_prf_path() const {
  const QStringList ids = job_identifiers();
  const int entry = shown_entry();
  // The identifiers are built from the same entries, so this check also covers the index into
  // `entries` below.
  if (entry < 0 || entry >= ids.size() || state_.results_path.isEmpty()) return {};
  const QString job = ids[entry];
  const auto& entries = state_.parts.workspace->entries();
  // Only an entry with more than one pattern has numbered files: job "A" with the second pattern
  // shown gives A/A_2.prf, a single-pattern job gives A/A.prf. Whether the file exists is not
  // checked.
  const bool multi = entries[static_cast<std::size_t>(entry)].size() > 1;
  const QString name = multi ? job + "_" + QString::number(shown_pattern() + 1) + ".prf" : job + ".prf";
  return QDir(QDir(state_.results_path).filePath(job)).filePath(name);
}

void ResultsArea::plot_current_prf() {
  QTabWidget* tabs = state_.parts.graph_tabs;
  set_tab_shown(tabs, "Prf Data", true);
  tabs->setCurrentWidget(prf_graph_);
  // The tab is already in front by now, even if the update finds no shown entry and draws nothing.
  update_plot_prf();
}

void ResultsArea::update_plot_prf() {
  if (state_.results_path.isEmpty()) return;
  const QStringList ids = job_identifiers();
  const int entry = shown_entry();
  // Leaves the previous drawing in place when no entry is selected.
  if (entry < 0 || entry >= ids.size()) return;
  draw_job_profile(prf_graph_, prf_ticks_, QDir(state_.results_path).filePath(ids[entry]),
                   shown_pattern() + 1);
}

void ResultsArea::plot_folder_prf(const QString& folder) {
  QTabWidget* tabs = state_.parts.graph_tabs;
  set_tab_shown(tabs, "Prf Data", true);
  tabs->setCurrentWidget(prf_graph_);
  draw_job_profile(prf_graph_, prf_ticks_, folder, 1);
}

void ResultsArea::select_prf() {
  const std::optional<QStringList> folders = choose_folders();
  if (!folders || folders->isEmpty()) return;
  // The QPointer turns null when the window is destroyed, so the next call builds a new window
  // together with its ticks and connections.
  if (!popup_prf_) {
    popup_prf_ = new PopUpDiffGraph(state_.parts.window);
    popup_prf_->setObjectName("popupPrfGraph");
    popup_prf_->setWindowTitle("Profile");
    popup_prf_->resize(1000, 640);
    popup_ticks_ = new PhaseTicks(popup_prf_);
    state_.notifier.tool_window_opened(popup_prf_);
    connect(popup_prf_->folder_combo, &QComboBox::currentIndexChanged, this,
            [this] { popup_folder_changed(); });
    // The handlers only redraw, with whatever pattern_index() gives at that moment.
    connect(popup_prf_->back_button, &QToolButton::clicked, this, [this] { redraw_popup(); });
    connect(popup_prf_->next_button, &QToolButton::clicked, this, [this] { redraw_popup(); });
  }
  {
    // Clearing and filling the combo box would fire currentIndexChanged and draw too early. The
    // blocker ends with this scope, and popup_folder_changed() is then called once by hand.
    const QSignalBlocker block(popup_prf_->folder_combo);
    popup_prf_->folder_combo->clear();
    popup_prf_->folder_combo->addItems(*folders);
  }
  popup_prf_->set_pattern_index(0);
  popup_folder_changed();
  popup_prf_->show();
  popup_prf_->raise();
}

void ResultsArea::popup_folder_changed() {
  if (!popup_prf_) return;
  const QString folder = popup_prf_->folder_combo->currentText();
  if (!QFileInfo(folder).isDir()) return;
  const int count = folder_pattern_count(folder);
  popup_prf_->set_pattern_count(count);
  // Moving from a folder with three patterns to one with two turns index 2 into 1, so no missing
  // pattern is asked for.
  if (popup_prf_->pattern_index() > count - 1) popup_prf_->set_pattern_index(count - 1);
  redraw_popup();
}

void ResultsArea::redraw_popup() {
  if (!popup_prf_) return;
  draw_job_profile(popup_prf_, popup_ticks_, popup_prf_->folder_combo->currentText(),
                   popup_prf_->pattern_index() + 1);
}

void ResultsArea::current_results() {
  const QStringList folders = subfolders(state_.results_path);
  // The control files go in before the results; both calls work from the same folder list.
  summary_->initialize_tree_dict(read_control_files(folders));
  summary_->fill_results_database(folders);
  summary_->plot_checked_results();
  QTabWidget* tabs = state_.parts.graph_tabs;
  set_tab_shown(tabs, "Summary", true);
  tabs->setCurrentWidget(summary_);
}

void ResultsArea::select_results() {
  const std::optional<QStringList> folders = choose_folders();
  if (!folders || folders->isEmpty()) return;
  if (!popup_results_) {
    popup_results_ = new PopUpResultsView(state_.parts.window);
    popup_results_->setObjectName("popupResultsView");
    state_.notifier.tool_window_opened(popup_results_);
  }
  popup_results_->initialize_tree_dict(read_control_files(*folders));
  popup_results_->fill_results_database(*folders);
  popup_results_->show();
  popup_results_->raise();
}

void ResultsArea::current_sketra() {
  const QString path = current_prf_path();
  if (path.isEmpty()) return;
  state_.notifier.report("Running Sketra on file " + path + " \n\n");
  // A true result only tells that the plotter was started, not that it could open the file.
  if (!start_detached(state_.suite.plotter, {path})) {
    critical(state_.parts.window, "Sketra", "The plotter could not be started:\n" + state_.suite.plotter);
  }
}

void ResultsArea::select_sketra() {
  const QString path = open_file_name(state_.parts.window, "Open a file", {}, "All Files (*.*)");
  if (path.isEmpty()) return;
  if (!start_detached(state_.suite.plotter, {path})) {
    critical(state_.parts.window, "Sketra", "The plotter could not be started:\n" + state_.suite.plotter);
  }
}

void ResultsArea::begin_run(const std::map<QString, qx::PcrIO>& control_files) {
  summary_->initialize_tree_dict(control_files);
}

// Exports after every job, so the table on disk covers the jobs finished so far, even if the run
// stops early.
void ResultsArea::job_finished(const QString& job_folder) {
  summary_->fill_results_database({job_folder});
  summary_->update_plots();
  QString error;
  // The parent of the job folder: "/runs/r1/A" gives "/runs/r1/". The path must not end in a
  // slash, or the job folder itself would be taken.
  const QString prefix = QFileInfo(job_folder).absolutePath() + QDir::separator();
  if (!summary_->export_all(prefix, &error)) {
    state_.notifier.report("The results table " + prefix + "out.csv could not be written: " + error + "\n");
  }
}

void ResultsArea::run_finished() { summary_->sort_results(job_identifiers()); }

}  // namespace qxgui
