// Downloads one file at a time and signals when its bytes are ready.
#include "qxfunctions/client/downloader.h"

#include "qxfunctions/client/httpget.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <cmath>

namespace qx {

DownLoader::DownLoader(QObject* parent) : QObject(parent) {}

void DownLoader::do_download(const QUrl& url) {
  if (reply_) {
    // Disconnect first: abort() makes the reply emit finished, which would otherwise run
    // on_finished for the download being dropped.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
  data_.clear();
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // At least 1 ms, because Qt takes 0 as no time-out at all.
  request.setTransferTimeout(std::max(1, static_cast<int>(std::lround(timeout_s * 1000))));
  reply_ = session_.get(request);
  connect(reply_, &QNetworkReply::finished, this, &DownLoader::on_finished);
  connect(reply_, &QNetworkReply::downloadProgress, this, &DownLoader::on_progress);
}

void DownLoader::on_progress(qint64 received, qint64 total) {
  // An unknown total arrives as -1 and passes; the received count then enforces the limit.
  if (!reply_ || (received <= max_bytes && total <= max_bytes)) return;
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
  emit failed("the file is larger than " + byte_size_text(max_bytes));
}

void DownLoader::on_finished() {
  QNetworkReply* reply = reply_;
  if (!reply) return;
  // Cleared before the signals, so a slot that starts the next download does not find this
  // finished reply and abort it.
  reply_ = nullptr;
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Stricter than the 2xx rule of http_get: a 204, for example, ends in failed("HTTP status 204").
  if (reply->error() == QNetworkReply::NoError && status == 200) {
    data_ = reply->readAll();
    emit downloaded();
    return;
  }
  emit failed(reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                       : QStringLiteral("HTTP status %1").arg(status));
}

}  // namespace qx
