// sketra-2006: the plotter program. Usage: sketra-2006 FILE [--export IMAGE]
// With --export the plot is written to IMAGE (.png, .pdf or .svg) and no window is shown.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "sketra/plot_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  sketra::PlotWindow window;
  if (argc < 2) {
    QMessageBox::critical(nullptr, QStringLiteral("Sketra"), QStringLiteral("Usage: sketra-2006 FILE"));
    return 1;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  QString error;
  if (!window.load(path, &error)) {
    if (argc >= 4) {  // exporting: no one to show a box to
      fprintf(stderr, "ERROR: the file %s cannot be plotted: %s\n", argv[1], error.toUtf8().constData());
      return 1;
    }
    QMessageBox::critical(nullptr, QStringLiteral("Sketra"),
                          QStringLiteral("The file %1 cannot be plotted:\n%2").arg(path, error));
    return 1;
  }
  if (argc >= 4 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--export")) {
    window.resize(1000, 650);
    return window.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  }
  window.show();
  return app.exec();
}
