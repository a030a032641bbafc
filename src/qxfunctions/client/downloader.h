// Downloads one file at a time and signals when its bytes are ready.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkReply;

namespace qx {

/// One GET at a time; only a 200 answer keeps the body and emits `downloaded`.
class DownLoader : public QObject {
  Q_OBJECT

 public:
  explicit DownLoader(QObject* parent = nullptr);

  /// Starts a GET (aborting one still running). Gives up after `timeout_s` without data, and as
  /// soon as the file passes `max_bytes`.
  void do_download(const QUrl& url);
  QByteArray get_data() const { return data_; }

  double timeout_s = 60.0;
  qint64 max_bytes = 10LL * 1024 * 1024;

 signals:
  void downloaded();
  /// The download answered with another status or failed; no data is kept.
  void failed(const QString& message);

 private:
  void on_finished();
  void on_progress(qint64 received, qint64 total);

  QNetworkAccessManager session_;
  QPointer<QNetworkReply> reply_;
  QByteArray data_;
};

}  // namespace qx
