// SingleInstance: one Creel per user. The first start holds a lock file and listens on a local
// socket in the user's runtime directory ($XDG_RUNTIME_DIR, else the temporary directory with the
// user id in the names); a later start finds the lock taken, asks the running one over the socket
// to come to the front and leaves without touching any data.
//
// A lock left by a crashed Creel is taken over (QLockFile checks that its process is gone); only
// the lock's holder removes and recreates the socket, so a live instance's socket is never removed.
//
// Ownership: the object owns its lock file and its server; keep it alive as long as the window.
// Threads: GUI thread only (the server's signals arrive there).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace creel::app {

class SingleInstance {
 public:
  enum class Role {
    kFirst,       // this process is the one instance: go on and open the window
    kForwarded,   // another instance runs and was asked to come to the front: leave with 0
    kUnreachable  // another instance holds the lock but does not answer: leave with an error
  };

  // `directory`: where the lock and the socket go; empty: the default described above.
  explicit SingleInstance(QString directory = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock or forwards to the running instance (waits at most about 3 s for it to answer).
  [[nodiscard]] Role Claim();
  // The first instance: run `raise` whenever a later start asks to come to the front.
  void OnRaise(std::function<void()> raise);

  [[nodiscard]] const QString& SocketPath() const noexcept { return socket_path_; }
  [[nodiscard]] static QString DefaultDirectory();

 private:
  void Listen();

  QString socket_path_;
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> raise_;
};

}  // namespace creel::app
