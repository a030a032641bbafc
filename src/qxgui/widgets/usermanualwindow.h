// The user manual in a window of the application, for desktops where no browser can be started.
#pragma once

#include <QWidget>

class QTextBrowser;

namespace qxgui {

class UserManualWindow : public QWidget {
  Q_OBJECT

 public:
  explicit UserManualWindow(QWidget* parent = nullptr);

  /// Shows the HTML page `path`; its links to other pages and anchors are followed inside the window,
  /// links to web sites open in the desktop's browser. False if the page cannot be read.
  bool show_page(const QString& path);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace qxgui
