/*
 * Keeps a running count of bytes and a first-in, first-out queue of requests that had to wait,
 * both under one mutex. Release and Cancel grant from the head of the queue: they collect the
 * callbacks under the lock and call them after it is released, so a callback may use the budget
 * again.
 */
#include "server/byte_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace creel::server {

// With nothing held, a request of any size fits. That can leave held_ above limit_, so this is
// checked before the unsigned subtraction, which would otherwise wrap round.
bool ByteBudget::FitsLocked(std::size_t bytes) const {
  return held_ == 0 || (held_ <= limit_ && bytes <= limit_ - held_);
}

void ByteBudget::TakeLocked(std::size_t bytes) {
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

bool ByteBudget::Acquire(std::uint64_t id, std::size_t bytes, Grant granted) {
  MutexLock lock(mutex_);
  if (waiting_.empty() && FitsLocked(bytes)) {
    TakeLocked(bytes);
    return true;
  }
  waiting_.push_back(Request{id, bytes, std::move(granted)});
  return false;
}

bool ByteBudget::TryAcquire(std::size_t bytes) {
  MutexLock lock(mutex_);
  if (!waiting_.empty() || !FitsLocked(bytes)) return false;
  TakeLocked(bytes);
  return true;
}

bool ByteBudget::Cancel(std::uint64_t id) {
  Grant dropped;  // destroyed after the lock is released
  std::vector<Grant> granted;
  {
    MutexLock lock(mutex_);
    const auto it = std::find_if(waiting_.begin(), waiting_.end(),
                                 [id](const Request& r) { return r.id == id; });
    if (it == waiting_.end()) return false;
    dropped = std::move(it->granted);
    // With a limit of 100, 60 held, and 50 and 30 waiting, cancelling the 50 lets the 30 through.
    waiting_.erase(it);
    // The head may have changed: whoever now leads and fits goes ahead.
    while (!waiting_.empty() && FitsLocked(waiting_.front().bytes)) {
      TakeLocked(waiting_.front().bytes);
      granted.push_back(std::move(waiting_.front().granted));
      waiting_.pop_front();
    }
  }
  for (Grant& grant : granted) grant();
  return true;
}

void ByteBudget::Release(std::size_t bytes) {
  if (bytes == 0) return;
  std::vector<Grant> granted;
  {
    MutexLock lock(mutex_);
    held_ -= std::min(bytes, held_);
    // Stops at the first request that does not fit, even if a smaller one behind it would.
    while (!waiting_.empty() && FitsLocked(waiting_.front().bytes)) {
      TakeLocked(waiting_.front().bytes);
      granted.push_back(std::move(waiting_.front().granted));
      waiting_.pop_front();
    }
  }
  for (Grant& grant : granted) grant();
}

std::size_t ByteBudget::Held() const {
  MutexLock lock(mutex_);
  return held_;
}

std::size_t ByteBudget::Peak() const {
  MutexLock lock(mutex_);
  return peak_;
}

std::size_t ByteBudget::Waiting() const {
  MutexLock lock(mutex_);
  return waiting_.size();
}

}  // namespace creel::server
