// Asks a structure database for the CIF addresses of the structures that match element marks.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "qxfunctions/client/optimadeclient.h"

namespace qx {

/// True when a network identifier can name a file: not empty, no path separator, no "..",
/// no ':' and no control character.
bool is_safe_identifier(const QString& identifier);

/// File name of a downloaded CIF: "cod-" + identifier + ".cif" for "cod", identifier + ".cif"
/// otherwise; nothing when the identifier is not safe.
std::optional<QString> cif_file_name(const QString& alias, const QString& identifier);

/// Element marks to OPTIMADE filter, query, and CIF download addresses.
class Client {
 public:
  using Terminal = std::function<void(const QString&)>;

  /// `marks`: element symbol to 0 (must not be present), 1 (may be present), 2 (must be present).
  Client(QString provider, QMap<QString, int> marks, Terminal terminal = {},
         QMap<QString, QString> aliases = ClientOptimade::default_aliases());

  /// The web sites the CIF addresses start with, by alias.
  static QMap<QString, QString> default_cif_sites();

  /// (elements HAS ALL "A", "B") AND NOT (elements HAS ANY "C", ...); either part only when the
  /// other list is empty; "" when both are. Throws std::invalid_argument for a status other than
  /// 0, 1, 2 or a key that is not an element symbol.
  QString build_custom_optimade_filter() const;

  /// Identifiers of the provider's structures that satisfy the marks; empty when the database
  /// answered that none does. Throws std::runtime_error with the reason (no answer, an HTTP status,
  /// an answer that is not JSON) when the database could not be asked.
  QStringList query();

  /// Queries "cod" or "mp" and returns one CIF address per identifier, with the identifiers in
  /// `identifiers`. Unsafe identifiers are left out and listed in `skipped`. Any other alias
  /// gives no addresses. Throws as query() does.
  QStringList get_urls();

  /// CIF address of an identifier for "cod" or "mp".
  QString cif_url(const QString& identifier) const;

  QString provider;
  QMap<QString, int> selection;
  QMap<QString, QString> aliases;
  QMap<QString, QString> cif_sites = default_cif_sites();
  double timeout_s = 240.0;
  /// Size, page, time and Cancel bounds of the query.
  OptimadeBounds bounds;
  /// Why the query gave nothing, when it failed ("HTTP status 404", "too many pages: ...").
  QString failure;
  QStringList identifiers;
  QStringList skipped;

 private:
  void say(const QString& text) const;
  Terminal terminal_;
};

}  // namespace qx
