// DocumentLock: the INI store's exclusive lock on one document between processes, so that two
// processes never interleave their read-merge-replace of the same file. A store tries it once
// when it opens a file (and holds it until it is closed or destroyed when it gets it); a store
// that did not get it takes it before it writes, waiting a short bound. Nothing waits for it
// only to read: every flush replaces the whole file by a rename, so a plain read is consistent.
//
// The lock is an advisory flock(LOCK_EX) on a lock file beside the document: ".<name>.lock" in the
// document's folder (after following a symbolic link to its target), created on first use and
// never deleted, since deleting a lock file lets a waiter lock a name that no longer exists.
// flock belongs to an open file description, so the stores of one process share one descriptor
// per lock file through a process-wide registry keyed by the lock file's device and inode, with a
// reference count: two stores of this process on one file never wait for each other and are not
// serialised (as before the lock). Processes that do not lock are not held back.
//
// Ownership: a DocumentLock owns one reference to its registry entry; the entry owns the
// descriptor and closes it (releasing the lock) when its last reference goes. Move-only.
//
// Threads: Acquire, the destructor and the wait bound may be used from any thread; one
// DocumentLock object is used by one thread at a time (its store serialises that).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>

#include "storage/ini/ini_text.h"

namespace creel {

// Another process holds the document's lock (past the wait of a save), or changed the document
// since this store read it: the save did not happen and may be tried again later. The code is
// EBUSY.
class IniFileBusy : public std::system_error {
 public:
  explicit IniFileBusy(const std::string& what)
      : std::system_error(std::make_error_code(std::errc::device_or_resource_busy), what) {}
};

}  // namespace creel

namespace creel::ini_detail {

class DocumentLock {
 public:
  DocumentLock() noexcept = default;
  DocumentLock(DocumentLock&& other) noexcept;
  DocumentLock& operator=(DocumentLock&& other) noexcept;
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;
  ~DocumentLock();

  // Locks the document whose final target (symbolic links followed) is `target`, waiting at most
  // `wait` (by default the save's bound, WaitBound) while another process holds it (zero: one
  // try); past that throws IniFileBusy saying another process holds the file. `path` is the name
  // the caller knows, for messages. Failures to create, open or lock the lock file (a folder,
  // FIFO, symbolic link or unreadable file in its place, a folder this user may not write) throw
  // std::system_error naming the lock file. On a read-only file system, where no process can
  // replace the document, nothing is locked and the result holds nothing.
  [[nodiscard]] static DocumentLock Acquire(const std::string& target, const std::string& path,
                                            std::chrono::milliseconds wait = WaitBound());

  // One try, never a wait, that never throws: true when the caller may write without taking the
  // lock first (`lock` holds it now, or the file system is read-only and nothing is locked);
  // false when another process holds it or the lock file cannot be used (`lock` holds nothing).
  [[nodiscard]] static bool TryAcquire(const std::string& target, const std::string& path,
                                       DocumentLock& lock) noexcept;
  // The lock for a save of `path` by a store that read it without the lock, when the file had
  // `read` as its identity: Acquire with WaitBound, then IniFileBusy unless the file is still
  // the one read (another process saved it meanwhile).
  [[nodiscard]] static DocumentLock AcquireToSave(const std::string& path,
                                                  const FileIdentity& read);

  [[nodiscard]] bool Held() const noexcept { return m_Held; }
  // Releases this reference now (the lock itself goes with the last reference of the process).
  void Release() noexcept;

  // How long a save waits for another process's lock: 100 ms unless changed (tests change it).
  [[nodiscard]] static std::chrono::milliseconds WaitBound() noexcept;
  static void SetWaitBound(std::chrono::milliseconds bound) noexcept;

 private:
  DocumentLock(dev_t device, ino_t inode) noexcept
      : m_Device(device), m_Inode(inode), m_Held(true) {}

  dev_t m_Device = 0;
  ino_t m_Inode = 0;
  bool m_Held = false;
};

// WriteTurn: this process's turn at replacing one document. The stores of a process share the
// lock between processes, so two of them on one file (a save on the window's thread and a
// whole-log write on a worker) would otherwise check "is the file still the one I read" and
// replace it at the same time, one of them losing the other's changes. A store takes the turn
// for its check and its replace; the turn is one of a fixed set of mutexes chosen by the
// document's target (two documents may share one: that costs a wait, never a deadlock, as a turn
// is never held while another is taken).
// Ownership: a WriteTurn holds its mutex until it is destroyed or moved from. Threads: any; the
// thread that took a turn gives it back.
class WriteTurn {
 public:
  WriteTurn() noexcept = default;
  // Waits at most `wait` while another store of this process writes `target`; past that throws
  // IniFileBusy naming `path`.
  [[nodiscard]] static WriteTurn Take(const std::string& target, const std::string& path,
                                      std::chrono::milliseconds wait);

 private:
  std::unique_lock<std::mutex> m_Lock;
};

// The lock file of the document whose final target is `target`: ".<name>.lock" beside it.
[[nodiscard]] std::string LockFilePath(const std::string& target);

}  // namespace creel::ini_detail
