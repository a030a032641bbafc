// The plotter's window: a profile file (.prf) or any two-column numeric file in one plot.
#pragma once

#include <QMainWindow>
#include <QString>

class QCustomPlot;

namespace sketra {

/// Main window of the plotter; load() fills the plot and returns false with a message on failure.
class PlotWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit PlotWindow(QWidget* parent = nullptr);
  /// Reads and plots a file; on failure `error` holds the reason.
  bool load(const QString& path, QString* error);
  /// Writes the plot as PNG, PDF or SVG, chosen by the file's suffix.
  bool save(const QString& path);

 private:
  void plot_profile(const QString& path);
  void plot_columns(const QString& path);
  void reset_view();
  void export_image();

  QCustomPlot* plot_ = nullptr;
};

}  // namespace sketra
