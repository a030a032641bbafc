/*
 * Runs a search in a remote structure database and fetches the CIF files it finds. The query
 * blocks inside search_remote_database while a local event loop keeps the window alive; the
 * downloads then run one at a time, each finished file starting the next through signals. Both
 * phases share one Cancel button, and busy() covers both so that a second search cannot start.
 * Once downloads have begun, every way out goes through end(), which drops the downloader, may
 * load the folder and emits finished().
 */
#include "qxgui/materials/remote_search.h"

#include <QAction>
#include <QDir>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <exception>

#include "qxfunctions/client/client.h"
#include "qxfunctions/client/downloader.h"
#include "qxgui/materials/materials_tables.h"
#include "qxgui/materials/periodictable.h"
#include "qxgui/state/window_state.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

RemoteSearch::RemoteSearch(WindowState& state, MaterialsTables& materials)
    : QObject(state.parts.window),
      aliases(qx::ClientOptimade::default_aliases()),
      cif_sites(qx::Client::default_cif_sites()),
      state_(state),
      materials_(materials) {
  // The default asks through a modal dialog. Since it is a plain function object, a caller can put
  // in another source of marks without opening a window.
  ask_marks = [this]() -> std::optional<Marks> {
    PeriodicTable dialog(state_.parts.window);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return Marks{dialog.database(), dialog.selected};
  };
  // The button stays in the status bar for the life of the window and is just shown and hidden
  // around a search.
  cancel_ = new QPushButton("Cancel", state_.parts.window);
  cancel_->setObjectName("button_cancel_download");
  cancel_->hide();
  state_.parts.window->statusBar()->addPermanentWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, this, &RemoteSearch::cancel);
}

void RemoteSearch::read_limits(const QSettings& store) {
  auto positive = [&store](const char* key) -> std::optional<double> {
    bool ok = false;
    const double value = store.value(key).toDouble(&ok);
    // Written as !(value > 0.0) so that NaN is rejected along with zero and negative values;
    // isfinite then rejects infinity.
    if (!ok || !(value > 0.0) || !std::isfinite(value)) return std::nullopt;
    return value;
  };
  constexpr double kMegabyte = 1024.0 * 1024.0;
  if (const auto mb = positive("database/max_answer_mb"))
    query_bounds.max_body_bytes = static_cast<qint64>(std::min(*mb, 1e6) * kMegabyte);
  if (const auto mb = positive("database/max_cif_mb"))
    max_cif_bytes = static_cast<qint64>(std::min(*mb, 1e6) * kMegabyte);
  if (const auto pages = positive("database/max_pages"))
    query_bounds.max_pages = static_cast<int>(std::min(*pages, 1e9));
  if (const auto s = positive("database/query_deadline_s")) query_bounds.deadline_s = *s;
  if (const auto s = positive("database/query_timeout_s")) query_timeout_s = *s;
}

void RemoteSearch::search_remote_database() {
  if (busy()) return;
  const std::optional<Marks> marks = ask_marks();
  if (!marks) return;
  state_.parts.window->statusBar()->showMessage(
      "Getting database entry ID's using OPTIMADE, this might take time...");
  alias_ = marks->database;
  folder_ = QDir(state_.work_directory).filePath("Downloaded_CIFs/");
  if (!QDir().mkpath(folder_)) {
    critical(state_.parts.window, "Error", "Cannot create the folder " + folder_);
    return;
  }
  QProgressBar* progress = state_.parts.progress_bar;
  // A range of 0 to 0 makes Qt show a busy indicator, as the number of structures is not known
  // yet.
  progress->setRange(0, 0);
  progress->show();
  QAction* remote = state_.parts.action("actionSearch_in_Remote_Database");
  if (remote) remote->setEnabled(false);  // the query waits in a local event loop: no second search

  qx::Client client(
      alias_, marks->elements, [this](const QString& text) { state_.notifier.report(text); }, aliases);
  client.cif_sites = cif_sites;
  client.timeout_s = query_timeout_s;
  client.bounds = query_bounds;
  // The client calls this while it waits, and cancel() sets the flag from the event loop that runs
  // meanwhile. The flag is cleared below, before the query starts, so an earlier Cancel has no
  // effect on this search.
  client.bounds.cancelled = [this] { return query_cancelled_; };
  // The query waits in a local event loop: Cancel stays live through it.
  querying_ = true;
  query_cancelled_ = false;
  cancel_->show();
  QStringList urls;
  QString reason;
  // An exception is turned into a reason here so that the button, the menu action and querying_
  // are restored on the same path as after a normal answer.
  try {
    urls = client.get_urls();
  } catch (const std::exception& e) {
    reason = QString::fromUtf8(e.what());
  }
  querying_ = false;
  cancel_->hide();
  if (remote) remote->setEnabled(true);
  // The text of an exception takes precedence; otherwise the client's own account of the failure
  // is used. Both empty means that the database answered without a match.
  if (reason.isEmpty()) reason = client.failure;
  // Cancel has to be tested before the empty list, or a cancelled query without results would be
  // shown as an error.
  if (query_cancelled_) {
    progress->hide();
    state_.parts.window->statusBar()->showMessage("Search cancelled");
    state_.notifier.report("The search in the " + alias_ + " database was cancelled\n");
    state_.notifier.prompt();
    emit finished();
    return;
  }
  if (urls.isEmpty()) {
    progress->hide();
    state_.parts.window->statusBar()->clearMessage();
    state_.notifier.report("ERROR: no structures could be obtained from the " + alias_ + " database at " +
                           aliases.value(alias_, "(unknown address)") + ": " +
                           (reason.isEmpty() ? QString("no structure matches the marked elements") : reason) +
                           "\n");
    state_.notifier.prompt();
    critical(state_.parts.window, "Error",
             failure_text(alias_, aliases.value(alias_, "(unknown address)"), reason));
    emit finished();
    return;
  }
  urls_ = urls;
  // Identifiers are matched to URLs by position: entry completed_ of one list belongs to entry
  // completed_ of the other.
  identifiers_ = client.identifiers;
  completed_ = 0;
  written_ = 0;
  progress->setRange(0, static_cast<int>(urls_.size()));
  progress->setValue(0);
  cancel_->show();
  state_.notifier.report("Downloading " + QString::number(urls_.size()) + " CIF files into " + folder_ +
                         "\n");
  // From here on busy() is true through the downloader, taking over from querying_. The function
  // returns after the first request, and the signals carry the rest.
  downloader_ = new qx::DownLoader(this);
  downloader_->timeout_s = download_timeout_s;
  downloader_->max_bytes = max_cif_bytes;
  connect(downloader_, &qx::DownLoader::downloaded, this, &RemoteSearch::on_downloaded);
  connect(downloader_, &qx::DownLoader::failed, this, &RemoteSearch::on_failed);
  download_next();
}

QString RemoteSearch::failure_text(const QString& alias, const QString& address, const QString& reason) {
  const QString why = reason.isEmpty()
                          ? QString(
                                "The database answered, but no structure holds the marked elements "
                                "(green: must occur, yellow: may occur).")
                          : reason;
  return "No structures could be obtained from the " + alias + " database at " + address + ".\n\n" + why +
         "\n\nThe Terminal tab shows what was asked and what came back.";
}

// completed_ is both the number of files dealt with and the index of the one to fetch, so it must
// be below urls_.size() here.
void RemoteSearch::download_next() {
  state_.parts.window->statusBar()->showMessage(
      QString("Downloading CIF files (%1/%2)...").arg(completed_).arg(urls_.size()));
  downloader_->do_download(QUrl(urls_[completed_]));
}

void RemoteSearch::on_downloaded() {
  const QString id = identifiers_.value(completed_);
  // When no file name can be made from the identifier, nothing is written for this entry and the
  // run moves on to the next.
  const std::optional<QString> name = qx::cif_file_name(alias_, id);
  if (name) {
    QSaveFile file(QDir(folder_).filePath(*name));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an older file of that name whole. written_ counts committed files only.
    if (file.open(QIODevice::WriteOnly) && file.write(downloader_->get_data()) >= 0 && file.commit()) {
      ++written_;
    } else {
      state_.notifier.report("ERROR: cannot write " + file.fileName() + ": " + file.errorString() + "\n");
    }
  }
  // The index stays on the last file instead of running past the end. With three URLs the third
  // arrives while completed_ is 2, and 2 + 1 >= 3 ends the run.
  if (completed_ + 1 >= urls_.size()) {
    state_.parts.progress_bar->setValue(static_cast<int>(urls_.size()));
    state_.parts.window->statusBar()->showMessage("Download completed");
    end(true);
    return;
  }
  ++completed_;
  state_.parts.progress_bar->setValue(completed_);
  download_next();
}

// One failed download ends the whole run. The message counts from 1, so index 4 is shown as file
// 5, and the folder is loaded only if this run wrote something.
void RemoteSearch::on_failed(const QString& message) {
  state_.notifier.report("ERROR: download of " + urls_.value(completed_) + " failed: " + message + "\n");
  state_.parts.window->statusBar()->showMessage("Download stopped");
  warning(state_.parts.window, "Warning",
          "The download stopped at file " + QString::number(completed_ + 1) + " of " +
              QString::number(urls_.size()) + ":\n" + message + "\n\nThe files already downloaded are kept.");
  end(written_ > 0);
}

void RemoteSearch::cancel() {
  // During the query only the flag is set. search_remote_database is still on the stack, waiting,
  // and does its own tidying when get_urls returns.
  if (querying_) {
    query_cancelled_ = true;  // the waiting request sees it within a moment and ends the query
    return;
  }
  if (!busy()) return;
  state_.notifier.report("Download cancelled after " + QString::number(written_) + " of " +
                         QString::number(urls_.size()) + " files\n");
  state_.parts.window->statusBar()->showMessage("Download cancelled");
  end(written_ > 0);
}

void RemoteSearch::end(bool load) {
  if (downloader_) {
    // Disconnecting first keeps a late signal from the old download out of on_downloaded. Deletion
    // is deferred because end() can be running inside a signal of this very object.
    downloader_->disconnect(this);
    downloader_->deleteLater();  // its session goes with it, aborting a reply still running
    // This makes busy() false before the folder is loaded and finished() is emitted, so a receiver
    // may start another search.
    downloader_ = nullptr;
  }
  cancel_->hide();
  state_.parts.progress_bar->hide();
  if (load) {
    materials_.load_folder(QDir::cleanPath(folder_));
  } else {
    state_.notifier.prompt();
  }
  emit finished();
}

}  // namespace qxgui
