/*
 * Shows a running phase search: two scrollable tables on the left, with the alternatives under the
 * second, and on the right a colour legend, messages and two graphs. The constructor builds the
 * fixed parts, while the tables exist only once setup_window has received rows. Each new list
 * replaces its table, and the colouring calls act on whichever table is current, so they have to
 * follow the setup_window call whose rows they index. Texts for patterns, messages and warnings
 * are appended to the right column and accumulate there.
 */
#include "qxgui/protocols/search_window.h"

#include <qcustomplot.h>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

#include "qxgui/models/custommodels_listtable.h"
#include "qxgui/widgets/bold_label.h"
#include "qxgui/workspace/diffgraph.h"

namespace qxgui {
namespace {

// Builds a graph with a single empty curve. plot_values later refills that curve as graph(0), so
// it has to be the first one added.
FomGraph* make_graph(const QString& left, const QString& bottom, const QString& name, const QColor& colour,
                     QWidget* parent) {
  auto* graph = new FomGraph(parent);
  graph->strip()->hide();
  QCustomPlot* plot = graph->plot();
  plot->xAxis->setLabel(bottom);
  plot->yAxis->setLabel(left);
  QCPGraph* curve = plot->addGraph();
  curve->setName(name);
  curve->setPen(QPen(colour, 2));
  curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(colour, 1.5), QBrush(colour), 3));
  plot->legend->setVisible(true);
  graph->setMinimumHeight(220);
  return graph;
}

void plot_values(FomGraph* graph, const std::vector<double>& values) {
  QVector<double> x, y;
  for (size_t i = 0; i < values.size(); ++i) {
    x << static_cast<double>(i);
    y << values[i];  // NaN values break the line
  }
  QCustomPlot* plot = graph->plot();
  // The last argument tells QCustomPlot that the keys are already sorted, which holds because x is
  // the running index.
  plot->graph(0)->setData(x, y, true);
  plot->rescaleAxes();
  // Replaces the x range just fitted to the data, leaving half a step free at both ends: five
  // values give -0.5 to 4.5. The minimum of 1 keeps a usable width for an empty list or a single
  // value.
  plot->xAxis->setRange(-0.5, std::max<double>(1.0, static_cast<double>(values.size()) - 0.5));
  plot->replot();
}

}  // namespace

PhaseSearchWindow::PhaseSearchWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("Phase Search");
  setObjectName("PhaseSearchWindow");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(3);
  // Adds one titled list column. The scroll area is handed back through the reference, so the
  // member passed in is set here and make_table can fill it later.
  auto column = [&](const QString& title, QScrollArea*& area) {
    auto* box = new QVBoxLayout;
    box->setSpacing(3);
    box->addWidget(bold_label(title, this));
    area = new QScrollArea(this);
    area->setWidgetResizable(true);
    box->addWidget(area, 1);
    layout->addLayout(box);
  };
  column("Scanned Phases (S1)", scan_area_);
  column("Detected Phases (S2)", detect_area_);
  // Under the detected phases: the candidates the data cannot tell from them.
  alternatives_ = new QLabel(this);
  alternatives_->setObjectName("label_alternatives");
  alternatives_->setWordWrap(true);
  alternatives_->setTextFormat(Qt::RichText);
  alternatives_->hide();
  // The last item of the layout is still the detected column at this point, which is also why the
  // cast to QVBoxLayout holds. Adding the right column before this line would put the label there
  // instead.
  static_cast<QVBoxLayout*>(layout->itemAt(layout->count() - 1)->layout())->addWidget(alternatives_);
  // What the row colours of the two lists mean, under the lists.
  auto* legend = new QLabel(this);
  legend->setObjectName("rowColours");
  legend->setWordWrap(true);
  // Non-breaking spaces give the coloured patch its width, since HTML would collapse ordinary
  // ones.
  const auto chip = [](const QColor& colour, const QString& text) {
    return QString("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>&nbsp;%2")
        .arg(colour.name(), text);
  };
  legend->setText(chip(kSearchScored, "scored in this cycle") + "&nbsp;&nbsp; " +
                  chip(kSearchBest, "best of the cycle (S1) / detected (S2)") + "&nbsp;&nbsp; " +
                  chip(kSearchDropped, "dropped from the next cycles (failed or below the thresholds)"));
  right_ = new QVBoxLayout;
  right_->addWidget(legend);
  right_->setSpacing(3);
  // The list columns have no stretch factor, so the spare width of the window goes to the graphs.
  layout->addLayout(right_, 2);
  fom_graph_ = make_graph("FoM", "Scanned Phases", "FoM", QColor(0, 85, 255), this);
  rwp_graph_ = make_graph("Rwp", "Detected Phases", "Rwp", QColor(204, 0, 204), this);
  right_->addWidget(fom_graph_);
  right_->addWidget(rwp_graph_);
  resize(1100, 600);
}

void PhaseSearchWindow::set_pattern_text(const QString& job_identifier) {
  right_->addWidget(bold_label("Searching phases in Pattern: '" + job_identifier + "'", this));
}

// Builds a fresh table for the rows and puts it into the area, which destroys the one shown
// before. A caller holding a pointer to the old table must overwrite it with the returned one.
QTableView* PhaseSearchWindow::make_table(const SearchRows& rows, QScrollArea* area) {
  std::vector<ListTableModel::Row> data;
  for (const auto& [id, formula] : rows) data.push_back({id.toStdString(), formula.toStdString()});
  auto* table = new QTableView;
  auto* model = new ListTableModel(std::move(data), {"Identifier", "Formula"},
                                   {TableCell::whole_column(0), TableCell::whole_column(1)}, {}, 0, table);
  table->setModel(model);
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->resizeColumnsToContents();
  table->resizeRowsToContents();
  // The table's own scroll bars are off, so it is made exactly as tall as its header, rows and
  // frame, and the surrounding area does the vertical scrolling.
  int height = table->horizontalHeader()->sizeHint().height();
  for (int r = 0; r < model->rowCount(); ++r) height += table->rowHeight(r);
  table->setFixedHeight(height + 2 * table->frameWidth());
  auto* holder = new QWidget;
  auto* box = new QVBoxLayout(holder);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(table);
  // The area resizes its content, so the stretch takes up the spare height and keeps a short table
  // at the top.
  box->addStretch(1);
  area->setWidget(holder);  // the previous table goes with its holder
  return table;
}

// An empty list leaves the table and its colours untouched, whereas a new list starts without the
// colours given to the previous table.
void PhaseSearchWindow::setup_window(const SearchRows& s1, const SearchRows& s2, bool first) {
  if (!s1.isEmpty()) scan_table_ = make_table(s1, scan_area_);
  if (!s2.isEmpty()) detect_table_ = make_table(s2, detect_area_);
  if (first) {
    // Taking the graphs out of the layout does not delete them. Adding them again puts them last,
    // below any pattern text that was appended in the meantime.
    right_->removeWidget(fom_graph_);
    right_->removeWidget(rwp_graph_);
    right_->addWidget(fom_graph_);
    right_->addWidget(rwp_graph_);
  }
}

void PhaseSearchWindow::update_fom_graph(const std::vector<double>& values) {
  plot_values(fom_graph_, values);
}
void PhaseSearchWindow::update_rwp_graph(const std::vector<double>& values) {
  plot_values(rwp_graph_, values);
}

void PhaseSearchWindow::set_scan_background(const QColor& colour, const QList<int>& rows) {
  // Before the first list arrives there is nothing to colour and the request is dropped, not
  // remembered. The cast relies on make_table being what gives the table its model.
  if (!scan_table_) return;
  static_cast<ListTableModel*>(scan_table_->model())->change_color(QBrush(colour), rows);
}

void PhaseSearchWindow::show_alternatives(const std::map<QString, QList<SearchAlternative>>& alternatives) {
  QStringList blocks;
  for (const auto& [detected, list] : alternatives) {
    QStringList lines{"<b>" + detected.toHtmlEscaped() + "</b>"};
    for (const SearchAlternative& a : list)
      lines << QString("&nbsp;&nbsp;or %1: Rwp %2, %3 %, %4")
                   .arg(a.identifier.toHtmlEscaped())
                   .arg(a.rwp, 0, 'f', 2)
                   .arg(a.fraction, 0, 'f', 1)
                   .arg(a.why.toHtmlEscaped());
    blocks << lines.join("<br>");
  }
  // With no detected phase in the map the label is cleared and hidden, so alternatives from an
  // earlier search do not linger.
  alternatives_->setText(blocks.isEmpty() ? QString()
                                          : "Alternatives within the test:<br>" + blocks.join("<br>"));
  alternatives_->setVisible(!blocks.isEmpty());
}

// Adds a new label on every call, below what the right column already holds; earlier messages stay
// visible.
void PhaseSearchWindow::show_message(const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName("label_search_stopped");
  label->setWordWrap(true);
  label->setStyleSheet("color: rgb(204, 0, 0);");
  right_->addWidget(label);
}

void PhaseSearchWindow::show_warning(const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName("label_search_warning");
  label->setWordWrap(true);
  label->setStyleSheet("color: rgb(204, 102, 0);");
  right_->addWidget(label);
}

// Works on the detected table as set_scan_background does on the scanned one, with row numbers
// counted in the last non-empty s2 list.
void PhaseSearchWindow::set_detect_background(const QColor& colour, const QList<int>& rows) {
  if (!detect_table_) return;
  static_cast<ListTableModel*>(detect_table_->model())->change_color(QBrush(colour), rows);
}

}  // namespace qxgui
