// One blocking HTTP GET with a time-out, on a caller's network session.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

namespace qx {

/// What a GET returned: the body on success, otherwise a message.
struct HttpReply {
  bool ok = false;
  int status = 0;
  QByteArray body;
  QString error;
};

/// Runs a GET and waits for it (a local event loop), giving up after `timeout_ms`. Only 2xx
/// answers are successes. Certificates are verified; redirects never go from HTTPS to HTTP.
HttpReply http_get(QNetworkAccessManager& session, const QUrl& url, int timeout_ms);

}  // namespace qx
