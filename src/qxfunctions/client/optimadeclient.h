// Client of the OPTIMADE web API: provider validation and structure identifiers by filter.
#pragma once

#include <QDeadlineTimer>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace qx {

/// What a provider says about itself in "v1/links".
struct OptimadeProvider {
  QString name;
  QString base_url;
  QString description;
  std::optional<QString> homepage;
  QString prefix;
};

/// Bounds of a client's work: the largest answer kept, the pages followed per resource (far more
/// than the largest real query needs), the identifiers kept in all, the time everything from the
/// validation on may take, and a Cancel asked several times a second while waiting.
struct OptimadeBounds {
  qint64 max_body_bytes = 50LL * 1024 * 1024;
  int max_pages = 5000;
  int max_identifiers = 1000000;
  double deadline_s = 900.0;
  std::function<bool()> cancelled;
};

/// Queries one or more OPTIMADE databases. Calls block until answered or timed out; warnings and
/// errors go to standard output and are kept in `log_lines`.
class ClientOptimade {
 public:
  /// The known databases: "cod" and "mp".
  static QMap<QString, QString> default_aliases();

  /// `resources`: aliases or base URLs; empty means every known alias (slow, with a warning).
  /// `aliases` replaces the known aliases (tests point them at a local server).
  explicit ClientOptimade(const QStringList& resources = {}, double timeout_s = 5.0,
                          QMap<QString, QString> aliases = default_aliases(), OptimadeBounds bounds = {});
  ~ClientOptimade();
  ClientOptimade(const ClientOptimade&) = delete;
  ClientOptimade& operator=(const ClientOptimade&) = delete;

  /// Asks "v1/links" of a base URL for the provider record; nothing (and a log line) on failure.
  std::optional<OptimadeProvider> validate_provider(const QString& url);

  /// Identifiers of the structures that match an OPTIMADE filter, by alias (or URL for resources
  /// given as URLs). All pages are followed; providers that fail or give nothing are left out.
  QMap<QString, QStringList> get_id_with_filter(const QString& filter);

  /// Replaces the aliases by every child database of every provider of an OPTIMADE providers
  /// registry. Keeps the old aliases (and logs) when the registry cannot be read.
  void refresh_aliases(const QString& registry_url);

  OptimadeBounds bounds;
  QMap<QString, QString> aliases;
  /// (alias or URL, base URL) of every validated resource, in the order given.
  std::vector<std::pair<QString, OptimadeProvider>> resources;
  QStringList log_lines;
  /// Why the last request or provider failed (no answer, an HTTP status, an answer that is not JSON,
  /// "the answer is larger than 50 MB", too many pages...); empty while none has.
  QString failure;

 private:
  void log(const QString& level, const QString& text);
  QStringList ids_of_resource(const QString& base_url, const QString& filter);
  /// A GET within the bounds, its body parsed as a JSON object; throws with the reason otherwise.
  QJsonObject get_json(const QUrl& url);

  QNetworkAccessManager session_;
  int timeout_ms_;
  QDeadlineTimer deadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
};

/// True for http(s) URLs with a host.
bool is_valid_provider_url(const QString& url);
/// A base URL whose path ends with "/", so relative paths resolve below it.
QUrl base_url_with_slash(const QString& url);

}  // namespace qx
