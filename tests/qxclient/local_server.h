// A tiny HTTP server on 127.0.0.1 for the client tests: canned answers by path, optional delay.
#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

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
  /// How the body is sent: whole; repeated forever without a length (an endless answer); or one
  /// byte every `delay_ms` (a server that drips).
  enum class Flow { Whole, Endless, Drip } flow = Flow::Whole;
  QByteArray content_type = "application/json";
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
  /// Answers a path from the full request target (path and query), e.g. pages that never end.
  void set_dynamic(const QString& path, std::function<Answer(const QString& target)> answer) {
    dynamic_[path] = std::move(answer);
  }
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
    const Answer answer = dynamic_.contains(path)
                              ? dynamic_[path](target)
                              : answers_.value(path, Answer{404, "{\"errors\": [\"not found\"]}", 0});
    QPointer<QTcpSocket> guard(socket);
    if (answer.flow != Answer::Flow::Whole) {
      stream(guard, answer);
      return;
    }
    auto reply = [guard, answer] {
      if (!guard) return;
      QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n" +
                        "Content-Type: " + answer.content_type +
                        "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                        "\r\nConnection: close\r\n\r\n";
      guard->write(head + answer.body);
      guard->disconnectFromHost();
    };
    if (answer.delay_ms > 0)
      QTimer::singleShot(answer.delay_ms, socket, reply);
    else
      reply();
  }

  /// Sends the head, then the body over and over (Endless) or byte by byte (Drip), until the
  /// client goes away.
  static void stream(QPointer<QTcpSocket> socket, const Answer& answer) {
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                  " X\r\nContent-Type: " + answer.content_type + "\r\nConnection: close\r\n\r\n");
    auto* timer = new QTimer(socket);
    const QByteArray chunk = answer.body.isEmpty() ? QByteArray("x") : answer.body;
    const bool drip = answer.flow == Answer::Flow::Drip;
    auto at = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, chunk, drip, at] {
      if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
      if (drip) {
        socket->write(chunk.mid(*at % chunk.size(), 1));
        ++*at;
      } else if (socket->bytesToWrite() < 4 * 1024 * 1024) {
        QByteArray block;
        while (block.size() < 1024 * 1024) block += chunk;
        socket->write(block);
      }
    });
    timer->start(drip ? std::max(1, answer.delay_ms) : 0);
  }

  QTcpServer server_;
  QMap<QString, std::function<Answer(const QString&)>> dynamic_;
  QMap<QString, Answer> answers_;
  QMap<QTcpSocket*, QByteArray> pending_;
};

}  // namespace testing_http
