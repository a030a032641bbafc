/*
 * Shows a checkable tree of result quantities beside a plot of the checked ones over the job
 * folders. set_tree derives the result keys from a tree, resets the store with them and clears the
 * plot; fill_results_database then reads folders into the store without drawing, and
 * plot_checked_results or update_plots turns checked keys into curves. A click runs through
 * item_clicked, which settles the check states of descendants and ancestors before it redraws.
 * curves_ and axes_ mirror what the plot holds, so they are emptied together with it, and
 * plottables go before the axes they hang on.
 */
#include "qxgui/results/resultsview.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

#include "qxfunctions/controlfile/pcr.h"
#include "qxgui/results/results_tree.h"
#include "qxgui/widgets/dialogs.h"
#include "qxgui/workspace/diffgraph.h"

namespace qxgui {

namespace {

const char* const kSumFailed =
    "Failed at reading .sum file, no outputs will be plotted.\n\nCheck .sum file, this is usually a "
    "consequence "
    "of a bad refinement";
const char* const kReadFailed =
    "Failed at reading results:\n\nCheck .sum/.mic files, this is usually a consequence of a bad refinement";

QColor random_colour() {
  // A random hue at fixed saturation and value: never near-white on the white plot.
  return QColor::fromHsv(QRandomGenerator::global()->bounded(360), 220, 210);
}

TreeValue item_value(const QStandardItem* item) {
  std::vector<TreeEntry> entries;
  for (int r = 0; r < item->rowCount(); ++r) {
    const QStandardItem* child = item->child(r);
    TreeValue key = child->isCheckable() ? TreeValue::check(child->text(), child->checkState())
                                         : TreeValue(child->text());
    // Only a childless item with a check box is a leaf. A childless item without one becomes an
    // empty map, so it stays a branch when the tree is saved and loaded again.
    TreeValue value =
        child->rowCount() > 0 || !child->isCheckable() ? item_value(child) : TreeValue(QString());
    entries.push_back({std::move(key), std::move(value)});
  }
  return TreeValue::map(std::move(entries));
}

// QSaveFile collects the text in a temporary file and replaces the target in commit(), so a
// failure leaves an existing file as it was. A failed write() also makes commit() return false.
// There is no newline translation, and error may be null.
bool write_text(const QString& path, const QString& text, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  file.write(text.toUtf8());
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

// Serves two lookups: result_quantity uses the names to recognise the quantity in a key, and
// quantity_axis_label takes the unit. Entries with an empty unit, such as Chi2, are therefore
// still needed for the first one.
const std::map<QString, QString>& quantity_units() {
  static const std::map<QString, QString> units = {{"Rp", "%"},
                                                   {"Rwp", "%"},
                                                   {"Rexp", "%"},
                                                   {"R-factor", "%"},
                                                   {"Chi2", ""},
                                                   {"zero", "° 2θ"},
                                                   {"phzero", "° 2θ"},
                                                   {"weight_fractions", "%"},
                                                   {"cell_a", "Å"},
                                                   {"cell_b", "Å"},
                                                   {"cell_c", "Å"},
                                                   {"cell_alpha", "°"},
                                                   {"cell_beta", "°"},
                                                   {"cell_gamma", "°"},
                                                   {"cell_vol", "Å³"},
                                                   {"avg_app_size", "Å"},
                                                   {"avg_max_strain", "10⁻⁴"},
                                                   {"boverall", "Å²"},
                                                   {"b_iso", "Å²"},
                                                   {"pos_x", "fraction of a"},
                                                   {"pos_y", "fraction of b"},
                                                   {"pos_z", "fraction of c"},
                                                   {"occupations", ""},
                                                   {"scale_factors", ""},
                                                   {"sycos", ""},
                                                   {"sysin", ""}};
  return units;
}

}  // namespace

// The first part listed in quantity_units wins, wherever it stands in the key. A key with no
// listed name falls back to its last part, and an empty key gives an empty string. Curves with the
// same answer share a value axis.
QString result_quantity(const QStringList& key) {
  for (const QString& part : key) {
    if (quantity_units().count(part)) return part;
  }
  return key.isEmpty() ? QString() : key.back();
}

QString quantity_axis_label(const QString& quantity) {
  const auto it = quantity_units().find(quantity);
  return it == quantity_units().end() || it->second.isEmpty() ? quantity : quantity + " (" + it->second + ")";
}

ResultsView::ResultsView(QWidget* parent) : QWidget(parent) {
  setObjectName("resultsView");
  setWindowTitle("Results");
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  graph_ = new DiffGraph;
  graph_->setObjectName("resultsPlot");
  graph_->strip()->hide();
  graph_->plot()->yAxis->setLabel("Property");
  graph_->plot()->xAxis->setLabel("Scan Step");

  auto* side = new QWidget;
  auto* side_layout = new QVBoxLayout(side);
  side_layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeView;
  tree_->setObjectName("treeResults");
  tree_->setAlternatingRowColors(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Quantity names are never cut short: the column takes their width and the view scrolls instead.
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  problems_ = new QLabel;
  problems_->setObjectName("labelResultsProblems");
  problems_->setWordWrap(true);
  problems_->setStyleSheet("color: rgb(180, 0, 0);");
  problems_->hide();
  export_button_ = new QPushButton("Export Data");
  export_button_->setObjectName("button_export_data");
  check_all_ = new QPushButton("Check All");
  check_all_->setObjectName("button_check_all");
  check_all_->setCheckable(true);
  // The button says what the next press does.
  connect(check_all_, &QPushButton::toggled, this,
          [this](bool on) { check_all_->setText(on ? "Uncheck All" : "Check All"); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(export_button_);
  buttons->addWidget(check_all_);
  side_layout->addWidget(tree_, 1);
  side_layout->addWidget(problems_);
  side_layout->addLayout(buttons);

  splitter->addWidget(graph_);
  splitter->addWidget(side);
  splitter->setStretchFactor(0, 5);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({1000, 240});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(splitter);

  // When the click hits a check box, the view has flipped it before clicked arrives, so
  // item_clicked reads the new state. model_ is null until set_tree has run.
  connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
    if (model_) item_clicked(model_->itemFromIndex(index));
  });
  connect(check_all_, &QPushButton::toggled, this, &ResultsView::check_all);
  connect(export_button_, &QPushButton::clicked, this, &ResultsView::export_data);
  connect(graph_, &DiffGraph::point_pos, this, [this](std::optional<QPointF> p) {
    if (p) show_hint(p->x(), p->y());
  });
}

// Drops everything that belonged to the old tree: stored values, curves, added axes and listed
// problems. The job folders have to be read again afterwards.
void ResultsView::set_tree(TreeValue tree) {
  store_.reset(tree_result_keys(tree));
  auto* old = model_;
  model_ = new TreeModel("Parameters", std::move(tree), false, this);
  tree_->setModel(model_);
  // Deleted only after the view has been given the new model, so the view does not refer to a
  // deleted one.
  delete old;
  curves_.clear();
  graph_->plot()->clearGraphs();
  graph_->plot()->clearPlottables();
  clear_value_axes();
  graph_->plot()->legend->setVisible(false);
  graph_->plot()->replot();
  problems_->clear();
  problems_->hide();
}

void ResultsView::initialize_tree_dict(const std::map<QString, qx::PcrIO>& control_files) {
  set_tree(build_quantity_tree(control_files));
}

void ResultsView::load_tree_dict(const TreeValue& tree) { set_tree(tree); }

std::optional<TreeValue> ResultsView::get_dict_all() const {
  if (!model_) return std::nullopt;
  return item_value(model_->invisibleRootItem());
}

// Fills the store but leaves the plot alone, so new values appear with the next update_plots or
// plot_checked_results. The problem panel grows from call to call until set_tree clears it, while
// the message box covers this call alone.
void ResultsView::fill_results_database(const QStringList& folders) {
  const ReadReport report = store_.read_folders(folders);
  QStringList lines;
  QStringList reasons;  // file and reason of each summary that failed, for the box
  for (qsizetype k = 0; k < report.unreadable_sums.size(); ++k) {
    const QString said = QDir::toNativeSeparators(report.unreadable_sums[k]) +
                         " could not be read: " + report.sum_reasons.value(k);
    lines << said;
    reasons << said;
  }
  for (const QString& f : report.problems) lines << QDir::toNativeSeparators(f);
  if (!lines.isEmpty()) {
    QStringList shown = problems_->text().isEmpty() ? QStringList{} : problems_->text().split('\n');
    shown += lines;
    problems_->setText(shown.join('\n'));
    problems_->show();
  }
  if (!reasons.isEmpty()) {
    // Seven failed summaries give five named lines and "... and 2 more".
    constexpr qsizetype kNamed = 5;  // the panel lists them all
    QString text = QString(kSumFailed) + "\n\n" + reasons.mid(0, kNamed).join('\n');
    if (reasons.size() > kNamed) text += QStringLiteral("\n... and %1 more").arg(reasons.size() - kNamed);
    critical(this, "Results", text);
  }
  if (report.conversion_failed) critical(this, "Results", kReadFailed);
}

void ResultsView::sort_results(const QStringList& order) { store_.sort_results(order); }

// Walks down one level per path element and takes the first sibling whose text matches. An empty
// path gives the invisible root, and a text without a match gives null.
QStandardItem* ResultsView::item_at(const QStringList& path) const {
  if (!model_) return nullptr;
  QStandardItem* item = model_->invisibleRootItem();
  for (const QString& text : path) {
    QStandardItem* next = nullptr;
    for (int r = 0; r < item->rowCount() && !next; ++r) {
      if (item->child(r)->text() == text) next = item->child(r);
    }
    if (!next) return nullptr;
    item = next;
  }
  return item;
}

// The state is set first because a real click also changes the box before item_clicked runs.
// Setting a state on an item without a check box would make one appear, hence the test. False
// means the path leads nowhere.
bool ResultsView::click_path(const QStringList& path, Qt::CheckState state) {
  QStandardItem* item = item_at(path);
  if (!item) return false;
  if (item->isCheckable()) item->setCheckState(state);
  item_clicked(item);
  return true;
}

// Hands the state of an item down level by level. The walk ends at an item without a check box and
// at a partly checked one, whose children differ and have no single state to take over.
void ResultsView::propagate_down(QStandardItem* item) {
  if (!item->isCheckable() || item->checkState() == Qt::PartiallyChecked) return;
  for (int r = 0; r < item->rowCount(); ++r) {
    QStandardItem* child = item->child(r);
    if (child->isCheckable()) child->setCheckState(item->checkState());
    propagate_down(child);
  }
}

// Goes from the nearest parent to the top level, since a parent is judged by the states already
// settled below it. parent() is null for top-level items, so the invisible root is not touched.
void ResultsView::summarise_up(QStandardItem* item) {
  for (QStandardItem* parent = item->parent(); parent; parent = parent->parent()) {
    if (!parent->isCheckable()) continue;
    // A partly checked child counts in neither number and so makes its parent partly checked too.
    // Of three children, 3 checked give Checked, 3 unchecked give Unchecked, and 1 checked with 2
    // unchecked gives PartiallyChecked.
    int checked = 0, unchecked = 0;
    for (int r = 0; r < parent->rowCount(); ++r) {
      const Qt::CheckState s = parent->child(r)->checkState();
      if (s == Qt::Checked) ++checked;
      if (s == Qt::Unchecked) ++unchecked;
    }
    const int n = parent->rowCount();
    parent->setCheckState(checked == n ? Qt::Checked : unchecked == n ? Qt::Unchecked : Qt::PartiallyChecked);
  }
}

void ResultsView::item_clicked(QStandardItem* item) {
  if (!item) return;
  propagate_down(item);
  summarise_up(item);
  plot_checked_results();
}

// Visits the items itself instead of calling propagate_down, which would stop at items without a
// check box and miss what lies below them.
void ResultsView::check_all(bool on) {
  if (!model_) return;
  std::function<void(QStandardItem*)> set = [&](QStandardItem* item) {
    for (int r = 0; r < item->rowCount(); ++r) {
      QStandardItem* child = item->child(r);
      if (child->isCheckable()) child->setCheckState(on ? Qt::Checked : Qt::Unchecked);
      set(child);
    }
  };
  set(model_->invisibleRootItem());
  if (model_->rowCount() > 0) {
    // The states are all set by now; this click serves to redraw once.
    item_clicked(model_->item(0));
  } else {
    plot_checked_results();
  }
}

// Goes depth first in row order, so the keys come out in tree order. An unchecked item cuts off
// its whole branch, which relies on summarise_up keeping a parent at least partly checked while
// something below it is checked.
void ResultsView::collect_checked(QStandardItem* item, QStringList path,
                                  std::vector<QStringList>& out) const {
  for (int r = 0; r < item->rowCount(); ++r) {
    QStandardItem* child = item->child(r);
    if (child->isCheckable() && child->checkState() == Qt::Unchecked) continue;
    QStringList p = path;
    p << child->text();
    if (child->rowCount() == 0) {
      if (child->isCheckable() && child->checkState() == Qt::Checked) out.push_back(p);
    } else {
      collect_checked(child, p, out);
    }
  }
}

std::vector<QStringList> ResultsView::checked_keys() const {
  std::vector<QStringList> out;
  if (model_) collect_checked(model_->invisibleRootItem(), {}, out);
  return out;
}

// Gives back the axis that already carries the quantity, or assigns the next one. Added axes
// alternate: with two axes in use the size is even and the third quantity goes to the left, the
// fourth then to the right.
QCPAxis* ResultsView::axis_for(const QString& quantity) {
  for (const auto& [q, axis] : axes_) {
    if (q == quantity) return axis;
  }
  QCustomPlot* plot = graph_->plot();
  QCPAxis* axis = nullptr;
  if (axes_.empty()) {
    axis = plot->yAxis;
  } else if (axes_.size() == 1) {
    axis = plot->yAxis2;
  } else {
    axis = plot->axisRect()->addAxis(axes_.size() % 2 == 0 ? QCPAxis::atLeft : QCPAxis::atRight);
    axis->setBasePen(plot->yAxis->basePen());
    axis->setTickPen(plot->yAxis->tickPen());
    axis->setSubTickPen(plot->yAxis->subTickPen());
    axis->setTickLabelFont(plot->yAxis->tickLabelFont());
  }
  axis->setTickLabels(true);
  axis->setLabelFont(plot->yAxis->labelFont());
  axis->setLabel(quantity_axis_label(quantity));
  axes_.emplace_back(quantity, axis);
  return axis;
}

// Has to run after the plottables are cleared, because curves and error bars refer to their value
// axis. yAxis and yAxis2 are used by name here and are only reset; the axes added by axis_for are
// removed.
void ResultsView::clear_value_axes() {
  QCustomPlot* plot = graph_->plot();
  for (const auto& [q, axis] : axes_) {
    if (axis != plot->yAxis && axis != plot->yAxis2) plot->axisRect()->removeAxis(axis);
  }
  axes_.clear();
  plot->yAxis->setLabel("Property");
  plot->yAxis->setLabelColor(Qt::black);
  plot->yAxis2->setTickLabels(false);
  plot->yAxis2->setLabel(" ");
  plot->yAxis2->setLabelColor(Qt::black);
}

void ResultsView::add_curve(const QStringList& key) {
  QCustomPlot* plot = graph_->plot();
  const QColor colour = random_colour();
  QCPAxis* value_axis = axis_for(result_quantity(key));
  // An axis that carries a single curve takes its colour, so the reader sees which axis is whose.
  int on_axis = 0;
  for (const auto& [k, c] : curves_) {
    if (c.graph && c.graph->valueAxis() == value_axis) ++on_axis;
  }
  // The new curve is not in curves_ yet: a count of 0 means it is alone and lends its colour to
  // the label, and from the second curve on the label is black.
  value_axis->setLabelColor(on_axis == 0 ? colour.darker(120) : Qt::black);
  auto* g = plot->addGraph(plot->xAxis, value_axis);
  g->setName(key.join(' '));
  g->setPen(QPen(colour, 1.5));
  g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(colour), QBrush(colour), 3));
  auto* bars = new QCPErrorBars(plot->xAxis, value_axis);
  bars->removeFromLegend();
  bars->setDataPlottable(g);
  bars->setPen(QPen(colour, 1.5));
  bars->setWhiskerWidth(6);
  curves_[key] = {g, bars};
  set_curve_data(key);
}

// Exchanges the points and keeps colour and axis. Error bars have no positions of their own: the
// n-th deviation belongs to the n-th point of the graph, so series has to fill its three lists in
// step.
void ResultsView::set_curve_data(const QStringList& key) {
  const Curve& c = curves_[key];
  if (!c.graph || !c.bars) return;
  std::vector<double> x, y, sd;
  store_.series(key, x, y, sd);
  // The last argument says that x is already ascending, so the graph does not sort the points.
  c.graph->setData(QVector<double>(x.begin(), x.end()), QVector<double>(y.begin(), y.end()), true);
  // One standard deviation either side of the value.
  c.bars->setData(QVector<double>(sd.begin(), sd.end()));
}

void ResultsView::fit_view() {
  graph_->plot()->legend->setVisible(graph_->plot()->graphCount() > 0);
  graph_->reset_view();
  QCustomPlot* plot = graph_->plot();
  // Half a step of room at both ends, so the first and last points are not on the frame.
  const QCPRange x = plot->xAxis->range();
  plot->xAxis->setRange(x.lower - 0.5, x.upper + 0.5);
  // Each value axis spans its curves with their error bars, and a margin so that no marker or whisker
  // touches the frame.
  for (const auto& [q, axis] : axes_) {
    bool found = false;
    QCPRange span;
    for (const auto& [key, c] : curves_) {
      if (!c.graph || c.graph->valueAxis() != axis) continue;
      std::vector<double> xs, ys, sds;
      store_.series(key, xs, ys, sds);
      for (std::size_t i = 0; i < ys.size(); ++i) {
        // A missing or non-finite deviation counts as 0, so the point itself still widens the
        // span.
        const double sd = i < sds.size() && std::isfinite(sds[i]) ? std::abs(sds[i]) : 0.0;
        if (!std::isfinite(ys[i])) continue;
        const double lo = ys[i] - sd, hi = ys[i] + sd;
        span = found ? QCPRange(std::min(span.lower, lo), std::max(span.upper, hi)) : QCPRange(lo, hi);
        found = true;
      }
    }
    if (!found) continue;
    // A span from 10 to 20 gets 0.8 on each side, giving 9.2 to 20.8. Equal values have no span to
    // take a share of: a lone 5 gets 0.25 and a lone 0 gets 1e-9, so the range keeps a width.
    const double pad = span.size() > 0 ? span.size() * 0.08 : std::max(std::abs(span.lower) * 0.05, 1e-9);
    axis->setRange(span.lower - pad, span.upper + pad);
  }
  plot->replot();
}

// Rebuilds everything, so curves get new random colours and the axes are assigned afresh in the
// order of the checked keys. Checked keys unknown to the store are passed over.
void ResultsView::plot_checked_results() {
  QCustomPlot* plot = graph_->plot();
  plot->clearPlottables();
  curves_.clear();
  clear_value_axes();
  for (const QStringList& key : checked_keys()) {
    if (store_.has_key(key)) add_curve(key);
  }
  fit_view();
}

// Keeps existing graphs and thus their colours while the data changes. Curves of keys no longer
// checked are not taken away here; item_clicked does that through its full redraw.
void ResultsView::update_plots() {
  for (const QStringList& key : checked_keys()) {
    if (!store_.has_key(key)) continue;
    if (curves_.count(key) && curves_[key].graph) {
      set_curve_data(key);
    } else {
      add_curve(key);
    }
  }
  fit_view();
}

namespace {
#ifdef Q_OS_WIN
// write_text does not translate newlines, so the line end of the platform is put into the text
// itself.
const QString kLineEnd = "\r\n";
#else
const QString kLineEnd = "\n";
#endif
}  // namespace

// Exports all keys of the store, checked or not. The prefix is joined as it is: "run/" gives
// run/out.csv and "run_" gives run_out.csv.
bool ResultsView::export_all(const QString& prefix, QString* error) {
  return write_text(prefix + "out.csv", store_.csv_text(kLineEnd), error);
}

void ResultsView::export_data() {
  // Comma-separated values open in any spreadsheet; a ".txt" name keeps the fixed-width table.
  QString path =
      save_file_name(this, "Export Data", {}, "CSV Files (*.csv);;Text Files (*.txt);;All Files (*)");
  if (path.isEmpty()) return;
  // Keeps the suffix from before ".csv" is appended: "table" is written to table.csv in CSV form.
  // Only txt, in any letter case, selects the fixed-width table; a name with another suffix is
  // kept and gets CSV.
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix.isEmpty()) path += ".csv";
  std::vector<QStringList> keys;
  for (const QStringList& key : checked_keys()) {
    if (store_.has_key(key) && store_.key_has_data(key)) keys.push_back(key);
  }
  const QString text = suffix == "txt" ? store_.text_table(keys) : store_.csv_text(keys, kLineEnd);
  QString error;
  if (!write_text(path, text, &error)) {
    critical(this, "Export Data", "The results could not be written to\n" + path + "\n\n" + error);
  }
}

// The job at index i sits at x = i, so x is rounded to a position: 2.4 gives index 2 and 2.5 gives
// index 3. The range is tested before the list is indexed.
QString ResultsView::hint_at(double x) const {
  const int n = static_cast<int>(store_.jobs.size());
  if (n == 0) return {};
  const double at = std::trunc(x + 0.5);
  if (at < 0 || at > n - 1) return {};
  return store_.jobs[static_cast<int>(at)];
}

// Each move replaces the hint: removeItem deletes the old one, which also clears the QPointer.
// With no job under the pointer the plot is still redrawn, so that the old hint vanishes.
void ResultsView::show_hint(double x, double y) {
  if (store_.jobs.isEmpty()) return;
  QCustomPlot* plot = graph_->plot();
  if (hint_) plot->removeItem(hint_);
  const QString text = hint_at(x);
  if (text.isEmpty()) {
    plot->replot(QCustomPlot::rpQueuedReplot);
    return;
  }
  hint_ = new QCPItemText(plot);
  hint_->setText(text);
  hint_->setColor(Qt::black);
  hint_->setFont(QFont("Helvetica", 10));
  hint_->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
  hint_->position->setCoords(x, y);
  plot->replot(QCustomPlot::rpQueuedReplot);
}

PopUpResultsView::PopUpResultsView(QWidget* parent) : ResultsView(parent) {
  setWindowFlag(Qt::Window);
  resize(1000, 600);
}

}  // namespace qxgui
