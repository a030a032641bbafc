/*
 * Keeps the imported diffraction patterns as entries, one pattern per group in each, and ties them
 * to the toolbar, the raw-data graph and the two refinement editors. New data is read in full,
 * then replaces the entries, refills the toolbar and redraws the graph. The toolbar's entry and
 * pattern index decide which pattern is shown, and mouse edits, exports and drawing all go through
 * that lookup. Edits change the pattern's own tables first; the plot items and the enabling of
 * actions are refreshed from those tables afterwards. The selection is a separate table of copied
 * coordinates, so it has to be moved or emptied together with the points it was taken from.
 */
#include "qxgui/workspace/patternworkspace.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSaveFile>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "qxfunctions/patterns/io_diffraction_factory.h"
#include "qxgui/app/enabling.h"
#include "qxgui/editors/qxautorietveld.h"
#include "qxgui/editors/qxmanualparams.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/widgets/plot_pens.h"
#include "qxgui/workspace/bckgrparam.h"
#include "qxgui/workspace/diffgraph.h"
#include "qxgui/workspace/diffparamdialog.h"
#include "qxgui/workspace/imagegraph.h"
#include "qxgui/workspace/patternworkspace_backgrounds.h"
#include "qxgui/workspace/peaksparam.h"
#include "qxgui/workspace/toolbar.h"

namespace qxgui {

namespace {

// Column 0 becomes the plot key (x) and column 1 the value (y). A table without rows gives an
// empty vector, which set_shown turns into a hidden graph.
QVector<QCPGraphData> column_data(const qx::PointTable& table) {
  QVector<QCPGraphData> data(table.rows());
  for (Eigen::Index i = 0; i < table.rows(); ++i) data[i] = QCPGraphData(table(i, 0), table(i, 1));
  return data;
}

// The background holds y values alone; value i takes its x from row i of the diffraction table.
// The background must therefore not be longer than that table.
QVector<QCPGraphData> background_data(const qx::DiffractionSignal& p) {
  QVector<QCPGraphData> data(static_cast<int>(p.background.size()));
  for (std::size_t i = 0; i < p.background.size(); ++i) {
    data[static_cast<int>(i)] = QCPGraphData(p.diffraction(static_cast<Eigen::Index>(i), 0), p.background[i]);
  }
  return data;
}

QCPGraph* symbols(QCustomPlot* plot, const QString& name, int pen, const QColor& fill, double size = 10) {
  auto* graph = plot->addGraph();
  graph->setName(name);
  graph->setLineStyle(QCPGraph::lsNone);
  graph->setScatterStyle(
      QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(plot_pen_colour(pen), 1.5), fill, size));
  return graph;
}

// The `true` tells QCustomPlot that the data is already sorted by x, so it skips its own sort.
// Callers must pass points in ascending x, otherwise range lookups and drawing go wrong. Empty
// data also takes the graph out of the legend, so no entry remains for something that is not
// drawn.
void set_shown(QCPGraph* graph, const QVector<QCPGraphData>& data) {
  graph->data()->set(data, true);
  graph->setVisible(!data.isEmpty());
  if (data.isEmpty()) {
    graph->removeFromLegend();
  } else {
    graph->addToLegend();
  }
}

/// Writes `text` to `path` through a temporary file renamed into place.
bool write_text_file(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  file.write(text.toUtf8());
  // QSaveFile remembers a failed write, so commit() returns false for it as well and leaves a file
  // already at `path` as it was. That is why the result of write() needs no check of its own.
  return file.commit();
}

}  // namespace

std::vector<std::vector<qx::DiffractionSignal>> read_entries(const QList<PatternGroup>& groups) {
  std::vector<std::vector<qx::DiffractionSignal>> read(groups.size());
  // Starts at the largest value so that the first group sets the count and later ones can only
  // lower it. Groups of 3 and 2 files give 2 entries; a group without files gives 0, as does an
  // empty list.
  std::size_t entries = groups.isEmpty() ? 0 : SIZE_MAX;
  for (int g = 0; g < groups.size(); ++g) {
    const PatternGroup& group = groups[g];
    for (int i = 0; i < group.size(); ++i) {
      auto signal =
          qx::DiffractionSignal::from_file(group.patterns[i].toStdString(), group.fmt.value(i).toStdString());
      signal.irf = group.irf.value(i).toStdString();
      signal.irf_res = group.res.value(i).toStdString();
      signal.wavelength = group.wavelength.value(i);
      signal.radiation = group.radiation.value(i).toStdString();
      signal.geometry = group.geometry.value(i).toStdString();
      signal.option_ilo = group.option_ilo.value(i);
      // Files beyond the smallest group's count are read too, so a bad one among them still raises
      // its error, although its pattern is dropped below.
      read[g].push_back(std::move(signal));
    }
    entries = std::min(entries, read[g].size());
  }
  // Turns the layout from group-then-file into entry-then-group: result[1] gets file 1 of group 0,
  // then file 1 of group 1. A pattern's index inside an entry is thus its group's index.
  std::vector<std::vector<qx::DiffractionSignal>> result(entries);
  for (std::size_t k = 0; k < entries; ++k) {
    for (auto& group : read) result[k].push_back(std::move(group[k]));
  }
  return result;
}

// Base names "a" and "b" give "a_and_b". The toolbar and the editors' choosers find each other's
// entry by comparing this text, so both sides must build it here.
QString job_identifier(const std::vector<qx::DiffractionSignal>& entry) {
  QStringList names;
  for (const auto& p : entry) names << base_name(p.filename);
  return names.join("_and_");
}

QString bgr_text(const qx::PointTable& anchors) {
  QString text;
  char line[128];
  // The bound `i + 1 < rows` leaves out the last row without subtracting from the count. Five
  // anchors write rows 1 to 3; two or fewer give an empty text.
  for (Eigen::Index i = 1; i + 1 < anchors.rows(); ++i) {
    std::snprintf(line, sizeof line, "%.18e %.18e\n", anchors(i, 0), anchors(i, 1));
    text += line;
  }
  return text;
}

QString aps_text(qx::DiffractionSignal& pattern) {
  const std::vector<double> background = pattern.get_background_in_peak_pos();
  // The code is optional: a format without one is written as "?" and the export goes on.
  const auto code = qx::instrument_code(pattern.fmt);
  QString text = "! Data File: " + QString::fromStdString(pattern.filename) + "\n";
  text += "! Format: " + (code ? QString::number(*code) : QString("?")) + " - " +
          QString::fromStdString(pattern.fmt) + "\n";
  text += "! peak_position     peak_intensity    peak_background\n";
  char line[160];
  for (Eigen::Index i = 0; i < pattern.peaks.rows(); ++i) {
    // A peak for which no background value was returned gets 0.0, so each peak still has its three
    // columns.
    const double b = static_cast<std::size_t>(i) < background.size() ? background[i] : 0.0;
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", pattern.peaks(i, 0), pattern.peaks(i, 1), b);
    text += line;
  }
  return text;
}

// Wires the workspace to the import dialog, graph, toolbar, menu actions and editors. The order of
// the two connections to the toolbar's combo matters: Qt calls slots in connection order, so the
// display is redrawn before the choosers are moved.
PatternWorkspace::PatternWorkspace(WindowState& state, Toolbar* toolbar, DiffGraph* graph)
    : QObject(state.parts.window), state_(state), toolbar_(toolbar), graph_(graph) {
  dialog_ = new DiffParamDialog(state.parts.window);
  connect(&state.notifier, &WindowNotifier::import_pattern_requested, dialog_, [this] { dialog_->open(); });
  connect(dialog_, &QDialog::accepted, this, [this] { set_patterns(dialog_->get_output()); });

  connect(graph_, &DiffGraph::select_add, this, &PatternWorkspace::on_select_add);
  connect(graph_, &DiffGraph::add_point, this, &PatternWorkspace::on_add_point);
  connect(graph_, &DiffGraph::select_drag, this, &PatternWorkspace::on_select_drag);
  connect(graph_, &DiffGraph::reset_selection, this, &PatternWorkspace::on_reset_selection);
  connect(graph_, &DiffGraph::delete_selected, this, &PatternWorkspace::on_delete);
  connect(graph_, &DiffGraph::point_pos, this, &PatternWorkspace::on_point_pos);
  connect(graph_, &DiffGraph::drag_selected, this, &PatternWorkspace::on_drag_selected);
  // Lets the graph ask, when a drag starts, whether it began on a selected point; such a drag
  // moves the selection.
  graph_->set_grab_test([this](const QPoint& pixel) { return selection_near(pixel); });

  // The index is -1 when the combo is emptied; there is no entry to draw then.
  connect(toolbar_->combo, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (index >= 0) update_patterns_display();
  });
  connect(toolbar_, &Toolbar::checks, this, &PatternWorkspace::checks_changed);
  // The editors' chooser and the toolbar show the same entry: moving either moves the other.
  auto follow_editor = [this](QComboBox* chooser) {
    // The toolbar is set only if it shows another entry. Without that test and the matching one on
    // the chooser's text below, the two sides would keep answering each other's signals.
    connect(chooser, &QComboBox::currentTextChanged, this, [this](const QString& id) {
      for (std::size_t k = 0; k < entries_.size(); ++k)
        if (job_identifier(entries_[k]) == id && toolbar_->current_entry() != static_cast<int>(k))
          toolbar_->combo->setCurrentIndex(static_cast<int>(k));
    });
  };
  QList<QComboBox*> choosers;
  if (ManualParams* manual = state.parts.manual_panel) choosers << manual->pattern_combo;
  if (AutoRietveld* automatic = state.parts.auto_panel) choosers << automatic->pattern_combo;
  for (QComboBox* chooser : choosers) follow_editor(chooser);
  // Runs for toolbar moves. A chooser that does not list the entry, because it is unchecked for
  // example, keeps its own text.
  connect(toolbar_->combo, &QComboBox::currentIndexChanged, this, [this, choosers](int index) {
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    const QString id = job_identifier(entries_[static_cast<std::size_t>(index)]);
    for (QComboBox* chooser : choosers)
      if (chooser->findText(id) >= 0 && chooser->currentText() != id) chooser->setCurrentText(id);
  });
  connect(toolbar_->contour_button, &QPushButton::clicked, this, &PatternWorkspace::open_contour);

  // Connects a menu action by name and passes over a name for which the window has no action.
  auto on = [&](const char* name, auto slot) {
    if (QAction* a = state.parts.action(name)) connect(a, &QAction::triggered, this, slot);
  };
  on("actionAutomatic_Background", &PatternWorkspace::open_background_tool);
  on("actionPeak_Detection", &PatternWorkspace::open_peaks_tool);
  on("actionExport_Background", &PatternWorkspace::export_background);
  on("actionFree_Format", &PatternWorkspace::export_peaks);

  if (AutoRietveld* automatic = state.parts.auto_panel) {
    backgrounds_ = new EditorBackgrounds(*this, *automatic, state);
  }

  setup_edit_hints();

  // The stored function captures `this`, so it must not be called once the workspace is destroyed.
  state.area_facts = [this](EnablingFacts& facts) { fill_facts(facts); };
  // The graph accepts no input until update_patterns_display() enables it.
  graph_->setEnabled(false);
}

PatternWorkspace::~PatternWorkspace() = default;

BckgrParam* PatternWorkspace::background_tool() const { return bckgr_tool_; }
PeaksParam* PatternWorkspace::peaks_tool() const { return peaks_tool_; }
ContourGraph* PatternWorkspace::contour() const { return contour_; }

// Returns null when either index is out of range, -1 included. The pointer leads into entries_, so
// it must not be kept across set_entries(), which replaces the whole vector.
qx::DiffractionSignal* PatternWorkspace::pattern_at(int entry, int index) {
  if (entry < 0 || entry >= static_cast<int>(entries_.size())) return nullptr;
  auto& e = entries_[entry];
  if (index < 0 || index >= static_cast<int>(e.size())) return nullptr;
  return &e[index];
}

// The toolbar is the one source for what is shown; no copy of the index is stored here. Callers
// have to expect null, as before the first import.
qx::DiffractionSignal* PatternWorkspace::current_pattern() {
  return pattern_at(toolbar_->current_entry(), toolbar_->pattern_index());
}

QStringList PatternWorkspace::loaded_pattern_files() const {
  QStringList files;
  for (const auto& e : entries_) {
    for (const auto& p : e) files << QString::fromStdString(p.filename);
  }
  return files;
}

QStringList PatternWorkspace::loaded_irf_files() const {
  QStringList files;
  for (const auto& e : entries_) {
    for (const auto& p : e) {
      if (!p.irf.empty()) files << QString::fromStdString(p.irf);
    }
  }
  // Patterns often share an instrument file; the first occurrence of each path stays, in entry
  // order.
  files.removeDuplicates();
  return files;
}

// Returns true only after the new entries are in place. The steps after reading run in a fixed
// order: empty the toolbar's combo, hand the radiations to the editors, reset the editors, then
// install the entries, which refills the toolbar and redraws.
bool PatternWorkspace::set_patterns(const QList<PatternGroup>& groups) {
  // The new groups are read whole before anything loaded is touched: a wrong file or format leaves the
  // entries, with their backgrounds, anchors and peaks, and the graph as they were.
  std::vector<Entry> read;
  try {
    read = read_entries(groups);
    // No groups, or a group without files, gives no entries. Throwing here sends that case down
    // the same path as a reader error, before anything is cleared.
    if (read.empty()) throw std::runtime_error("no pattern to read");
  } catch (const std::exception& error) {
    critical(state_.parts.window, "Error", QString("Error reading the pattern files:\n\n ") + error.what());
    return false;
  }
  {
    // Emptying the combo would announce index -1 while entries_ still holds the old patterns. The
    // blocker ends with this scope, so signals work again when set_entries() fills the toolbar.
    const QSignalBlocker blocker(toolbar_->combo);
    toolbar_->combo->clear();
  }
  state_.results_path = {};
  QStringList radiations;
  // Each group passes on one radiation, that of its first file.
  for (const PatternGroup& group : groups) radiations << group.radiation.value(0);
  if (auto* manual = state_.parts.manual_panel) manual->set_radiation(radiations);
  if (auto* automatic = state_.parts.auto_panel) automatic->set_radiation(radiations);
  reset_editors();
  set_entries(std::move(read));
  state_.notifier.report(entries_.size() == 1
                             ? QString("1 set of patterns read from files\n")
                             : QString::number(entries_.size()) + " sets of patterns read from files\n");
  state_.notifier.prompt();
  return true;
}

void PatternWorkspace::reset_editors() {
  if (auto* manual = state_.parts.manual_panel) manual->reset_all();
  if (auto* automatic = state_.parts.auto_panel) automatic->reset_all();
}

// The toolbar must be filled before the display is updated, because current_pattern() reads its
// indexes. The editors are not reset here; set_patterns() does that before calling, and other
// callers have to see to it themselves.
void PatternWorkspace::set_entries(std::vector<Entry> entries) {
  entries_ = std::move(entries);
  selection_.resize(0, 2);
  toolbar_->init_toolbar(entries_);
  update_patterns_display();
}

// Rebuilds the plot items from nothing for the shown pattern. clearGraphs() deletes the old
// QCPGraph objects, so obs_, bkg_, anchors_, peaks_, selected_ and ticks_ all point to freed
// memory until they are assigned again below. Nothing that uses them may run in between.
void PatternWorkspace::update_patterns_display() {
  QCustomPlot* plot = graph_->plot();
  QCustomPlot* strip = graph_->strip();
  plot->clearGraphs();
  strip->clearGraphs();
  selection_.resize(0, 2);
  update_drag_zoom();
  graph_->setEnabled(true);
  // Graphs on one layer are painted in the order they were added: the curves first, then anchors
  // and peaks, with the selection on top so that its symbols cover the points they mark.
  obs_ = plot->addGraph();
  obs_->setName("Yobs");
  obs_->setPen(QPen(plot_pen_colour(1), 1.2));
  bkg_ = plot->addGraph();
  bkg_->setName("Ybckgr");
  bkg_->setPen(QPen(plot_pen_colour(2), 1.5));
  anchors_ = symbols(plot, "Anchor points", 3, QColor(0, 255, 0));
  peaks_ = symbols(plot, "Peaks", 5, QColor(255, 182, 193));
  selected_ = symbols(plot, "Selected", 4, QColor(255, 127, 80));
  set_shown(selected_, {});
  ticks_ = strip->addGraph();
  ticks_->setLineStyle(QCPGraph::lsNone);
  ticks_->setScatterStyle(tick_style(plot_pen_colour(5)));
  // The ticks are drawn at y = 0, so this range puts them in the middle of the strip.
  strip->yAxis->setRange(-1, 1);

  if (const qx::DiffractionSignal* p = current_pattern()) {
    set_shown(obs_, column_data(p->diffraction));
    draw_background_of(*p);
    draw_peaks_of(*p);
  } else {
    set_shown(obs_, {});
    draw_background_of(qx::DiffractionSignal{});
    draw_peaks_of(qx::DiffractionSignal{});
  }
  graph_->reset_view();
  state_.notifier.actions_changed();
}

// Before the first display there are no items and the call does nothing. bkg_ and anchors_ are
// created together, so one test covers both. Only the data is replaced; the caller has to replot.
void PatternWorkspace::draw_background_of(const qx::DiffractionSignal& p) {
  if (!bkg_) return;
  set_shown(bkg_, p.background.empty() ? QVector<QCPGraphData>{} : background_data(p));
  set_shown(anchors_, column_data(p.anchor_points));
}

// Fills two plots: the symbols on the main graph and the ticks on the strip. A caller that changes
// peaks must therefore replot both.
void PatternWorkspace::draw_peaks_of(const qx::DiffractionSignal& p) {
  if (!peaks_) return;
  set_shown(peaks_, column_data(p.peaks));
  QVector<QCPGraphData> ticks(static_cast<int>(p.peaks.rows()));
  for (Eigen::Index i = 0; i < p.peaks.rows(); ++i) ticks[i] = QCPGraphData(p.peaks(i, 0), 0.0);
  ticks_->data()->set(ticks, true);
}

// The mode is read from the checkable action at each call and not stored. A missing action counts
// as off.
bool PatternWorkspace::background_mode() const {
  const QAction* a = state_.parts.action("actionEdit_Background");
  return a && a->isChecked();
}

bool PatternWorkspace::peak_mode() const {
  const QAction* a = state_.parts.action("actionEdit_Peaks");
  return a && a->isChecked();
}

// Adds a new point to the shown pattern at the clicked place. If both modes were on, background
// would win, as it is tested first here and in the other mouse handlers.
void PatternWorkspace::on_select_add(QPointF point) {
  qx::DiffractionSignal* p = current_pattern();
  if (!p || (!background_mode() && !peak_mode())) return;
  try {
    if (background_mode()) {
      p->add_anchor_point({point.x(), point.y()});
    } else {
      p->add_peaks({point.x(), point.y()});
    }
  } catch (const std::length_error& error) {
    // A refused point is reported and the method leaves before the redraw.
    warning(state_.parts.window, "Anchor points", error.what());
    return;
  }
  redraw_after_edit();
}

// Adds to the selection, not to the pattern: it looks up an existing anchor or peak for the
// clicked place. The row count is tested first, so no lookup is made in an empty table.
void PatternWorkspace::on_add_point(QPointF point) {
  qx::DiffractionSignal* p = current_pattern();
  if (!p) return;
  if (background_mode() && p->anchor_points.rows() > 0) {
    add_to_selection(p->select_anchor_point({point.x(), point.y()}));
  } else if (peak_mode() && p->peaks.rows() > 0) {
    add_to_selection(p->select_peak({point.x(), point.y()}));
  }
}

// The release coordinate comes before the press coordinate, for x and then for y. The selection
// functions take the same order, so the values pass through unchanged.
void PatternWorkspace::on_select_drag(double x_release, double x_press, double y_release, double y_press) {
  qx::DiffractionSignal* p = current_pattern();
  if (!p) return;
  if (background_mode() && p->anchor_points.rows() > 0) {
    add_to_selection(p->select_anchor_points_in_range(x_release, x_press, y_release, y_press));
  } else if (peak_mode() && p->peaks.rows() > 0) {
    add_to_selection(p->select_peaks_in_range(x_release, x_press, y_release, y_press));
  }
}

// Joins the new rows to the selection and orders them by x, as set_shown requires: a selection at
// 20 and 40 plus a new point at 30 becomes 20, 30, 40. A point picked twice stays in twice;
// on_delete() deals with the repeats.
void PatternWorkspace::add_to_selection(const qx::PointTable& rows) {
  if (rows.rows() == 0) return;
  qx::PointTable joined(selection_.rows() + rows.rows(), 2);
  joined << selection_, rows;
  std::vector<Eigen::Index> order(joined.rows());
  for (Eigen::Index i = 0; i < joined.rows(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return joined(a, 0) < joined(b, 0); });
  selection_.resize(joined.rows(), 2);
  for (Eigen::Index i = 0; i < joined.rows(); ++i) selection_.row(i) = joined.row(order[i]);
  // Has to follow each change of the selection, since whether a plain drag zooms depends on points
  // being selected.
  update_drag_zoom();
  if (selected_) {
    set_shown(selected_, column_data(selection_));
    // set_shown has just put the non-empty graph into the legend; the highlight is taken out
    // again.
    selected_->removeFromLegend();
    graph_->plot()->replot();
  }
}

void PatternWorkspace::hide_selection() {
  selection_.resize(0, 2);
  update_drag_zoom();
  if (selected_) {
    set_shown(selected_, {});
    graph_->plot()->replot();
  }
}

void PatternWorkspace::on_reset_selection() { hide_selection(); }

// Shifts the selected points by the drag's offset: a drag from (20, 100) to (22, 110) moves each
// by 2 in x and 10 in y. The selection holds copies, so the table rows are found by exact equality
// of both coordinates.
void PatternWorkspace::on_drag_selected(QPointF from, QPointF to) {
  qx::DiffractionSignal* p = current_pattern();
  if (!p || selection_.rows() == 0 || edit_mode() == EditMode::None) return;
  // None has been ruled out above, so whatever is not Background is Peaks. The reference makes the
  // changes land in the pattern itself.
  qx::PointTable& points = edit_mode() == EditMode::Background ? p->anchor_points : p->peaks;
  const double dx = to.x() - from.x(), dy = to.y() - from.y();
  // Each selected row moves the table row it was taken from; rows are matched by value.
  std::vector<bool> moved(static_cast<std::size_t>(points.rows()), false);
  for (Eigen::Index s = 0; s < selection_.rows(); ++s) {
    for (Eigen::Index r = 0; r < points.rows(); ++r) {
      // The flag keeps a row from moving twice. With (20, 5) and (22, 5) selected and an offset of
      // 2 in x, the first row lands on (22, 5) and would match the second selected point; being
      // flagged it is skipped, and the right row goes on to 24.
      if (moved[r] || points(r, 0) != selection_(s, 0) || points(r, 1) != selection_(s, 1)) continue;
      points(r, 0) += dx;
      points(r, 1) += dy;
      moved[r] = true;
      break;
    }
    // The copy gets the same addition as its table row, so the two stay equal and the next drag
    // step can match them again. One offset for all rows also keeps the selection in ascending x.
    selection_(s, 0) += dx;
    selection_(s, 1) += dy;
  }
  // Keep the table in ascending x, as every reader of anchor points and peaks expects.
  std::vector<Eigen::Index> order(static_cast<std::size_t>(points.rows()));
  for (Eigen::Index i = 0; i < points.rows(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return points(a, 0) < points(b, 0); });
  qx::PointTable sorted(points.rows(), 2);
  for (Eigen::Index i = 0; i < points.rows(); ++i) sorted.row(i) = points.row(order[i]);
  points = sorted;
  redraw_after_edit();
  if (selected_) {
    set_shown(selected_, column_data(selection_));
    selected_->removeFromLegend();
  }
  // redraw_after_edit() has replotted with the highlight at its old place, so another replot is
  // needed; queuing lets several requests during a drag merge into one.
  graph_->plot()->replot(QCustomPlot::rpQueuedReplot);
}

// Removes the selected points from the table of the active mode. With no mode on, it leaves both
// the tables and the selection alone.
void PatternWorkspace::on_delete() {
  qx::DiffractionSignal* p = current_pattern();
  if (!p || selection_.rows() == 0) return;
  // A point selected twice is removed once: removing it again would take its nearest neighbour.
  std::vector<Eigen::Index> unique_rows;
  for (Eigen::Index i = 0; i < selection_.rows(); ++i) {
    // Compares each row with the one before it: (20, 5), (20, 5), (30, 7) keeps rows 0 and 2.
    if (i == 0 || selection_.row(i) != selection_.row(i - 1)) unique_rows.push_back(i);
  }
  qx::PointTable unique(static_cast<Eigen::Index>(unique_rows.size()), 2);
  for (std::size_t i = 0; i < unique_rows.size(); ++i)
    unique.row(static_cast<Eigen::Index>(i)) = selection_.row(unique_rows[i]);
  if (background_mode()) {
    // Asking for more points than the table holds removes nothing at all, not even a part of them.
    if (p->anchor_points.rows() < unique.rows()) return;
    p->remove_selected_anchor_points(unique);
  } else if (peak_mode()) {
    if (p->peaks.rows() < unique.rows()) return;
    p->remove_selected_peaks(unique);
  } else {
    return;
  }
  redraw_after_edit();
  hide_selection();
}

// In background mode the curve is computed anew from the anchors before drawing, so it follows the
// edit. In peak mode the background stays untouched, but the strip needs its own replot for the
// ticks. The actions are refreshed last because their state depends on the edited tables.
void PatternWorkspace::redraw_after_edit() {
  qx::DiffractionSignal* p = current_pattern();
  if (!p) return;
  if (background_mode()) {
    p->get_background_manual();
    draw_background_of(*p);
  } else if (peak_mode()) {
    draw_peaks_of(*p);
    graph_->strip()->replot();
  }
  graph_->plot()->replot();
  state_.notifier.actions_changed();
}

void PatternWorkspace::on_point_pos(std::optional<QPointF> point) {
  if (point) {
    state_.parts.window->statusBar()->showMessage("x = " + QString::number(point->x()) +
                                                  "     y = " + QString::number(point->y()));
  } else {
    state_.parts.window->statusBar()->clearMessage();
  }
}

void PatternWorkspace::export_background() {
  qx::DiffractionSignal* p = current_pattern();
  if (!p || p->anchor_points.rows() == 0) return;
  // fileName() keeps the extension, so "sample.xy" is exported as "sample.xy.bgr". Patterns that
  // differ only in extension therefore get separate files.
  const QString name = QFileInfo(QString::fromStdString(p->filename)).fileName();
  const QString path = QDir(state_.work_directory).filePath(name + ".bgr");
  if (!write_text_file(path, bgr_text(p->anchor_points))) {
    critical(state_.parts.window, "Error", "Something went wrong.");
    return;
  }
  tell_written("Background", path);
  information(state_.parts.window, "Export Background",
              "Background file " + name + ".bgr saved successfully.");
}

void PatternWorkspace::export_peaks() {
  qx::DiffractionSignal* p = current_pattern();
  if (!p || p->peaks.rows() == 0) return;
  const QString name = QFileInfo(QString::fromStdString(p->filename)).fileName();
  const QString path = QDir(state_.work_directory).filePath(name + ".aps");
  try {
    // A failed write is thrown so that it ends in the same message as an error raised while the
    // text is built.
    if (!write_text_file(path, aps_text(*p))) throw std::runtime_error("write failed");
  } catch (const std::exception&) {
    critical(state_.parts.window, "Error", "Something went wrong.");
    return;
  }
  tell_written("Peaks", path);
  information(state_.parts.window, "Export Peaks", "Peaks file " + name + ".aps saved successfully.");
}

void PatternWorkspace::tell_written(const QString& what, const QString& path) {
  const QString text = what + " written to " + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
  state_.parts.window->statusBar()->showMessage(text);
  state_.notifier.report(text + "\n");
  state_.notifier.prompt();
}

// Brings both editors in line with the toolbar's check marks. They receive two lists: the checked
// identifiers to show, and all existing ones, which tell them what may be kept.
void PatternWorkspace::checks_changed(const QList<int>& checked) {
  // The editors list the checked entries in entry order; a control file or workflow stays as long as
  // its entry exists, whatever the checks do on the way (a contour pick passes through "none").
  QList<int> in_order = checked;
  std::sort(in_order.begin(), in_order.end());
  QStringList ids;
  for (int entry : in_order) {
    if (entry >= 0 && entry < static_cast<int>(entries_.size())) ids << job_identifier(entries_[entry]);
  }
  QStringList existing;
  for (const Entry& entry : entries_) existing << job_identifier(entry);
  int longest = 0;
  for (const QString& id : ids) longest = std::max(longest, static_cast<int>(id.size()));
  const QString width = "QComboBox QAbstractItemView { min-width: " + QString::number(longest) + ";}";
  if (auto* manual = state_.parts.manual_panel) {
    manual->show_entries(ids, existing);
    manual->pattern_combo->setStyleSheet(width);
  }
  if (auto* automatic = state_.parts.auto_panel) {
    automatic->show_entries(ids, existing);
    automatic->pattern_combo->setStyleSheet(width);
  }
  // The choosers and the toolbar end on one entry: the toolbar's while it is checked, else the one the
  // editors went on to.
  QList<QComboBox*> choosers;
  if (auto* manual = state_.parts.manual_panel) choosers << manual->pattern_combo;
  if (auto* automatic = state_.parts.auto_panel) choosers << automatic->pattern_combo;
  const int shown = toolbar_->current_entry();
  QString target = shown >= 0 && shown < static_cast<int>(entries_.size())
                       ? job_identifier(entries_[static_cast<std::size_t>(shown)])
                       : QString();
  // With entries A, B, C, checks on A and C and the toolbar on B, B is not among the checked ones.
  // The first editor's choice is taken instead; if that is A, the toolbar moves to index 0.
  if (!ids.contains(target)) target = choosers.isEmpty() ? QString() : choosers.front()->currentText();
  if (!target.isEmpty()) {
    for (QComboBox* chooser : choosers)
      if (chooser->currentText() != target && chooser->findText(target) >= 0) chooser->setCurrentText(target);
    // `existing` has one identifier per entry in entry order, so a position in it is also the
    // toolbar's index.
    const int k = static_cast<int>(existing.indexOf(target));
    if (k >= 0 && k != shown) toolbar_->combo->setCurrentIndex(k);
  }
  state_.notifier.actions_changed();
}

void PatternWorkspace::open_contour() {
  const int p = toolbar_->pattern_index();
  // The window is made once and reused while it exists. Its signals are connected here and not at
  // each opening, otherwise one click on accept would run the handler several times.
  if (!contour_) {
    contour_ = new ContourGraph(state_.parts.window);
    state_.notifier.tool_window_opened(contour_);
    connect(contour_, &QDialog::accepted, this, &PatternWorkspace::contour_accepted);
    connect(contour_, &QDialog::rejected, this, &PatternWorkspace::contour_rejected);
  }
  std::vector<qx::DiffractionSignal> patterns;
  for (const auto& entry : entries_) {
    // Takes the pattern at the toolbar's index from each entry, checked or not, and passes over
    // entries that have none there. The patterns are copied, so the contour view works on its own
    // data.
    if (p >= 0 && p < static_cast<int>(entry.size())) patterns.push_back(entry[p]);
  }
  try {
    contour_->parse_data(patterns);
  } catch (const std::exception& error) {
    critical(state_.parts.window, "Error", QString("Can't load Contour Graphs\n\n ") + error.what());
    return;
  }
  contour_->show();
  contour_->raise();
}

// Replaces the check marks by the rows picked in the contour view, in the shown pattern's column.
// The rows are read first, because the closing step shared with cancelling removes the view's
// lines.
void PatternWorkspace::contour_accepted() {
  if (contour_->set_checks->isChecked() && toolbar_->grid()) {
    const QList<int> rows = contour_->get_outputs();
    toolbar_->grid()->check_uncheck_all(false);
    toolbar_->grid()->check_indexes(rows, {toolbar_->pattern_index()});
  }
  contour_rejected();
}

// Serves both ways of closing. The window is hidden and not deleted, so it is reset here for the
// next opening.
void PatternWorkspace::contour_rejected() {
  contour_->set_checks->setChecked(false);
  contour_->remove_all_lines();
  contour_->hide();
}

void PatternWorkspace::fill_facts(EnablingFacts& f) const {
  // current_pattern() is not const because editing needs write access. The result is held as a
  // pointer to const, so nothing is changed through it.
  auto* self = const_cast<PatternWorkspace*>(this);
  f.patterns_loaded = !entries_.empty() && !toolbar_->patt_num->text().isEmpty();
  f.any_pattern_checked = !toolbar_->checked_index.isEmpty();
  // With no pattern shown, the three shown_ facts keep the values the caller passed in.
  if (const auto* p = self->current_pattern()) {
    f.shown_anchor_count = static_cast<int>(p->anchor_points.rows());
    f.shown_has_peaks = p->peaks.rows() > 0;
    f.shown_has_background = !p->background.empty();
  }
  // True only if something is checked and each pattern of the checked entries has more than
  // kMinAnchorPoints anchors; exactly that number is not enough. An index past the last entry is
  // skipped and does not affect the result.
  bool all = !toolbar_->checked_index.isEmpty();
  for (int entry : toolbar_->checked_index) {
    if (entry >= static_cast<int>(entries_.size())) continue;
    for (const auto& p : entries_[entry]) all = all && p.anchor_points.rows() > kMinAnchorPoints;
  }
  f.checked_have_anchors = all;
}

}  // namespace qxgui
