// QueueLock: the lock of one dispatcher queue list. Producers hold it only while one item is
// appended and the main thread only while a batch is moved out, so it is held for a few dozen
// nanoseconds at a time; where the C library offers it, the lock spins briefly before it puts a
// waiting thread to sleep, which saves the sleep/wake system calls that dominate a plain mutex
// under many producers. Elsewhere it is a std::mutex.
// Ownership: owns its mutex. Threads: any; not recursive; BasicLockable, and a lock to clang's
// analysis: hold it with ScopedLock<QueueLock> (host/thread_safety.h).
#pragma once

#include <pthread.h>

#include "host/thread_safety.h"

namespace creel {

#if defined(__GLIBC__)
class CREEL_CAPABILITY("mutex") QueueLock {
 public:
  QueueLock() noexcept {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~QueueLock() { pthread_mutex_destroy(&mutex_); }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

  void lock() noexcept CREEL_ACQUIRE() { pthread_mutex_lock(&mutex_); }
  void unlock() noexcept CREEL_RELEASE() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};
#else
using QueueLock = Mutex;
#endif

}  // namespace creel
