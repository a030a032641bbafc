/*
 * Shows a profile or a two-column file as a plot and exports it as an image. load clears the plot
 * and picks plot_profile or plot_columns by file suffix. Both add their curves to the shared plot_
 * and report trouble by throwing, which load turns into false and a message. save works whether or
 * not the window is shown, so it serves the export action as well as a run without a display
 * window.
 */
#include "sketra/plot_window.h"

#include <qcustomplot.h>

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QTextStream>
#include <QToolBar>
#include <filesystem>
#include <stdexcept>

#include "qxfunctions/outputs/prfio.h"

namespace sketra {

namespace {

const QColor kPhaseColours[] = {QColor(0, 120, 0),   QColor(200, 0, 160), QColor(0, 150, 200),
                                QColor(200, 120, 0), QColor(90, 60, 200), QColor(120, 120, 120)};

}  // namespace

// The plot has the window as its Qt parent and is deleted with it.
PlotWindow::PlotWindow(QWidget* parent) : QMainWindow(parent), plot_(new QCustomPlot(this)) {
  setCentralWidget(plot_);
  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot_->setSelectionRectMode(QCP::srmZoom);
  plot_->legend->setVisible(true);
  QToolBar* bar = addToolBar(tr("Plot"));
  bar->addAction(tr("Reset view"), this, &PlotWindow::reset_view);
  bar->addAction(tr("Export..."), this, &PlotWindow::export_image);
  resize(1000, 650);
}

bool PlotWindow::load(const QString& path, QString* error) {
  // Cleared before reading, so after a failed load the earlier curves are gone.
  plot_->clearGraphs();
  plot_->clearPlottables();
  try {
    if (QFileInfo(path).suffix().compare("prf", Qt::CaseInsensitive) == 0)
      plot_profile(path);
    else
      plot_columns(path);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromUtf8(e.what());
    return false;
  }
  setWindowTitle(QStringLiteral("Sketra - ") + QFileInfo(path).fileName());
  reset_view();
  return true;
}

void PlotWindow::plot_profile(const QString& path) {
  const QFileInfo info(path);
  // completeBaseName drops the last suffix only, so run.1.prf keeps the name run.1.
  qx::PrfIO prf(info.absolutePath().toStdString(), info.completeBaseName().toStdString());
  prf.read_data();
  const Eigen::Index n = prf.patterns.rows();
  // Columns 0 to 4 are read below: x, observed, calculated, difference and background.
  if (n == 0 || prf.patterns.cols() < 5) throw std::runtime_error("the profile file holds no points");
  QVector<double> x(n), yo(n), yc(n), diff(n), bg(n);
  // The extreme start values give way to the first point, and dmax collects the largest absolute
  // difference.
  double ymin = 1e300, ymax = -1e300, dmax = 0;
  for (Eigen::Index i = 0; i < n; ++i) {
    x[i] = prf.patterns(i, 0);
    yo[i] = prf.patterns(i, 1);
    yc[i] = prf.patterns(i, 2);
    diff[i] = prf.patterns(i, 3);
    bg[i] = prf.patterns(i, 4);
    ymin = std::min({ymin, yo[i], yc[i]});
    ymax = std::max({ymax, yo[i], yc[i]});
    dmax = std::max(dmax, std::abs(diff[i]));
  }
  // The difference curve and the tick rows sit below the pattern.
  const double span = std::max(ymax - ymin, 1.0);
  // Subtracting dmax keeps even the highest difference point 0.1 span below the pattern. With ymin
  // 100, ymax 1100 and dmax 50 the zero line is at -50 and the curve reaches 0 at most.
  const double diff_zero = ymin - 0.1 * span - dmax;
  for (double& d : diff) d += diff_zero;

  QCPGraph* obs = plot_->addGraph();
  obs->setName(tr("Yobs"));
  // The true tells QCustomPlot that x is already ascending, so it does not sort.
  obs->setData(x, yo, true);
  obs->setLineStyle(QCPGraph::lsNone);
  obs->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(Qt::red), QBrush(Qt::NoBrush), 4));
  QCPGraph* calc = plot_->addGraph();
  calc->setName(tr("Ycalc"));
  calc->setData(x, yc, true);
  calc->setPen(QPen(Qt::black, 1.2));
  QCPGraph* dif = plot_->addGraph();
  dif->setName(tr("Yobs-Ycalc"));
  dif->setData(x, diff, true);
  dif->setPen(QPen(Qt::blue));
  QCPGraph* back = plot_->addGraph();
  back->setName(tr("Background"));
  back->setData(x, bg, true);
  back->setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));

  const double tick_height = 0.03 * span;
  const double tick_top = ymin - 0.03 * span;
  // A file that reports no phases still gets its reflections of phase 1 drawn.
  for (int phase = 1; phase <= std::max(prf.nphase, 1); ++phase) {
    QVector<double> tx, ty;
    for (const qx::PrfReflection& r : prf.reflections)
      if (r.ph == phase) {
        tx << r.x;
        // Each further phase sits 1.5 tick heights lower: with ymin 100 and span 1000, phase 1 is
        // at 70 and phase 2 at 25.
        ty << tick_top - (phase - 1) * 1.5 * tick_height;
      }
    // A phase without reflections gets no graph and so no legend entry.
    if (tx.isEmpty()) continue;
    QCPGraph* ticks = plot_->addGraph();
    ticks->setName(tr("Phase %1").arg(phase));
    ticks->setData(tx, ty, true);
    ticks->setLineStyle(QCPGraph::lsNone);
    // Colours repeat after six phases, so phase 7 looks like phase 1. The 6 must match the length
    // of kPhaseColours.
    const QColor colour = kPhaseColours[(phase - 1) % 6];
    // The mark is a scatter symbol, so zooming moves it but does not stretch it.
    QPainterPath bar;
    bar.moveTo(0, -5);
    bar.lineTo(0, 5);
    ticks->setScatterStyle(QCPScatterStyle(bar, QPen(colour, 1.2), Qt::NoBrush, 10));
  }
  plot_->xAxis->setLabel(tr("2θ (degrees)"));
  plot_->yAxis->setLabel(tr("Intensity"));
}

void PlotWindow::plot_columns(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
    throw std::runtime_error("the file cannot be opened");
  QTextStream in(&file);
  QVector<double> x, y;
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Short lines and lines whose first two words are not both numbers are passed over, which lets
    // headings through. Further columns are ignored.
    if (words.size() < 2) continue;
    bool okx = false, oky = false;
    const double vx = words[0].toDouble(&okx), vy = words[1].toDouble(&oky);
    if (okx && oky) {
      x << vx;
      y << vy;
    }
  }
  if (x.size() < 2) throw std::runtime_error("the file holds no two-column numeric data");
  QCPGraph* g = plot_->addGraph();
  g->setName(QFileInfo(path).fileName());
  // Without the sorted flag QCustomPlot orders the points by x itself, so the file may list them
  // in any order.
  g->setData(x, y);
  g->setPen(QPen(Qt::black, 1.2));
  plot_->xAxis->setLabel(tr("x"));
  plot_->yAxis->setLabel(tr("y"));
}

void PlotWindow::reset_view() {
  plot_->rescaleAxes();
  plot_->replot();
}

bool PlotWindow::save(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  // A plot that was never shown has no layout size yet.
  const int w = plot_->isVisible() ? plot_->width() : 1000, h = plot_->isVisible() ? plot_->height() : 650;
  if (suffix == "pdf") return plot_->savePdf(path, w, h);
  if (suffix == "svg") {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(w, h));
    // A view box equal to the size makes one drawing unit one pixel.
    svg.setViewBox(QRect(0, 0, w, h));
    QCPPainter painter;
    // begin fails when the file cannot be opened for writing.
    if (!painter.begin(&svg)) return false;
    plot_->toPainter(&painter, w, h);
    painter.end();
    return true;
  }
  // Any other suffix, or none, gets .png appended: plot.txt becomes plot.txt.png.
  return plot_->savePng(suffix == "png" ? path : path + ".png", w, h);
}

void PlotWindow::export_image() {
  QString selected;
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Export plot"), QString(),
                                   tr("PNG image (*.png);;PDF file (*.pdf);;SVG image (*.svg)"), &selected);
  // An empty path means the dialog was cancelled, which is not an error.
  if (path.isEmpty()) return;
  const bool ok = save(path);
  if (!ok) QMessageBox::critical(this, tr("Sketra"), tr("The plot could not be written to %1").arg(path));
}

}  // namespace sketra
