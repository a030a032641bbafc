// Asks a structure database for the CIF addresses of the structures that match element marks.
#include "qxfunctions/client/client.h"

#include <QRegularExpression>
#include <cstdio>
#include <stdexcept>

namespace qx {

namespace {

/// The identifier with control characters shown as '?', for messages.
QString printable(const QString& text) {
  // Replaces character for character, so an identifier holding a line break stays on one line of
  // the message and keeps its length.
  QString out = text;
  for (QChar& c : out)
    if (c.category() == QChar::Other_Control) c = '?';
  return out;
}

QString quoted_list(const QStringList& symbols) {
  QStringList out;
  for (const QString& s : symbols) out.append('"' + s + '"');
  return out.join(", ");
}

}  // namespace

// Rejects rather than repairs: get_urls leaves such an identifier out, and cif_file_name returns
// nothing for it. A single dot is allowed; two in a row are not, since ".." names the parent
// folder.
bool is_safe_identifier(const QString& identifier) {
  if (identifier.isEmpty() || identifier.contains("..")) return false;
  for (const QChar c : identifier)
    if (c == '/' || c == '\\' || c == ':' || c.category() == QChar::Other_Control) return false;
  return true;
}

// For "cod", identifier 1000017 gives "cod-1000017.cif"; for any other alias the identifier is
// used as it stands.
std::optional<QString> cif_file_name(const QString& alias, const QString& identifier) {
  if (!is_safe_identifier(identifier)) return std::nullopt;
  return (alias == "cod" ? "cod-" + identifier : identifier) + ".cif";
}

Client::Client(QString provider_, QMap<QString, int> marks, Terminal terminal, QMap<QString, QString> known)
    : provider(std::move(provider_)),
      selection(std::move(marks)),
      aliases(std::move(known)),
      terminal_(std::move(terminal)) {}

QMap<QString, QString> Client::default_cif_sites() {
  return {{"cod", "https://www.crystallography.net"}, {"mp", "https://next-gen.materialsproject.org"}};
}

void Client::say(const QString& text) const {
  if (terminal_) terminal_(text);
}

// QMap iterates in key order, so the filter does not depend on the order of marking. With Ti 2, O
// 2 and Pb 0 it is: (elements HAS ALL "O", "Ti") AND NOT (elements HAS ANY "Pb").
QString Client::build_custom_optimade_filter() const {
  // Checks the form only, so "Xx" passes; its purpose here is that a key goes between double
  // quotes in the filter and must not bring its own.
  static const QRegularExpression symbol("^[A-Z][a-z]{0,2}$");
  QStringList required, excluded;
  for (auto it = selection.cbegin(); it != selection.cend(); ++it) {
    if (!symbol.match(it.key()).hasMatch())
      throw std::invalid_argument("Error, element in selection is not an element symbol: " +
                                  it.key().toStdString());
    switch (it.value()) {
      case 2:
        required.append(it.key());
        break;
      case 0:
        excluded.append(it.key());
        break;
      case 1:
        break;
      default:
        throw std::invalid_argument("Error, element in selection does not have a status");
    }
  }
  QStringList parts;
  if (!required.isEmpty()) parts.append("(elements HAS ALL " + quoted_list(required) + ")");
  if (!excluded.isEmpty()) parts.append("NOT (elements HAS ANY " + quoted_list(excluded) + ")");
  return parts.join(" AND ");
}

QStringList Client::query() {
  // Built before anything is sent, so a bad mark throws without network traffic.
  const QString filter = build_custom_optimade_filter();
  say("Connecting to the " + provider + "'s Optimade API...\n");
  failure.clear();
  // The constructor already contacts the provider and keeps it in `resources` only if it answered
  // properly, so an empty list means there was no usable connection.
  ClientOptimade client(QStringList{provider}, timeout_s, aliases, bounds);
  if (client.resources.empty()) {
    failure = client.failure.isEmpty() ? QString("the database did not answer") : client.failure;
    say("No connection: " + failure + "\n");
    throw std::runtime_error(failure.toStdString());
  }
  say("Connected...\n");
  say("Downloading materials with the selected filters...\n");
  const QMap<QString, QStringList> found = client.get_id_with_filter(filter);
  // The key is absent both when the request failed and when nothing matched; client.failure tells
  // the two apart.
  if (!found.contains(provider)) {
    failure = client.failure;
    if (!failure.isEmpty()) {
      say("The search failed: " + failure + "\n");
      throw std::runtime_error(failure.toStdString());
    }
    say("The database answered: no structure matches the marked elements\n");
    return {};
  }
  say("Download complete\n");
  return found.value(provider);
}

// The identifier is percent-encoded so that characters such as '?' or '#' stay part of the path
// instead of starting a query or fragment.
QString Client::cif_url(const QString& identifier) const {
  const QString id = QString::fromLatin1(QUrl::toPercentEncoding(identifier));
  if (provider == "mp") return cif_sites.value("mp") + "/materials/" + id + "/cif?type=symmetrized";
  if (provider == "cod") return cif_sites.value("cod") + "/cod/" + id + ".cif";
  return {};
}

// `identifiers` and the returned addresses run in parallel: entry i of one belongs to entry i of
// the other. Both lists are cleared before the query, so if it throws no results of an earlier
// call remain.
QStringList Client::get_urls() {
  identifiers.clear();
  skipped.clear();
  if (provider != "mp" && provider != "cod") return {};
  QStringList urls;
  for (const QString& id : query()) {
    if (!is_safe_identifier(id)) {
      skipped.append(printable(id));
      continue;
    }
    identifiers.append(id);
    urls.append(cif_url(id));
  }
  if (!skipped.isEmpty()) {
    const QString note =
        QStringLiteral("Skipped %1 identifier(s) that cannot name a file: ").arg(skipped.size()) +
        skipped.join(", ");
    say(note + "\n");
    // Also goes to standard output, because the terminal callback may be empty and say() is then
    // silent.
    std::fprintf(stdout, "WARNING: %s\n", note.toUtf8().constData());
  }
  return urls;
}

}  // namespace qx
