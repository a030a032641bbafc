// A tiny HTTP server on 127.0.0.1 for the client tests: canned answers by path, optional delay.
#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace testing_http {

/// The process's Qt application object, made on first use (GUI tests bring their own).
inline QCoreApplication& app() {
  if (auto* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "test_qxclient";
  static char* argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

struct Answer {
  int status = 200;
  QByteArray body;
  int delay_ms = 0;
};

class LocalServer {
 public:
  LocalServer() {
    app();
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { accept(); });
  }

  QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort()); }
  void set(const QString& path, Answer answer) { answers_[path] = std::move(answer); }
  /// Every request target received, as sent (path and encoded query).
  QStringList requests;

 private:
  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QList<QByteArray> request_line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    pending_.remove(socket);
    const QString target = request_line.size() > 1 ? QString::fromLatin1(request_line[1]) : QString();
    requests.append(target);
    const QString path = QUrl(target).path();
    const Answer answer = answers_.value(path, Answer{404, "{\"errors\": [\"not found\"]}", 0});
    QPointer<QTcpSocket> guard(socket);
    auto reply = [guard, answer] {
      if (!guard) return;
      QByteArray head =
          "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n" +
          "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
          "\r\nConnection: close\r\n\r\n";
      guard->write(head + answer.body);
      guard->disconnectFromHost();
    };
    if (answer.delay_ms > 0)
      QTimer::singleShot(answer.delay_ms, socket, reply);
    else
      reply();
  }

  QTcpServer server_;
  QMap<QString, Answer> answers_;
  QMap<QTcpSocket*, QByteArray> pending_;
};

}  // namespace testing_http
