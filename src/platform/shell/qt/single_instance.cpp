/*
 * Passes a later start's arguments and working directory to the copy already running, over a local
 * socket. The sender writes one line of compact JSON and waits for the line "ok"; the listener,
 * driven by socket signals, reads that line, answers it and gives the decoded message to its
 * callback. Both ends need the same socket path, and listen() must succeed before a sender can
 * connect.
 */
#include "platform/shell/qt/single_instance.h"

#include <unistd.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace morvo::platform::shell {

namespace {

constexpr int kConnectTimeoutMs = 500;
constexpr int kAnswerTimeoutMs = 3000;
constexpr qint64 kMaxMessageBytes = 1 << 20;

}  // namespace

QString single_instance_socket(const QString& identifier) {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // A variable that names a missing folder counts as unset, so the path falls back to the
  // temporary folder.
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
    return QString::fromLocal8Bit(runtime) + QLatin1Char('/') + identifier +
           QStringLiteral(".sock");
  }
  // Users share this folder, so the id keeps their sockets apart: identifier "app" and user 1000
  // give "app-1000.sock".
  return QDir::tempPath() + QLatin1Char('/') + identifier + QLatin1Char('-') +
         QString::number(::getuid()) + QStringLiteral(".sock");
}

bool hand_over_to_running_copy(const QString& socket, const HandOver& hand_over) {
  QLocalSocket client;
  client.connectToServer(socket);
  if (!client.waitForConnected(kConnectTimeoutMs)) return false;
  QJsonArray argv;
  for (const auto& arg : hand_over.argv) argv.append(QString::fromStdString(arg));
  QJsonObject message{{QStringLiteral("argv"), argv},
                      {QStringLiteral("cwd"), QString::fromStdString(hand_over.cwd)}};
  // Compact JSON escapes line breaks inside strings, so the one raw newline marks the end of the
  // message.
  client.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
  if (!client.waitForBytesWritten(kAnswerTimeoutMs)) return false;
  // The first copy answers once it took the message, so this copy never ends too early.
  while (!client.canReadLine()) {
    // The timeout starts anew at each wait: it bounds a silence, not the whole exchange.
    if (!client.waitForReadyRead(kAnswerTimeoutMs)) return false;
  }
  return client.readLine().trimmed() == "ok";
}

SingleInstanceServer::SingleInstanceServer(QString socket, Callback on_second_instance)
    : socket_(std::move(socket)), on_second_instance_(std::move(on_second_instance)) {}

SingleInstanceServer::~SingleInstanceServer() {
  if (server_) server_->close();
}

QString SingleInstanceServer::listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socket_)) {
    // A socket file left by a copy that ended without cleaning up: nobody answered on it.
    QLocalServer::removeServer(socket_);
    if (!server_->listen(socket_)) return server_->errorString();
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] { accept_connections(); });
  return {};
}

void SingleInstanceServer::accept_connections() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    QPointer<QLocalSocket> guarded(client);
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, guarded] {
      if (!guarded) return;
      if (guarded->bytesAvailable() > kMaxMessageBytes) {
        guarded->abort();
        return;
      }
      // An unfinished line stays buffered in the socket until a later readyRead brings the rest.
      if (!guarded->canReadLine()) return;
      const auto doc = QJsonDocument::fromJson(guarded->readLine());
      // Answered before the callback runs, so the sender's wait does not depend on how long the
      // callback takes.
      guarded->write("ok\n");
      guarded->flush();
      HandOver hand_over;
      for (const auto& arg : doc.object().value(QStringLiteral("argv")).toArray()) {
        hand_over.argv.push_back(arg.toString().toStdString());
      }
      hand_over.cwd = doc.object().value(QStringLiteral("cwd")).toString().toStdString();
      if (on_second_instance_) on_second_instance_(std::move(hand_over));
    });
  }
}

}  // namespace morvo::platform::shell
