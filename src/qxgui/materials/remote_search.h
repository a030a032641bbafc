// "Search in Remote Database": element marks from the periodic table, the database query, CIF
// downloads one after another into "Downloaded_CIFs/" with progress and Cancel, then loading that folder.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "qxfunctions/client/downloader.h"
#include "qxfunctions/client/optimadeclient.h"

class QPushButton;
class QSettings;

namespace qxgui {

struct WindowState;
class MaterialsTables;

class RemoteSearch : public QObject {
  Q_OBJECT

 public:
  /// The box shown when a search gives no structure: which database, and why (the client's reason: no
  /// answer, an HTTP status, an answer that is not JSON), or that nothing matches the marked elements.
  static QString failure_text(const QString& alias, const QString& address, const QString& reason);

  /// What the periodic-table dialog gave: the database alias and the element marks.
  struct Marks {
    QString database;
    QMap<QString, int> elements;
  };

  RemoteSearch(WindowState& state, MaterialsTables& materials);

  /// Shows the periodic-table dialog; nothing when it is cancelled (tests replace it).
  std::function<std::optional<Marks>()> ask_marks;
  /// Base URLs of the databases' query interfaces and CIF sites, by alias (a developer can point
  /// them at a local server).
  QMap<QString, QString> aliases;
  QMap<QString, QString> cif_sites;
  double query_timeout_s = 240.0;
  double download_timeout_s = 60.0;
  /// Size, page and time bounds of the query (its Cancel is the button's).
  qx::OptimadeBounds query_bounds;
  /// Largest CIF kept.
  qint64 max_cif_bytes = 10LL * 1024 * 1024;

  /// Takes the limits a user set in the application's settings ("database/max_answer_mb",
  /// "database/max_cif_mb", "database/max_pages", "database/query_deadline_s",
  /// "database/query_timeout_s"); a missing, non-numeric or non-positive value keeps the default.
  void read_limits(const QSettings& store);

  bool busy() const { return querying_ || downloader_ != nullptr; }
  bool querying() const { return querying_; }
  int completed() const { return completed_; }
  int total() const { return static_cast<int>(urls_.size()); }
  QPushButton* cancel_button() const { return cancel_; }

 public slots:
  /// The whole search: dialog, query, downloads (asynchronous), loading of the folder.
  void search_remote_database();
  /// Stops the query, or the downloads; the files written so far stay and are loaded.
  void cancel();

 signals:
  /// The search ended: after loading the folder, after an error, or after Cancel.
  void finished();

 private:
  void download_next();
  void on_downloaded();
  void on_failed(const QString& message);
  void end(bool load);

  WindowState& state_;
  MaterialsTables& materials_;
  QPushButton* cancel_;
  QPointer<qx::DownLoader> downloader_;
  QStringList urls_;
  QStringList identifiers_;
  QString alias_;
  QString folder_;
  int completed_ = 0;
  int written_ = 0;
  bool querying_ = false;
  bool query_cancelled_ = false;
};

}  // namespace qxgui
