#include "storage/ini/ini_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace creel::ini_detail {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::chrono::milliseconds::rep> g_waitBoundMs{100};

// An entry in the map has an open, locked descriptor and at least one reference.
struct Entry {
  int fd = -1;
  std::size_t refs = 0;
};

// The mutex guards the map and the counts inside its entries.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, Entry> entries;
};

Registry& TheRegistry() {
  // Never destroyed: a store living in a static object may still release its lock at exit.
  static Registry* const registry = new Registry();
  return *registry;
}

// Closes a descriptor on scope exit unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) noexcept : m_Fd(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() { Reset(-1); }
  [[nodiscard]] int Get() const noexcept { return m_Fd; }
  // Gives up ownership: the caller must close the descriptor from here on.
  int Release() noexcept { return std::exchange(m_Fd, -1); }
  void Reset(int fd) noexcept {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = fd;
  }

 private:
  int m_Fd;
};

[[noreturn]] void Throw(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// What a lock file that is not a regular file is, for messages.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string CannotSave(const std::string& path) {
  return "cannot save the INI file \"" + path + "\"";
}

[[noreturn]] void ThrowNotRegular(int err, const std::string& lockPath, const std::string& path,
                                  mode_t mode) {
  Throw(err, CannotSave(path) + ": its lock file \"" + lockPath + "\" is " + KindOf(mode) +
                 ", not a regular file");
}

// Opens (creating it when missing) the lock file; -1 on a read-only file system.
int OpenLockFile(const std::string& lockPath, const std::string& path) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  if (fd >= 0) return fd;
  int err = errno;
  if (err == EROFS) return -1;
  if (err == EACCES || err == EPERM) {
    // A lock file this user may not write can still be locked through a read-only descriptor.
    fd = ::open(lockPath.c_str(), O_RDONLY | kFlags);
    if (fd >= 0) return fd;
    err = errno;
  }
  struct stat st {};
  if (::lstat(lockPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ThrowNotRegular(err, lockPath, path, st.st_mode);
  }
  Throw(err, CannotSave(path) + ": cannot open its lock file \"" + lockPath + "\"");
}

}  // namespace

std::string LockFilePath(const std::string& target) {
  // "/data/a.ini" gives "/data/.a.ini.lock"; a bare "a.ini" gives ".a.ini.lock" in the current
  // folder.
  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + base + ".lock";
}

std::chrono::milliseconds DocumentLock::WaitBound() noexcept {
  return std::chrono::milliseconds(g_waitBoundMs.load());
}

void DocumentLock::SetWaitBound(std::chrono::milliseconds bound) noexcept {
  // A negative bound becomes 0, which still allows one try.
  g_waitBoundMs.store(std::max<std::chrono::milliseconds::rep>(bound.count(), 0));
}

DocumentLock DocumentLock::Acquire(const std::string& target, const std::string& path,
                                   std::chrono::milliseconds wait) {
  const std::string lockPath = LockFilePath(target);
  const std::chrono::milliseconds bound = std::max(wait, std::chrono::milliseconds(0));
  const auto deadline = Clock::now() + bound;
  auto pause = std::chrono::microseconds(500);
  FdGuard fd(OpenLockFile(lockPath, path));
  if (fd.Get() < 0) return DocumentLock();
  for (;;) {
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Throw(errno, CannotSave(path));
    if (!S_ISREG(st.st_mode)) ThrowNotRegular(EINVAL, lockPath, path, st.st_mode);
    const std::pair key(st.st_dev, st.st_ino);
    {
      Registry& registry = TheRegistry();
      std::lock_guard guard(registry.mutex);
      if (const auto it = registry.entries.find(key); it != registry.entries.end()) {
        ++it->second.refs;  // another store of this process holds it: share
        return DocumentLock(key.first, key.second);
      }
      int rc;
      do {
        rc = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
      } while (rc != 0 && errno == EINTR);
      if (rc == 0) {
        // The name must still be the file just locked: a lock file removed and made again in
        // between would leave this process locking a file nobody else sees.
        struct stat now {};
        if (::stat(lockPath.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
          registry.entries.emplace(key, Entry{fd.Release(), 1});
          return DocumentLock(key.first, key.second);
        }
        fd.Reset(OpenLockFile(lockPath, path));
        if (fd.Get() < 0) return DocumentLock();
        continue;
      }
      if (errno != EWOULDBLOCK) {
        Throw(errno, CannotSave(path) + ": cannot lock its lock file \"" + lockPath + "\"");
      }
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      throw IniFileBusy(CannotSave(path) + ": another process holds it (waited " +
                        std::to_string(bound.count()) + " ms for its lock file \"" + lockPath +
                        "\")");
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(
        pause, std::chrono::duration_cast<Clock::duration>(deadline - now)));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(8));
  }
}

bool DocumentLock::TryAcquire(const std::string& target, const std::string& path,
                              DocumentLock& lock) noexcept {
  try {
    lock = Acquire(target, path, std::chrono::milliseconds(0));
    return true;
  } catch (...) {  // held elsewhere, an unusable lock file, or no memory for the message
    lock.Release();
    return false;
  }
}

DocumentLock DocumentLock::AcquireToSave(const std::string& path, const FileIdentity& read) {
  DocumentLock lock = Acquire(DocumentTarget(path), path, WaitBound());
  // A document replaced since it was read would lose the other process's changes.
  if (IdentityOf(path) != read) {
    throw IniFileBusy(CannotSave(path) + ": another process changed it since it was read");
  }
  return lock;
}

WriteTurn WriteTurn::Take(const std::string& target, const std::string& path,
                          std::chrono::milliseconds wait) {
  static std::array<std::mutex, 32> turns;
  WriteTurn turn;
  turn.m_Lock =
      std::unique_lock(turns[std::hash<std::string>{}(target) % turns.size()], std::defer_lock);
  // Polled rather than a timed wait: a save holds its turn for one write, and the sanitizers
  // follow plain locks and unlocks.
  const auto deadline = Clock::now() + std::max(wait, std::chrono::milliseconds(0));
  auto pause = std::chrono::microseconds(100);
  while (!turn.m_Lock.try_lock()) {
    const auto now = Clock::now();
    if (now >= deadline) {
      throw IniFileBusy(CannotSave(path) +
                        ": another save of it in this program has not ended (waited " +
                        std::to_string(wait.count()) + " ms)");
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(
        pause, std::chrono::duration_cast<Clock::duration>(deadline - now)));
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(2));
  }
  return turn;
}

DocumentLock::DocumentLock(DocumentLock&& other) noexcept
    : m_Device(other.m_Device),
      m_Inode(other.m_Inode),
      m_Held(std::exchange(other.m_Held, false)) {}

DocumentLock& DocumentLock::operator=(DocumentLock&& other) noexcept {
  // Without this test, assigning an object to itself would release its own reference.
  if (this != &other) {
    Release();
    m_Device = other.m_Device;
    m_Inode = other.m_Inode;
    m_Held = std::exchange(other.m_Held, false);
  }
  return *this;
}

DocumentLock::~DocumentLock() { Release(); }

void DocumentLock::Release() noexcept {
  // Clearing the flag first makes a second call, or the destructor after a call, do nothing.
  if (!std::exchange(m_Held, false)) return;
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.mutex);
  const auto it = registry.entries.find(std::pair(m_Device, m_Inode));
  if (it == registry.entries.end()) return;
  // The close happens under the mutex, so a thread in Acquire sees either a live entry or a lock
  // it can take.
  if (--it->second.refs == 0) {
    ::close(it->second.fd);  // releases the lock
    registry.entries.erase(it);
  }
}

}  // namespace creel::ini_detail
