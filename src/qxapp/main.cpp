// KalvenorAPP entry point.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "qxgui/appinfo.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(qxgui::kAppName);
  window.setCentralWidget(new QLabel(QString("%1 %2").arg(qxgui::kAppName, qxgui::kAppVersion), &window));
  window.resize(1078, 626);
  window.show();
  return app.exec();
}
