// RateLimitedLog: lets through at most a few lines per second (a token bucket) and counts the
// rest, so that a flood of events (connections opening and closing, bad frames) costs log space
// by the time it lasts, not by how many events it has.
//
// It writes to a sink it owns a copy of. The owner calls TakeSuppressed from time to time and
// reports the count in one line. Every member may be called from any thread at once; the sink
// is called without the limiter's lock held.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/thread_safety.h"

namespace creel::server {

class RateLimitedLog {
 public:
  using Sink = std::function<void(const std::string& line)>;
  using Clock = std::chrono::steady_clock;

  // `perSecond` tokens come back each second, up to `burst` (at least 1) saved.
  RateLimitedLog(Sink sink, double perSecond, std::size_t burst);

  // Writes the line when a token is left, else counts it. Returns whether it was written.
  bool Write(const std::string& line);
  // The same, building the line only when it is going to be written.
  template <typename MakeLine>
  bool WriteLazily(MakeLine&& make) {
    if (!TakeToken()) return false;
    if (sink_) sink_(make());
    return true;
  }
  // The lines suppressed since the previous call.
  [[nodiscard]] std::uint64_t TakeSuppressed();
  // Takes a token when one is left (the caller then writes its line itself, e.g. to a sink of
  // its own that also takes a priority), else counts the line as suppressed.
  [[nodiscard]] bool TakeToken();

 private:
  const Sink sink_;
  const double perSecond_;
  const double burst_;
  Mutex mutex_;
  double tokens_ CREEL_GUARDED_BY(mutex_);
  Clock::time_point refilled_ CREEL_GUARDED_BY(mutex_);
  std::uint64_t suppressed_ CREEL_GUARDED_BY(mutex_) = 0;
};

}  // namespace creel::server
