// One blocking HTTP GET with a time-out, a size cap, a deadline and Cancel.
#include "qxfunctions/client/httpget.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {
constexpr int kPollMs = 50;  // how often Cancel and the deadline are looked at
}

// Whole megabytes print without decimals (52428800 gives "50 MB"), others with one (1572864 gives
// "1.5 MB"). Kilobytes are cut down, so 1536 gives "1 kB".
QString byte_size_text(qint64 bytes) {
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return QStringLiteral("%1 MB").arg(bytes >> 20);
  if (bytes >= 1024 * 1024)
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
  if (bytes >= 1024) return QStringLiteral("%1 kB").arg(bytes / 1024);
  return QStringLiteral("%1 bytes").arg(bytes);
}

HttpReply http_get(QNetworkAccessManager& session, const QUrl& url, int timeout_ms,
                   const HttpBounds& bounds) {
  HttpReply out;
  auto fail = [&out](HttpFailure why, const QString& text) {
    out.failure = why;
    out.error = text;
    return out;
  };
  // Both bounds are checked before sending, so once the shared deadline has passed or Cancel is
  // set, further calls return without touching the network.
  if (bounds.cancelled && bounds.cancelled()) return fail(HttpFailure::Cancelled, "cancelled");
  if (bounds.deadline.hasExpired())
    return fail(HttpFailure::TimedOut, "the search took longer than its time limit");

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setRawHeader("Accept", "application/json, */*");
  std::unique_ptr<QNetworkReply> reply(session.get(request));

  QEventLoop loop;
  QDeadlineTimer request_end(std::max(1, timeout_ms));
  HttpFailure stopped = HttpFailure::None;
  // Keeps the first reason only; a later poll or progress signal cannot overwrite it before the
  // loop has ended.
  auto stop = [&](HttpFailure why) {
    if (stopped != HttpFailure::None) return;
    stopped = why;
    loop.quit();
  };
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The announced total counts too, so an oversized answer can be stopped before its body arrives;
  // an unknown total is -1 and never triggers this.
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
    if (received > bounds.max_bytes || total > bounds.max_bytes) stop(HttpFailure::TooLarge);
  });
  QTimer poll;
  // A timer is needed because a stalled server sends no signals at all. Cancel is asked first, so
  // it wins when a time limit has expired as well.
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (bounds.cancelled && bounds.cancelled())
      stop(HttpFailure::Cancelled);
    else if (bounds.deadline.hasExpired())
      stop(HttpFailure::TimedOut);
    else if (request_end.hasExpired())
      stop(HttpFailure::TimedOut);
  });
  poll.start(kPollMs);
  // A reply that is already finished may not signal again, so the loop is entered only while one
  // is pending.
  if (!reply->isFinished()) loop.exec();
  poll.stop();

  // The loop can also end without either cause, for instance when the application quits, hence the
  // second test. The handlers are cut off before abort(), which emits finished itself.
  if (stopped != HttpFailure::None || !reply->isFinished()) {
    QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
    reply->abort();
    if (stopped == HttpFailure::TooLarge)
      return fail(stopped, "the answer is larger than " + byte_size_text(bounds.max_bytes));
    if (stopped == HttpFailure::Cancelled) return fail(stopped, "cancelled");
    // Names the request's own time-out only if the overall deadline still stands; with timeout_ms
    // 2500 the message says 2.5 s.
    if (request_end.hasExpired() && !bounds.deadline.hasExpired())
      return fail(HttpFailure::TimedOut,
                  QStringLiteral("timed out: no complete answer within %1 s").arg(timeout_ms / 1000.0));
    return fail(HttpFailure::TimedOut, "timed out: the search took longer than its time limit");
  }
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    // The network's words name the address, which a hostile next link can make as long as a page.
    const QString said = QString::fromStdString(shortened(reply->errorString().toStdString(), 200));
    // A server that answered with an error status is told apart from one that could not be reached.
    if (out.status != 0)
      return fail(HttpFailure::Status, QStringLiteral("HTTP status %1 (%2)").arg(out.status).arg(said));
    return fail(HttpFailure::Network, "no answer (" + said + ")");
  }
  if (out.status < 200 || out.status >= 300)
    return fail(HttpFailure::Status, QStringLiteral("HTTP status %1").arg(out.status));
  out.body = reply->readAll();
  // Measures the body actually read, whatever the progress signals reported.
  if (out.body.size() > bounds.max_bytes)
    return fail(HttpFailure::TooLarge, "the answer is larger than " + byte_size_text(bounds.max_bytes));
  out.ok = true;
  return out;
}

}  // namespace qx
