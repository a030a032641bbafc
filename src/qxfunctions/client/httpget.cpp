// One blocking HTTP GET with a time-out.
#include "qxfunctions/client/httpget.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <memory>

namespace qx {

HttpReply http_get(QNetworkAccessManager& session, const QUrl& url, int timeout_ms) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setRawHeader("Accept", "application/json, */*");
  std::unique_ptr<QNetworkReply> reply(session.get(request));

  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(timeout_ms);
  if (!reply->isFinished()) loop.exec();

  HttpReply out;
  if (!reply->isFinished()) {
    QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
    reply->abort();
    out.error = QStringLiteral("no answer within %1 s").arg(timeout_ms / 1000.0);
    return out;
  }
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError) {
    // A server that answered with an error status is told apart from one that could not be reached.
    out.error = out.status != 0
                    ? QStringLiteral("HTTP status %1 (%2)").arg(out.status).arg(reply->errorString())
                    : "no answer (" + reply->errorString() + ")";
    return out;
  }
  if (out.status < 200 || out.status >= 300) {
    out.error = QStringLiteral("HTTP status %1").arg(out.status);
    return out;
  }
  out.ok = true;
  out.body = reply->readAll();
  return out;
}

}  // namespace qx
