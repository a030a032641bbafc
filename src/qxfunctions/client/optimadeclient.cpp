// Client of the OPTIMADE web API.
#include "qxfunctions/client/optimadeclient.h"

#include "qxfunctions/text/text_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <cstdio>

#include "qxfunctions/client/httpget.h"
#include "qxfunctions/text/text_lines.h"

namespace qx {

namespace {

/// A link member: a text, or an object whose "href" is the text.
QString link_text(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isObject()) return value.toObject().value("href").toString();
  // A missing or null member also ends here; for a "next" link, ids_of_resource takes the empty
  // text as the last page.
  return {};
}

QString text_or(const QJsonObject& object, const char* key, const QString& fallback) {
  const QJsonValue v = object.value(QLatin1String(key));
  return v.isString() ? v.toString() : fallback;
}

/// Parses a JSON object answer; sets `error` and gives nothing otherwise.
std::optional<QJsonObject> json_object(const QByteArray& body, QString& error) {
  // Valid JSON is not enough: a top-level array parses without error but is refused, since the
  // callers look up members by name.
  QJsonParseError parse_error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parse_error);
  if (parse_error.error != QJsonParseError::NoError) {
    error = "the answer is not JSON (" + parse_error.errorString() + ")";
    return std::nullopt;
  }
  if (!doc.isObject()) {
    error = "the answer is not a JSON object";
    return std::nullopt;
  }
  return doc.object();
}

}  // namespace

QMap<QString, QString> ClientOptimade::default_aliases() {
  return {{"cod", "https://www.crystallography.net/cod/optimade/"},
          {"mp", "https://optimade.materialsproject.org/"}};
}

// The host test is needed because a text such as "http:" has an accepted scheme but names no
// server.
bool is_valid_provider_url(const QString& url) {
  const QUrl u(url, QUrl::StrictMode);
  return u.isValid() && (u.scheme() == "http" || u.scheme() == "https") && !u.host().isEmpty();
}

// QUrl::resolved replaces whatever follows the last slash. Resolving "v1/links" against
// ".../optimade" would lose "optimade"; against ".../optimade/" it gives ".../optimade/v1/links".
QUrl base_url_with_slash(const QString& url) {
  QUrl u(url);
  if (!u.path().endsWith('/')) u.setPath(u.path() + '/');
  return u;
}

ClientOptimade::ClientOptimade(const QStringList& given, double timeout_s, QMap<QString, QString> known,
                               OptimadeBounds limits)
    : bounds(std::move(limits)),
      aliases(std::move(known)),
      timeout_ms_(std::max(1, static_cast<int>(std::lround(timeout_s * 1000)))),
      deadline_(std::max<qint64>(1, std::llround(bounds.deadline_s * 1000))) {
  std::vector<std::pair<QString, QString>> wanted;
  if (given.isEmpty()) {
    log("WARNING",
        "Connecting to all known OPTIMADE providers, this will be slow. Please connect to only the OPTIMADE "
        "providers you want to query. Choose from: " +
            QStringList(aliases.keys()).join(", "));
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) wanted.emplace_back(it.key(), it.value());
  } else {
    for (const QString& text : given) {
      // An alias is tried before an address. The text as given becomes the key in `resources`, and
      // so in the results of get_id_with_filter; an address is its own key.
      if (aliases.contains(text))
        wanted.emplace_back(text, aliases.value(text));
      else if (is_valid_provider_url(text))
        wanted.emplace_back(text, text);
      else {
        log("WARNING", "The following is not a known alias or a valid url: " + text);
        failure = text + " is not a known database nor a valid address";
      }
    }
  }
  // Sends one blocking request per provider. One that fails is left out and the rest are still
  // tried, so the constructor does not throw for it; callers check `resources` and `failure`.
  for (const auto& [key, url] : wanted)
    if (std::optional<OptimadeProvider> provider = validate_provider(url))
      resources.emplace_back(key, std::move(*provider));
}

ClientOptimade::~ClientOptimade() { session_.clearConnectionCache(); }

void ClientOptimade::log(const QString& level, const QString& text) {
  const QString line = level + ": " + text;
  log_lines.append(line);
  std::fprintf(stdout, "%s\n", line.toUtf8().constData());
  // Flushed at once so that lines show up during long blocking requests, even when the output is a
  // pipe.
  std::fflush(stdout);
}

std::optional<OptimadeProvider> ClientOptimade::validate_provider(const QString& url) {
  if (!is_valid_provider_url(url)) {
    log("ERROR", "An invalid url was supplied: " + url);
    failure = "the address " + url + " is not a valid http(s) address";
    return std::nullopt;
  }
  QJsonObject answer;
  try {
    answer = get_json(base_url_with_slash(url).resolved(QUrl("v1/links")));
  } catch (const std::exception& e) {
    // Only logs, because get_json has already stored the reason in `failure` before throwing.
    log("ERROR", "Failed to parse " + url + " when validating: " + QString::fromUtf8(e.what()));
    return std::nullopt;
  }
  // Qt's JSON getters give empty or undefined values for absent members, so a missing "meta" needs
  // no test of its own and fails the isObject check below.
  const QJsonValue provider = answer.value("meta").toObject().value("provider");
  if (!provider.isObject()) {
    failure = "the answer is not a database description (no \"meta\".\"provider\" object)";
    log("ERROR", "Failed to extract required information from " + url + ": " + failure);
    return std::nullopt;
  }
  const QJsonObject p = provider.toObject();
  OptimadeProvider record;
  record.name = text_or(p, "name", "Unknown");
  record.base_url = url;
  record.description = text_or(p, "description", "Unknown");
  const QString homepage = link_text(p.value("homepage"));
  if (!homepage.isEmpty()) record.homepage = homepage;
  record.prefix = text_or(p, "prefix", "Unknown");
  return record;
}

// Follows the "next" links page by page and returns the identifiers of all pages. Most faults
// throw and discard what was collected, so a cut-off list is not mistaken for a full one; a
// repeated page is the exception and ends the list normally.
QStringList ClientOptimade::ids_of_resource(const QString& base_url, const QString& filter) {
  QUrl url = base_url_with_slash(base_url).resolved(QUrl("v1/structures"));
  // The filter holds spaces and quotes that strict mode would reject unencoded: HAS ANY "Pb"
  // becomes HAS%20ANY%20%22Pb%22.
  url.setQuery("filter=" + QString::fromLatin1(QUrl::toPercentEncoding(filter)), QUrl::StrictMode);
  QStringList ids;
  QSet<QString> visited;
  for (int pages = 1;; ++pages) {
    // Stored fully encoded, the same form the next link is compared in, so that a server whose
    // links run in a circle is noticed.
    visited.insert(url.toString(QUrl::FullyEncoded));
    const std::optional<QJsonObject> page = get_json(url);
    const QJsonValue data = page->value("data");
    if (!data.isArray()) throw std::runtime_error("the answer has no \"data\" list");
    const qsizetype before = ids.size();
    for (const QJsonValue& entry : data.toArray()) {
      const QJsonValue id = entry.toObject().value("id");
      // Some answers may carry numeric identifiers: 1000017 is taken as "1000017", while 1.5 or an
      // empty text counts as having no "id" and is only logged.
      if (id.isString() && !id.toString().isEmpty())
        ids.append(id.toString());
      else if (id.isDouble() && id.toDouble() == std::trunc(id.toDouble()))
        ids.append(QString::number(static_cast<qint64>(id.toDouble())));
      else
        log("WARNING", "Failed to parse returned data for " + url.toString() + ": an entry has no \"id\"");
    }
    // Entries of which not one names a structure are not an answer of this interface.
    if (!data.toArray().isEmpty() && ids.size() == before)
      throw std::runtime_error("not an OPTIMADE answer: no entry of its \"data\" list has an \"id\"");
    // Tested after a page has been added, so memory can exceed the limit by at most one page's
    // entries.
    if (ids.size() > bounds.max_identifiers)
      throw std::runtime_error(QStringLiteral("too many structures: more than %1 identifiers")
                                   .arg(bounds.max_identifiers)
                                   .toStdString());
    const QString next = link_text(page->value("links").toObject().value("next"));
    if (next.isEmpty()) break;
    // Reached only when another page is announced. With max_pages 3, an answer of exactly three
    // pages succeeds, and a third page that links to a fourth throws.
    if (pages >= bounds.max_pages)
      throw std::runtime_error(QStringLiteral("too many pages: the answer goes on past %1 pages")
                                   .arg(bounds.max_pages)
                                   .toStdString());
    // The link may be relative, so it is resolved against the current page; an absolute one
    // replaces the address entirely, which is why scheme and host are checked again.
    const QUrl next_url = url.resolved(QUrl(next));
    if (!is_valid_provider_url(next_url.toString()))
      throw std::runtime_error("invalid next link " + qx::quoted_token(next.toStdString()));
    if (visited.contains(next_url.toString(QUrl::FullyEncoded))) {
      log("WARNING", "The next link of " + url.toString() + " repeats an earlier page; paging stops there");
      break;
    }
    url = next_url;
  }
  return ids;
}

// Every request of the class goes through here, which gives them all the same session, deadline
// and Cancel. The size limit applies to each answer separately. On failure the reason is both
// stored in `failure` and thrown.
QJsonObject ClientOptimade::get_json(const QUrl& url) {
  HttpBounds limits;
  limits.max_bytes = bounds.max_body_bytes;
  limits.deadline = deadline_;
  limits.cancelled = bounds.cancelled;
  const HttpReply reply = http_get(session_, url, timeout_ms_, limits);
  QString error = reply.error;
  std::optional<QJsonObject> answer;
  if (reply.ok) answer = json_object(reply.body, error);
  if (!answer) {
    failure = error;
    throw std::runtime_error(error.toStdString());
  }
  return *answer;
}

// Does not throw for a failed provider: it is logged and the next one is asked. A provider without
// matches gets no key either, so `failure` is what separates an error from an empty result.
QMap<QString, QStringList> ClientOptimade::get_id_with_filter(const QString& filter) {
  QMap<QString, QStringList> found;
  for (const auto& [key, provider] : resources) {
    try {
      QStringList ids = ids_of_resource(provider.base_url, filter);
      if (!ids.isEmpty()) found.insert(key, ids);
    } catch (const std::exception& e) {
      failure = QString::fromStdString(e.what());
      log("ERROR", "Could not retrieve required information from provider " + key + " and url " +
                       provider.base_url + ": " + failure);
      // After Cancel each remaining provider would fail in turn and add its own error line, so the
      // loop ends here.
      if (bounds.cancelled && bounds.cancelled()) break;
    }
  }
  return found;
}

void ClientOptimade::refresh_aliases(const QString& registry_url) {
  std::optional<QJsonObject> registry;
  try {
    registry = get_json(QUrl(registry_url));
  } catch (const std::exception& e) {
    log("ERROR",
        "Could not read the providers registry " + registry_url + ": " + QString::fromUtf8(e.what()));
    // Leaves `aliases` as they were, so a registry that cannot be reached does not cost the known
    // databases.
    return;
  }
  QMap<QString, QString> children;
  for (const QJsonValue& entry : registry->value("data").toArray()) {
    const QJsonObject provider = entry.toObject();
    const QString provider_id = provider.value("id").toString();
    const QString base = link_text(provider.value("attributes").toObject().value("base_url"));
    // Providers without a usable address are passed over before a request is spent on them.
    if (base.isEmpty() || !is_valid_provider_url(base)) continue;
    std::optional<QJsonObject> answer;
    try {
      answer = get_json(base_url_with_slash(base).resolved(QUrl("v1/links")));
    } catch (const std::exception& e) {
      log("WARNING",
          "Could not read the links of provider " + provider_id + ": " + QString::fromUtf8(e.what()));
      continue;
    }
    for (const QJsonValue& link : answer->value("data").toArray()) {
      const QJsonObject l = link.toObject();
      const QJsonObject attributes = l.value("attributes").toObject();
      const QString child_url = link_text(attributes.value("base_url"));
      // Only links of type "child" are taken as databases; other kinds of link are ignored.
      if (attributes.value("link_type").toString() != "child" || child_url.isEmpty()) continue;
      const QString link_id = l.value("id").toString();
      // Provider "abc" with child "abc" gives the alias "abc", with child "xyz" the alias
      // "abc.xyz". If a key occurs twice, the later address wins.
      children.insert(link_id == provider_id ? provider_id : provider_id + "." + link_id, child_url);
    }
  }
  // Replaces the whole map instead of merging, so earlier aliases that the registry did not yield
  // are gone. Entries of `resources` are not touched.
  aliases = children;
}

}  // namespace qx
