// ReentrantMutex: the INI store's own lock between threads, re-entrant for the thread that
// holds it (a read inside a write, a caller's code under ForEachSectionName).
//
// A store takes it on every read, so its uncontended path is short and inline: a thread that
// already holds it only counts, and a free lock is taken with one compare-and-swap and released
// with one exchange. While the process has a single thread (the C library's own flag, which the
// system's mutexes consult the same way) no other thread can hold or wait for it, and plain
// stores do; a thread created later starts after those stores. A thread that finds it held
// sleeps on the lock word (no spinning) until the holder's last unlock wakes one waiter.
//
// Ownership: holds no resources. Threads: lock and unlock from any thread, in pairs on the same
// thread (BasicLockable: std::lock_guard and std::unique_lock work with it).
#pragma once

#include <atomic>
#include <cstdint>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define CREEL_INI_SINGLE_THREADED_FLAG 1
#endif

namespace creel::ini_detail {

class ReentrantMutex {
 public:
  ReentrantMutex() = default;
  ReentrantMutex(const ReentrantMutex&) = delete;
  ReentrantMutex& operator=(const ReentrantMutex&) = delete;
  ~ReentrantMutex() = default;

  void lock() noexcept {
    if (SingleThreaded()) {
      if (m_Depth != 0) {
        ++m_Depth;  // the only thread holds it
        return;
      }
      m_State.store(kHeld, std::memory_order_relaxed);
      m_Owner.store(Self(), std::memory_order_relaxed);
      m_Depth = 1;
      return;
    }
    const void* const self = Self();
    // Only this thread ever stores its own token here, so a stale value can never look like it.
    if (m_Owner.load(std::memory_order_relaxed) == self) {
      ++m_Depth;
      return;
    }
    std::uint32_t expected = kFree;
    if (!m_State.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
      Wait();
    }
    m_Owner.store(self, std::memory_order_relaxed);
    m_Depth = 1;
  }

  [[gnu::always_inline]] void unlock() noexcept {
    if (--m_Depth != 0) return;
    m_Owner.store(nullptr, std::memory_order_relaxed);
    if (SingleThreaded()) {
      m_State.store(kFree, std::memory_order_relaxed);
      return;
    }
    if (m_State.exchange(kFree, std::memory_order_release) == kContended) Wake();
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kContended = 2;  // held, and a thread may be waiting

  // The calling thread's token: the address of a variable of its own (one load from the thread
  // pointer, no call), distinct for every thread alive.
  [[nodiscard]] static const void* Self() noexcept {
    static thread_local const char tag = 0;
    return &tag;
  }

  [[nodiscard]] static bool SingleThreaded() noexcept {
#if defined(CREEL_INI_SINGLE_THREADED_FLAG)
    return __libc_single_threaded != 0;
#else
    return false;
#endif
  }

  // Wakes one thread waiting in Wait (kept out of line: unlock is inlined into every read).
  [[gnu::noinline]] void Wake() noexcept { m_State.notify_one(); }

  // Marks the lock contended and sleeps until it is free; the thread that takes it this way
  // keeps it marked, so its unlock wakes the next waiter.
  void Wait() noexcept {
    while (m_State.exchange(kContended, std::memory_order_acquire) != kFree) {
      m_State.wait(kContended, std::memory_order_relaxed);
    }
  }

  std::atomic<std::uint32_t> m_State{kFree};
  std::atomic<const void*> m_Owner{nullptr};
  std::uint32_t m_Depth = 0;  // touched only by the holder
};

}  // namespace creel::ini_detail
