// ByteBudget: a count of bytes that many connections draw from and give back, with a limit.
//
// A request that does not fit, or that would overtake an earlier waiting request, joins a queue
// and is granted in arrival order as bytes come back, so a large request is never starved by a
// stream of small ones. The budget holds only numbers and the queued grant callbacks; it owns
// no memory of its own callers. Every member may be called from any thread; a grant callback is
// called on the thread that released the bytes, without the budget's lock held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "host/thread_safety.h"

namespace creel::server {

class ByteBudget {
 public:
  using Grant = std::function<void()>;

  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes `bytes` at once and returns true when they fit and nobody is waiting; otherwise
  // queues the request under `id` and returns false: `granted` is called once the bytes have
  // been taken for it (unless Cancel came first). A request above the limit is granted once
  // nothing else is held, so that it cannot wait for ever.
  [[nodiscard]] bool Acquire(std::uint64_t id, std::size_t bytes, Grant granted);
  // Takes `bytes` when they fit and nobody is waiting; false (and nothing queued) otherwise.
  [[nodiscard]] bool TryAcquire(std::size_t bytes);
  // Drops the queued request `id`; false when there is none (it was granted already, or never
  // queued), in which case the bytes of a grant in flight are the caller's to release.
  bool Cancel(std::uint64_t id);
  void Release(std::size_t bytes);

  [[nodiscard]] std::size_t Limit() const noexcept { return limit_; }
  [[nodiscard]] std::size_t Held() const;
  // The most bytes held at any one time so far.
  [[nodiscard]] std::size_t Peak() const;
  [[nodiscard]] std::size_t Waiting() const;

 private:
  struct Request {
    std::uint64_t id;
    std::size_t bytes;
    Grant granted;
  };
  [[nodiscard]] bool FitsLocked(std::size_t bytes) const CREEL_REQUIRES(mutex_);
  void TakeLocked(std::size_t bytes) CREEL_REQUIRES(mutex_);

  const std::size_t limit_;
  mutable Mutex mutex_;
  std::size_t held_ CREEL_GUARDED_BY(mutex_) = 0;
  std::size_t peak_ CREEL_GUARDED_BY(mutex_) = 0;
  std::deque<Request> waiting_ CREEL_GUARDED_BY(mutex_);
};

}  // namespace creel::server
