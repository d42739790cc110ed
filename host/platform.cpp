/*
 * Holds the process-wide clock, data directories, present hook and running flag. The clock has
 * three sources: inside a frame the stored value, otherwise the time since the live epoch, or the
 * stored value again when no epoch is set. Clock and flag are atomics, the two directories share a
 * mutex, and the present hook has no lock.
 */
#include "host/platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace creel::host {
namespace {

std::atomic<float> g_clock{0.0F};
std::atomic<std::int64_t> g_live_epoch_ns{0};  // 0: the clock is not live
std::atomic<bool> g_in_frame{false};
std::atomic<bool> g_running{false};

struct PathState {
  std::mutex mutex;
  std::string persistent;
  std::string shipped;
};

PathState& PathsState() {
  static PathState state;
  return state;
}

// "/data//" becomes "/data"; the size check keeps the root "/" as it is, and an empty text stays
// empty.
std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

std::int64_t SteadyNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

float FrameClock::Now() noexcept {
  if (!g_in_frame.load(std::memory_order_acquire)) {
    if (const std::int64_t epoch = g_live_epoch_ns.load(std::memory_order_acquire); epoch != 0) {
      // The difference is taken in whole nanoseconds and narrowed to float last, since a float
      // cannot hold a large nanosecond count exactly. An epoch of 5000000000 and a reading of
      // 7500000000 give 2.5.
      return static_cast<float>(static_cast<double>(SteadyNs() - epoch) / 1e9);
    }
  }
  return g_clock.load(std::memory_order_acquire);
}
void FrameClock::Set(float seconds) noexcept { g_clock.store(seconds, std::memory_order_release); }

void FrameClock::BeginFrame(float seconds) noexcept {
  // The value is stored before the flag: a thread that sees the flag set in Now() then also sees
  // this frame's seconds, not the previous ones.
  g_clock.store(seconds, std::memory_order_release);
  g_in_frame.store(true, std::memory_order_release);
}
void FrameClock::EndFrame() noexcept { g_in_frame.store(false, std::memory_order_release); }

void FrameClock::StartLive() noexcept {
  const std::int64_t now = SteadyNs();
  // 0 means not live, so a reading of exactly 0 is moved to 1 ns. A second call restarts the
  // count.
  g_live_epoch_ns.store(now != 0 ? now : 1, std::memory_order_release);
}
void FrameClock::StopLive() noexcept { g_live_epoch_ns.store(0, std::memory_order_release); }

// Unlike Now(), this ignores the in-frame flag, so while live it moves on even during a frame.
float FrameClock::LiveSeconds() noexcept {
  const std::int64_t epoch = g_live_epoch_ns.load(std::memory_order_acquire);
  if (epoch == 0) return g_clock.load(std::memory_order_acquire);
  return static_cast<float>(static_cast<double>(SteadyNs() - epoch) / 1e9);
}

std::string Paths::PersistentData() {
  // The returned copy is made before the lock is released, so a concurrent setter cannot change it
  // midway.
  std::lock_guard lock(PathsState().mutex);
  return PathsState().persistent;
}

std::string Paths::ShippedData() {
  std::lock_guard lock(PathsState().mutex);
  return PathsState().shipped;
}

void Paths::SetPersistentData(std::string dir) {
  std::lock_guard lock(PathsState().mutex);
  PathsState().persistent = WithoutTrailingSlash(std::move(dir));
}

void Paths::SetShippedData(std::string dir) {
  std::lock_guard lock(PathsState().mutex);
  PathsState().shipped = WithoutTrailingSlash(std::move(dir));
}

namespace {
std::function<void()>& PresentHook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void Presenter::Set(std::function<void()> present) { PresentHook() = std::move(present); }

void Presenter::Present() {
  // A copy: the hook may replace itself.
  if (const std::function<void()> hook = PresentHook(); hook) hook();
}

bool Application::IsRunning() noexcept { return g_running.load(std::memory_order_acquire); }
void Application::SetRunning(bool running) noexcept {
  g_running.store(running, std::memory_order_release);
}

}  // namespace creel::host
