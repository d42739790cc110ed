#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace creel::app {
namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr qint64 kMaxRequestBytes = 64;  // what a client may send before it is dropped

QString Name() { return QStringLiteral("creel-") + QString::number(getuid()); }

// Whether `path` is a folder owned by this user that no one else may write.
bool IsPrivateFolder(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The folder `name` in `parent`, made with mode 0700 when missing; empty unless it is a folder
// (not a symbolic link) owned by this user with no access for anyone else (a wider mode of a
// folder of this user's is narrowed).
QString OwnFolder(const QString& parent, const QString& name) {
  if (parent.isEmpty() || !QDir::isAbsolutePath(parent)) return {};
  const QString path = QDir(parent).absoluteFilePath(name);
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
  const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  bool fit = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (fit && (st.st_mode & 077) != 0) fit = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return fit ? path : QString();
}

}  // namespace

QString SingleInstance::DefaultDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime)) {
    return runtime;
  }
  if (QString own = OwnFolder(QDir::tempPath(), Name()); !own.isEmpty()) return own;
  // Someone else has that name in the temporary folder: the user's own cache folder.
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty() && QDir().mkpath(cache)) return OwnFolder(cache, Name());
  return {};
}

SingleInstance::SingleInstance(QString directory) {
  if (directory.isEmpty()) directory = DefaultDirectory();
  if (directory.isEmpty()) {
    unguarded_ = true;
    std::cerr << "creel: no folder of this user's own for the single-instance lock (a second "
                 "start will open a second window)\n";
    return;
  }
  const QString base = directory + QStringLiteral("/") + Name();
  socket_path_ = base + QStringLiteral(".socket");
  lock_path_ = base + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
  if (server_) server_->close();         // removes the socket file
  if (lock_fd_ >= 0) ::close(lock_fd_);  // lets the lock go; the file stays
}

bool SingleInstance::TryLock() {
  const QByteArray path = QFile::encodeName(lock_path_);
  const auto giveUp = [&](int err, const char* what) {
    std::cerr << "creel: " << what << " " << path.constData() << ": " << std::strerror(err)
              << " (a second start will open a second window)\n";
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    unguarded_ = true;
    return false;
  };
  // Something other than a regular file of this user's under the lock's name (only this user
  // can write the folder) is removed once and the lock file made anew.
  bool cleared = false;
  const auto clear = [&] {
    if (cleared) return false;
    cleared = true;
    return ::unlink(path.constData()) == 0 || ::rmdir(path.constData()) == 0;
  };
  for (;;) {
    if (lock_fd_ < 0) {
      lock_fd_ = ::open(path.constData(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
      if (lock_fd_ < 0) {
        const int err = errno;
        if (err != ENOENT && err != EROFS && clear()) continue;
        return giveUp(err, "cannot open the single-instance lock");
      }
      struct stat st {};
      if (::fstat(lock_fd_, &st) != 0) return giveUp(errno, "cannot look at the lock");
      if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        if (clear()) continue;
        return giveUp(EINVAL, "cannot use the single-instance lock");
      }
    }
    int rc;
    do {
      rc = ::flock(lock_fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      if (errno == EWOULDBLOCK) return false;  // a live process holds it
      return giveUp(errno, "cannot lock");
    }
    // The name must still be the file just locked (it may have been replaced meanwhile).
    struct stat held {};
    struct stat named {};
    if (::fstat(lock_fd_, &held) != 0 || ::stat(path.constData(), &named) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
      ::close(lock_fd_);
      lock_fd_ = -1;
      continue;
    }
    // Whatever the file held (nothing, garbage, a crashed instance's id) gives way to this one.
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock_fd_, 0) != 0 ||
        ::pwrite(lock_fd_, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
      std::cerr << "creel: cannot write the process id into " << path.constData() << "\n";
    }
    return true;
  }
}

SingleInstance::Role SingleInstance::Claim() {
  if (unguarded_) return Role::kFirst;
  if (TryLock()) {
    Listen();
    return Role::kFirst;
  }
  if (unguarded_) return Role::kFirst;  // the lock file cannot be used: run without the guard
  // A live process holds the lock; it may still be starting, so give it a few tries.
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
    if (TryLock()) {  // it went away meanwhile
      Listen();
      return Role::kFirst;
    }
    if (unguarded_) return Role::kFirst;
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
