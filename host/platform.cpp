#include "host/platform.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace creel::host {
namespace {

std::atomic<float> g_clock{0.0F};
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

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

float FrameClock::Now() noexcept { return g_clock.load(std::memory_order_acquire); }
void FrameClock::Set(float seconds) noexcept { g_clock.store(seconds, std::memory_order_release); }

std::string Paths::PersistentData() {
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
