#include "app/single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <iostream>
#include <utility>

namespace creel::app {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr qint64 kMaxRequestBytes = 64;  // what a client may send before it is dropped

}  // namespace

QString SingleInstance::DefaultDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QDir(runtime).exists()) return runtime;
  return QDir::tempPath();
}

SingleInstance::SingleInstance(QString directory) {
  if (directory.isEmpty()) directory = DefaultDirectory();
  // The user id in the names keeps users apart in a shared temporary directory.
  const QString base = directory + QStringLiteral("/creel-") + QString::number(getuid());
  socket_path_ = base + QStringLiteral(".socket");
  lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
  lock_->setStaleLockTime(0);  // stale only when its process is gone, however old
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();  // removes the socket file
}

SingleInstance::Role SingleInstance::Claim() {
  if (lock_->tryLock(0)) {
    Listen();
    return Role::kFirst;
  }
  // Another instance holds the lock; it may still be starting, so give it a few tries.
  QElapsedTimer waited;
  waited.start();
  constexpr qint64 kAnswerLimitMs = 3000;
  while (waited.elapsed() < kAnswerLimitMs) {
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (socket.waitForConnected(500)) {
      socket.write(kRaiseRequest);
      const bool sent = socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (sent) return Role::kForwarded;
    }
    if (lock_->tryLock(0)) {  // it went away meanwhile
      Listen();
      return Role::kFirst;
    }
    QThread::msleep(100);
  }
  return Role::kUnreachable;
}

void SingleInstance::Listen() {
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file left there belongs to no live instance.
  QLocalServer::removeServer(socket_path_);
  if (!server_->listen(socket_path_)) {
    std::cerr << "creel: cannot listen on " << socket_path_.toStdString() << ": "
              << server_->errorString().toStdString()
              << " (a second start will not find this window)\n";
    return;
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] {
    while (QLocalSocket* client = server_->nextPendingConnection()) {
      QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
      QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
        if (client->bytesAvailable() > kMaxRequestBytes) {
          client->abort();
          return;
        }
        if (!client->canReadLine()) return;
        const QByteArray line = client->readLine(kMaxRequestBytes);
        if (line == kRaiseRequest && raise_) raise_();
        client->disconnectFromServer();
      });
    }
  });
}

void SingleInstance::OnRaise(std::function<void()> raise) { raise_ = std::move(raise); }

}  // namespace creel::app
