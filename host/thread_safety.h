// Lock annotations for clang's thread-safety analysis (-Wthread-safety), and a mutex and scoped
// locks that carry them. Under compilers without the attributes (g++) the macros expand to
// nothing and the types are thin wrappers over std::mutex and std::unique_lock.
// Threads: a Mutex is shared between threads like a std::mutex; a MutexLock or UniqueLock belongs
// to the thread that made it and lives in one scope.
#pragma once

#include <mutex>

#if defined(__clang__)
#define CREEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define CREEL_THREAD_ANNOTATION(x)
#endif

// On a class: its objects are a capability (a lock) of the given kind.
#define CREEL_CAPABILITY(x) CREEL_THREAD_ANNOTATION(capability(x))
// On a class: an object takes a capability when made and gives it back when destroyed.
#define CREEL_SCOPED_CAPABILITY CREEL_THREAD_ANNOTATION(scoped_lockable)
// On a member: read and written only with the given lock held.
#define CREEL_GUARDED_BY(x) CREEL_THREAD_ANNOTATION(guarded_by(x))
// On a function: its callers hold the lock(s).
#define CREEL_REQUIRES(...) CREEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// On a function: takes the lock(s) and returns holding them.
#define CREEL_ACQUIRE(...) CREEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// On a function: takes the lock(s) when it returns the given value.
#define CREEL_TRY_ACQUIRE(...) CREEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// On a function: gives back lock(s) its caller held.
#define CREEL_RELEASE(...) CREEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// On a function: its callers do not hold the lock(s) (it takes them itself).
#define CREEL_EXCLUDES(...) CREEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace creel {

// A std::mutex the analysis knows as a lock.
class CREEL_CAPABILITY("mutex") Mutex {
 public:
  void lock() CREEL_ACQUIRE() { mutex_.lock(); }
  void unlock() CREEL_RELEASE() { mutex_.unlock(); }
  [[nodiscard]] bool try_lock() CREEL_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class UniqueLock;
  std::mutex mutex_;
};

// Holds a Mutex for its scope (std::lock_guard).
class CREEL_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) CREEL_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() CREEL_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

// Holds any lock the analysis knows (a class marked CREEL_CAPABILITY, with lock and unlock) for
// its scope.
template <class Lockable>
class CREEL_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(Lockable& lockable) CREEL_ACQUIRE(lockable) : lockable_(lockable) {
    lockable_.lock();
  }
  ~ScopedLock() CREEL_RELEASE() { lockable_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lockable_;
};

// Holds a Mutex for its scope, as a std::unique_lock that a std::condition_variable can wait on.
// A wait lets the mutex go and takes it back before it returns, so to the analysis the lock is
// held throughout; Native() is for those waits only, never for unlocking by hand.
class CREEL_SCOPED_CAPABILITY UniqueLock {
 public:
  explicit UniqueLock(Mutex& mutex) CREEL_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~UniqueLock() CREEL_RELEASE() {}
  UniqueLock(const UniqueLock&) = delete;
  UniqueLock& operator=(const UniqueLock&) = delete;

  [[nodiscard]] std::unique_lock<std::mutex>& Native() noexcept { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace creel
