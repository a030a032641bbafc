// A small structure-database server for trying "Search in Remote Database" without network: answers the
// OPTIMADE calls the client makes ("v1/links", "v1/structures?filter=...") from the CIF files of a folder,
// and serves those files at "cod/<identifier>.cif".
//   local_optimade_server FOLDER [PORT] [--delay MS]
// Then start the application with: --database cod=http://127.0.0.1:PORT/
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

namespace {

// Returns the element symbols of the first formula tag: 'Al2 O3' gives Al and O, the counts being
// skipped. The back reference makes the closing quote match the opening one, and an unquoted
// formula works with both empty. A file without the tag gives an empty list.
QStringList formula_elements(const QByteArray& cif) {
  const QRegularExpression tag("_chemical_formula_sum\\s+(['\"]?)([^\\n'\"]*)\\1");
  const auto match = tag.match(QString::fromUtf8(cif));
  QStringList elements;
  // The optional lower-case letter is taken when present, so SiO2 reads as Si and O, not as S.
  auto symbols = QRegularExpression("[A-Z][a-z]?").globalMatch(match.captured(2));
  while (symbols.hasNext()) elements << symbols.next().captured(0);
  return elements;
}

// Collects the quoted symbols between head and the next closing parenthesis, so HAS ALL "Al", "O")
// gives Al and O. When head is absent the list is empty, which structures() treats as no
// restriction.
QStringList quoted_symbols(const QString& filter, const QString& head) {
  const QRegularExpression part(head + "\\s+([^)]*)\\)");
  QStringList symbols;
  auto found = QRegularExpression("\"([A-Za-z]+)\"").globalMatch(part.match(filter).captured(1));
  while (found.hasNext()) symbols << found.next().captured(1);
  return symbols;
}

class Server : public QObject {
 public:
  Server(QString folder, int delay_ms) : folder_(std::move(folder)), delay_ms_(delay_ms) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied until it
      // returns null.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        // Sockets belong to the QTcpServer and would otherwise pile up until it is destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // Listens on the loopback address alone. Port 0 lets the system pick a free port, which port()
  // then reports.
  bool listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }
  quint16 port() const { return server_.serverPort(); }

 private:
  void serve(QTcpSocket* socket) {
    // TCP may deliver a request in pieces, so the bytes are gathered per socket until the blank
    // line that ends the headers. Until then serve() returns and waits for the next readyRead.
    buffers_[socket] += socket->readAll();
    const QByteArray request = buffers_[socket];
    if (!request.contains("\r\n\r\n")) return;
    buffers_.remove(socket);
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    // The request line reads like "GET /v1/links HTTP/1.1", and the second word is the target. If
    // it is missing, value() gives an empty text and the request ends as 404. The method is not
    // looked at.
    const QUrl url(QString::fromLatin1(line.value(1)));
    std::printf("GET %s\n", url.toString().toUtf8().constData());
    std::fflush(stdout);
    int status = 200;
    QByteArray body;
    QByteArray type = "application/json";
    // Stays 0 except for a CIF file that was found; links, searches and 404 answers go out without
    // the wait.
    int delay = 0;
    if (url.path() == "/v1/links") {
      body =
          R"({"meta": {"provider": {"name": "Local test database", "description": "CIF files of a folder", "prefix": "local"}}, "data": []})";
    } else if (url.path() == "/v1/structures") {
      body = structures(QUrlQuery(url).queryItemValue("filter", QUrl::FullyDecoded));
    } else if (url.path().startsWith("/cod/") && url.path().endsWith(".cif")) {
      QFile file(QDir(folder_).filePath(QUrl::fromPercentEncoding(url.path().mid(5).toUtf8())));
      if (!file.fileName().contains("..") && file.open(QIODevice::ReadOnly)) {
        body = file.readAll();
        type = "chemical/x-cif";
        delay = delay_ms_;
      } else {
        status = 404;
      }
    } else {
      status = 404;
    }
    // The client may hang up during the delay, and the socket is then deleted. The pointer turns
    // null and the reply is dropped.
    QPointer<QTcpSocket> guard(socket);
    // Captures copies, because it runs after serve() has returned.
    auto reply = [guard, status, body, type] {
      if (!guard) return;
      guard->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                   "\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
      // Closes after the pending bytes are written, as the Connection header announces.
      guard->disconnectFromHost();
    };
    QTimer::singleShot(delay, socket, reply);
  }

  // Lists the files whose formula has every HAS ALL element and none of the HAS ANY ones. With
  // both lists empty, every readable CIF file is listed.
  QByteArray structures(const QString& filter) const {
    const QStringList required = quoted_symbols(filter, "HAS ALL");
    const QStringList excluded = quoted_symbols(filter, "HAS ANY");
    QJsonArray data;
    for (const QString& name : QDir(folder_).entryList({"*.cif"}, QDir::Files, QDir::Name)) {
      QFile file(QDir(folder_).filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QStringList elements = formula_elements(file.readAll());
      const bool has_all = std::all_of(required.begin(), required.end(),
                                       [&](const QString& e) { return elements.contains(e); });
      const bool has_none = std::none_of(excluded.begin(), excluded.end(),
                                         [&](const QString& e) { return elements.contains(e); });
      // Dropping the four characters of ".cif" turns quartz.cif into the id quartz, which the
      // client can fetch as cod/quartz.cif.
      if (has_all && has_none) data.append(QJsonObject{{"id", name.chopped(4)}});
    }
    // The null "next" link says that there is no further page.
    return QJsonDocument(QJsonObject{{"data", data}, {"links", QJsonObject{{"next", QJsonValue()}}}})
        .toJson();
  }

  QTcpServer server_;
  QString folder_;
  int delay_ms_;
  QMap<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  int delay_ms = 0;
  // The option and its value are taken out first, so the folder and the port are found at 0 and 1
  // wherever --delay stood.
  if (const auto at = args.indexOf("--delay"); at >= 0 && at + 1 < args.size()) {
    delay_ms = args[at + 1].toInt();
    args.remove(at, 2);
  }
  const char* usage =
      "usage: local_optimade_server FOLDER [PORT] [--delay MS]\n"
      "Serves the CIF files of FOLDER as a structure database on 127.0.0.1:PORT (any free port when none),\n"
      "answering each request after MS milliseconds. Point the application at it with\n"
      "  kalvenorapp --database cod=http://127.0.0.1:PORT/\n";
  if (args.contains("--help") || args.contains("-h")) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (args.isEmpty() || args[0].startsWith("-")) {
    if (!args.isEmpty()) std::fprintf(stderr, "unknown option %s\n", args[0].toUtf8().constData());
    std::fputs(usage, stderr);
    return 2;
  }
  if (!QFileInfo(args[0]).isDir()) {
    std::fprintf(stderr, "%s is not a folder\n", args[0].toUtf8().constData());
    return 2;
  }
  Server server(args[0], delay_ms);
  // A missing or non-numeric port becomes 0, meaning any free port.
  if (!server.listen(static_cast<quint16>(args.value(1, "0").toInt()))) {
    std::fprintf(stderr, "cannot listen on port %s\n", args.value(1, "0").toUtf8().constData());
    return 1;
  }
  // With port 0 this line is where the caller learns the real port, so it is flushed at once even
  // into a pipe.
  std::printf("Serving %s at http://127.0.0.1:%d/\n", args[0].toUtf8().constData(), server.port());
  std::fflush(stdout);
  return app.exec();
}
