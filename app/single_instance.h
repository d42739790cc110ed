// SingleInstance: one Creel per user. The first start holds a lock file and listens on a local
// socket; a later start finds the lock taken, asks the running one over the socket to come to
// the front and leaves without touching any data.
//
// Both live in a folder that only this user can write (DefaultDirectory): $XDG_RUNTIME_DIR when
// it is such a folder, else a folder "creel-<uid>" of this user's own with mode 0700 in the
// temporary folder (or, when someone else has that name, in the user's cache folder), never the
// shared temporary folder itself, where another user could take the names.
//
// The lock is an advisory flock on "creel-<uid>.lock", which the system lets go when its
// process ends however it ends: a lock file that no live process holds (empty, garbage, left by
// a crash) is taken over at once, whatever it holds. The file stays (removing it would let two
// starts lock two files of one name); the holder writes its process id into it for people to
// read. Only the lock's holder removes and recreates the socket, so a live instance's socket is
// never removed.
//
// Ownership: the object owns its lock file descriptor and its server; keep it alive as long as
// the window. Threads: GUI thread only (the server's signals arrive there).
#pragma once

#include <QLocalServer>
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

  // `directory`: where the lock and the socket go; empty: DefaultDirectory().
  explicit SingleInstance(QString directory = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock or forwards to the running instance (waits at most about 3 s for it to
  // answer). Without a folder fit for the lock, or with a lock file that cannot be used, says so
  // on standard error and gives kFirst: Creel runs, only without the guard.
  [[nodiscard]] Role Claim();
  // The first instance: run `raise` whenever a later start asks to come to the front.
  void OnRaise(std::function<void()> raise);

  [[nodiscard]] const QString& SocketPath() const noexcept { return socket_path_; }
  [[nodiscard]] const QString& LockPath() const noexcept { return lock_path_; }
  // The folder for the lock and the socket, made when missing: the first of $XDG_RUNTIME_DIR (an
  // absolute path), <temporary folder>/creel-<uid> and <cache folder>/creel-<uid> that is a
  // folder owned by this user and writable by no one else (the two of Creel's own: mode 0700, not
  // a symbolic link). Empty when none is.
  [[nodiscard]] static QString DefaultDirectory();

 private:
  // One try at the lock; true when this process holds it now.
  [[nodiscard]] bool TryLock();
  void Listen();

  QString socket_path_;
  QString lock_path_;
  int lock_fd_ = -1;
  bool unguarded_ = false;  // no folder or lock file fit for the lock: run without it
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> raise_;
};

}  // namespace creel::app
