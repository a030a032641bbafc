// One blocking HTTP GET with a time-out, a size cap, a deadline and Cancel, on a caller's session.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>

namespace qx {

/// Why a GET gave no body.
enum class HttpFailure { None, TooLarge, TimedOut, Cancelled, Status, Network };

/// What a GET returned: the body on success, otherwise a message.
struct HttpReply {
  bool ok = false;
  int status = 0;
  HttpFailure failure = HttpFailure::None;
  QByteArray body;
  QString error;
};

/// Bounds of one GET beyond its time-out.
struct HttpBounds {
  /// Largest body kept; a longer answer is aborted as soon as it passes this size.
  qint64 max_bytes = 50LL * 1024 * 1024;
  /// The whole operation's end (several GETs share one); never expires by default.
  QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
  /// Asked several times a second while waiting; true aborts the GET.
  std::function<bool()> cancelled;
};

/// "50 MB", "512 kB", for messages.
QString byte_size_text(qint64 bytes);

/// Runs a GET and waits for it (a local event loop), giving up after `timeout_ms`, at the bounds'
/// deadline, past their size or when they say cancelled. Only 2xx answers are successes.
/// Certificates are verified; redirects never go from HTTPS to HTTP.
HttpReply http_get(QNetworkAccessManager& session, const QUrl& url, int timeout_ms,
                   const HttpBounds& bounds = {});

}  // namespace qx
