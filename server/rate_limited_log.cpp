/*
 * Write and WriteLazily both pass through TakeToken, which refills by elapsed time and then, under
 * the same lock, either spends a token or counts a suppressed line.
 */
#include "server/rate_limited_log.h"

#include <algorithm>
#include <utility>

namespace creel::server {

RateLimitedLog::RateLimitedLog(Sink sink, double perSecond, std::size_t burst)
    : sink_(std::move(sink)),
      perSecond_(std::max(perSecond, 0.0)),
      burst_(static_cast<double>(std::max<std::size_t>(burst, 1))),
      tokens_(burst_),
      refilled_(Clock::now()) {}

bool RateLimitedLog::TakeToken() {
  MutexLock lock(mutex_);
  const Clock::time_point now = Clock::now();
  const double elapsed = std::chrono::duration<double>(now - refilled_).count();
  // With perSecond 5 and burst 10, 0.3 s after running empty gives 1.5 tokens: one line passes and
  // 0.5 is kept.
  tokens_ = std::min(burst_, tokens_ + elapsed * perSecond_);
  refilled_ = now;
  if (tokens_ >= 1.0) {
    tokens_ -= 1.0;
    return true;
  }
  ++suppressed_;
  return false;
}

bool RateLimitedLog::Write(const std::string& line) {
  return WriteLazily([&line] { return line; });
}

std::uint64_t RateLimitedLog::TakeSuppressed() {
  MutexLock lock(mutex_);
  return std::exchange(suppressed_, 0);
}

}  // namespace creel::server
