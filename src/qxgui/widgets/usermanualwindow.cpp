/*
 * Displays a local HTML page in a separate window, checking first that the file is readable.
 */
#include "qxgui/widgets/usermanualwindow.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace qxgui {

UserManualWindow::UserManualWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("userManualWindow");
  setWindowTitle("KalvenorAPP user manual");
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("textManual");
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(820, 640);
}

bool UserManualWindow::show_page(const QString& path) {
  const QFileInfo page(path);
  if (!page.isFile() || !page.isReadable()) return false;
  // Lets images and links with relative paths resolve against the page's folder.
  browser_->setSearchPaths({page.absolutePath()});
  // Naming the type makes the page load as HTML whatever its file extension.
  browser_->setSource(QUrl::fromLocalFile(page.absoluteFilePath()), QTextDocument::HtmlResource);
  return !browser_->document()->isEmpty();
}

}  // namespace qxgui
