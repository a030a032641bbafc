#include "qxgui/materials/remote_search.h"

#include <QAction>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QUrl>
#include <exception>

#include "qxfunctions/client/client.h"
#include "qxfunctions/client/downloader.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/materials/periodictable.h"
#include "qxgui/shell/dialogs.h"
#include "qxgui/shell/mainwindow.h"

namespace qxgui {

RemoteSearch::RemoteSearch(MainWindow& window, MaterialsTables& materials)
    : QObject(&window),
      aliases(qx::ClientOptimade::default_aliases()),
      cif_sites(qx::Client::default_cif_sites()),
      window_(window),
      materials_(materials) {
  ask_marks = [this]() -> std::optional<Marks> {
    PeriodicTable dialog(&window_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Marks{dialog.database(), dialog.selected};
  };
  cancel_ = new QPushButton("Cancel", &window_);
  cancel_->setObjectName("button_cancel_download");
  cancel_->hide();
  window_.statusBar()->addPermanentWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, this, &RemoteSearch::cancel);
}

void RemoteSearch::search_remote_database() {
  if (busy()) return;
  const std::optional<Marks> marks = ask_marks();
  if (!marks) return;
  window_.statusBar()->showMessage("Getting database entry ID's using OPTIMADE, this might take time...");
  alias_ = marks->database;
  folder_ = QDir(window_.work_directory()).filePath("Downloaded_CIFs/");
  if (!QDir().mkpath(folder_)) {
    critical(&window_, "Error", "Cannot create the folder " + folder_);
    return;
  }
  QProgressBar* progress = window_.progress_bar();
  progress->setRange(0, 0);
  progress->show();
  QAction* remote = window_.action("actionSearch_in_Remote_Database");
  if (remote) remote->setEnabled(false);  // the query waits in a local event loop: no second search

  qx::Client client(
      alias_, marks->elements, [this](const QString& text) { window_.report(text); }, aliases);
  client.cif_sites = cif_sites;
  client.timeout_s = query_timeout_s;
  client.bounds = query_bounds;
  client.bounds.cancelled = [this] { return query_cancelled_; };
  // The query waits in a local event loop: Cancel stays live through it.
  querying_ = true;
  query_cancelled_ = false;
  cancel_->show();
  QStringList urls;
  QString reason;
  try {
    urls = client.get_urls();
  } catch (const std::exception& e) {
    reason = QString::fromUtf8(e.what());
  }
  querying_ = false;
  cancel_->hide();
  if (remote) remote->setEnabled(true);
  if (reason.isEmpty()) reason = client.failure;
  if (query_cancelled_) {
    progress->hide();
    window_.statusBar()->showMessage("Search cancelled");
    window_.report("The search in the " + alias_ + " database was cancelled\n");
    window_.prompt();
    emit finished();
    return;
  }
  if (urls.isEmpty()) {
    progress->hide();
    window_.statusBar()->clearMessage();
    const QString why =
        reason.isEmpty() ? QString("it did not answer, or no structure matches the marked elements") : reason;
    window_.report("ERROR: no structures could be obtained from the " + alias_ + " database at " +
                   aliases.value(alias_, "(unknown address)") + ": " + why + "\n");
    window_.prompt();
    critical(&window_, "Error", QString(kConnectionError) + "\n\nReason: " + why);
    emit finished();
    return;
  }
  urls_ = urls;
  identifiers_ = client.identifiers;
  completed_ = 0;
  written_ = 0;
  progress->setRange(0, static_cast<int>(urls_.size()));
  progress->setValue(0);
  cancel_->show();
  window_.report("Downloading " + QString::number(urls_.size()) + " CIF files into " + folder_ + "\n");
  downloader_ = new qx::DownLoader(this);
  downloader_->timeout_s = download_timeout_s;
  downloader_->max_bytes = max_cif_bytes;
  connect(downloader_, &qx::DownLoader::downloaded, this, &RemoteSearch::on_downloaded);
  connect(downloader_, &qx::DownLoader::failed, this, &RemoteSearch::on_failed);
  download_next();
}

void RemoteSearch::download_next() {
  window_.statusBar()->showMessage(
      QString("Downloading CIF files (%1/%2)...").arg(completed_).arg(urls_.size()));
  downloader_->do_download(QUrl(urls_[completed_]));
}

void RemoteSearch::on_downloaded() {
  const QString id = identifiers_.value(completed_);
  const std::optional<QString> name = qx::cif_file_name(alias_, id);
  if (name) {
    QSaveFile file(QDir(folder_).filePath(*name));
    if (file.open(QIODevice::WriteOnly) && file.write(downloader_->get_data()) >= 0 && file.commit()) {
      ++written_;
    } else {
      window_.report("ERROR: cannot write " + file.fileName() + ": " + file.errorString() + "\n");
    }
  }
  if (completed_ + 1 >= urls_.size()) {
    window_.progress_bar()->setValue(static_cast<int>(urls_.size()));
    window_.statusBar()->showMessage("Download completed");
    end(true);
    return;
  }
  ++completed_;
  window_.progress_bar()->setValue(completed_);
  download_next();
}

void RemoteSearch::on_failed(const QString& message) {
  window_.report("ERROR: download of " + urls_.value(completed_) + " failed: " + message + "\n");
  window_.statusBar()->showMessage("Download stopped");
  warning(&window_, "Warning",
          "The download stopped at file " + QString::number(completed_ + 1) + " of " +
              QString::number(urls_.size()) + ":\n" + message + "\n\nThe files already downloaded are kept.");
  end(written_ > 0);
}

void RemoteSearch::cancel() {
  if (querying_) {
    query_cancelled_ = true;  // the waiting request sees it within a moment and ends the query
    return;
  }
  if (!busy()) return;
  window_.report("Download cancelled after " + QString::number(written_) + " of " +
                 QString::number(urls_.size()) + " files\n");
  window_.statusBar()->showMessage("Download cancelled");
  end(written_ > 0);
}

void RemoteSearch::end(bool load) {
  if (downloader_) {
    downloader_->disconnect(this);
    downloader_->deleteLater();  // its session goes with it, aborting a reply still running
    downloader_ = nullptr;
  }
  cancel_->hide();
  window_.progress_bar()->hide();
  if (load) {
    materials_.load_folder(QDir::cleanPath(folder_));
  } else {
    window_.prompt();
  }
  emit finished();
}

}  // namespace qxgui
