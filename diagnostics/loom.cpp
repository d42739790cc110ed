#include "diagnostics/loom.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>

#include "host/engine.h"
#include "host/platform.h"
#include "host/scene_object.h"

namespace creel {
namespace {

constexpr auto kRunAsyncRetry = std::chrono::milliseconds(100);

// The pool behind RunAsync: at least maxThreads' initial value of threads, so that every task the
// bound admits can run at once.
asio::thread_pool& Pool() {
  static asio::thread_pool pool(std::max<std::size_t>(8, std::thread::hardware_concurrency()));
  return pool;
}

Loom& RequireCurrent() {
  Loom* current = Loom::Current();
  if (current == nullptr) {
    throw std::runtime_error("Loom: there is no current main-thread dispatcher");
  }
  return *current;
}

}  // namespace

Loom::~Loom() {
  Loom* self = this;
  _current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  // With the last dispatcher gone (its engine destroyed), a later running application may create
  // a new one.
  if (counted_ && liveInstances.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    initialized.store(false, std::memory_order_release);
  }
}

void Loom::Initialize() {
  if (initialized.load(std::memory_order_acquire) || !host::Application::IsRunning()) return;
  host::Engine* engine = host::Engine::Current();
  if (engine == nullptr) return;
  // One caller creates it, however many race here.
  if (initialized.exchange(true, std::memory_order_acq_rel)) return;
  host::SceneObject& object = engine->CreateObject("Loom");
  object.SetSurvivesSceneChanges(true);
  // Created and made current at once, as the engine is running.
  object.AddComponent<Loom>();
}

void Loom::WhenCreated() {
  if (!counted_) {
    counted_ = true;
    liveInstances.fetch_add(1, std::memory_order_acq_rel);
  }
  _current.store(this, std::memory_order_release);
  initialized.store(true, std::memory_order_release);
}

void Loom::WhenDisabled() {
  Loom* self = this;
  _current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

template <class... Args>
void Loom::AppendNow(Args&&... args) {
  {
    ScopedLock<QueueLock> lock(actionsLock_);
    if (_actions.empty()) hasActions_.store(true, std::memory_order_release);
    _actions.emplace_back(std::forward<Args>(args)...);
  }
  Wake();
}

void Loom::Wake() {
  // The test before the exchange keeps producers of a burst off the flag's cache line for writes.
  // An item pushed before a step's clear is taken by that step; one pushed after it sees the
  // cleared flag (the clear comes before the step takes the list's lock) and wakes.
  if (wakePending_.load(std::memory_order_acquire)) return;
  if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
  MutexLock lock(wakeLock);
  if (wakeHook) wakeHook();
}

void Loom::SetWakeHook(std::function<void()> hook) {
  MutexLock lock(wakeLock);
  wakeHook = std::move(hook);
}

std::optional<float> Loom::NextDelayedDue() {
  Loom* current = _current.load(std::memory_order_acquire);
  if (current == nullptr || !current->hasDelayed_.load(std::memory_order_acquire))
    return std::nullopt;
  std::optional<float> earliest;
  ScopedLock<QueueLock> lock(current->delayedLock_);
  for (const DelayedQueueItem& item : current->_delayed) {
    if (item.time == item.time && (!earliest || item.time < *earliest)) earliest = item.time;
  }
  return earliest;
}

void Loom::QueueOnMainThread(std::function<void(std::any)> taction, std::any tparam, float time) {
  Loom& current = RequireCurrent();
  if (time == 0.0F) {  // -0 too
    current.AppendNow(QueueAction(std::move(taction)), std::move(tparam));
  } else {
    current.AppendDelayed(
        DelayedQueueItem{0.0F, QueueAction(std::move(taction)), std::move(tparam)}, time);
  }
}

void Loom::QueueOnMainThread(std::function<void(std::any)> taction, std::any tparam) {
  QueueOnMainThread(std::move(taction), std::move(tparam), 0.0F);
}

void Loom::QueueOnMainThread(std::function<void()> taction) {
  RequireCurrent().AppendNow(std::move(taction));
}

void Loom::AppendDelayed(DelayedQueueItem&& item, float delay) {
  {
    ScopedLock<QueueLock> lock(delayedLock_);
    item.time = host::FrameClock::Now() + delay;  // the clock is read under the lock
    if (_delayed.empty()) hasDelayed_.store(true, std::memory_order_release);
    _delayed.push_back(std::move(item));
  }
  Wake();  // the program learns the new due time at the frame this asks for
}

void Loom::EachFrame() {
  // What a failed batch of the last frame left behind is discarded (main-thread lists, no lock).
  if (!_currentActions.empty()) _currentActions.clear();
  if (!_currentDelayed.empty()) _currentDelayed.clear();
  // Before the lists are taken: whatever is queued from here on asks for another frame.
  if (wakePending_.load(std::memory_order_relaxed)) {
    wakePending_.store(false, std::memory_order_seq_cst);
  }

  // Immediate phase. The flag only decides whether the lock is taken: an item queued just after
  // the test runs at the next frame.
  if (hasActions_.load(std::memory_order_acquire)) {
    {
      ScopedLock<QueueLock> lock(actionsLock_);
      _currentActions.swap(_actions);  // _actions keeps the scratch list's storage
      hasActions_.store(false, std::memory_order_release);
    }
    for (std::size_t i = 0; i < _currentActions.size(); ++i) {
      NoDelayedQueueItem& item = _currentActions[i];
      item.action(std::move(item.param));
    }
    _currentActions.clear();
  }

  // Delayed phase: the due items, in the order they were queued.
  if (hasDelayed_.load(std::memory_order_acquire)) {
    const float now = host::FrameClock::Now();
    {
      ScopedLock<QueueLock> lock(delayedLock_);
      auto kept = _delayed.begin();
      for (auto it = _delayed.begin(); it != _delayed.end(); ++it) {
        if (it->time <= now) {  // a due time that is not a number is never due
          _currentDelayed.push_back(std::move(*it));
        } else {
          if (kept != it) *kept = std::move(*it);
          ++kept;
        }
      }
      _delayed.erase(kept, _delayed.end());
      hasDelayed_.store(!_delayed.empty(), std::memory_order_release);
    }
    for (std::size_t i = 0; i < _currentDelayed.size(); ++i) {
      DelayedQueueItem& item = _currentDelayed[i];
      item.action(std::move(item.param));
    }
    _currentDelayed.clear();
  }
}

void Loom::RunAsync(std::function<void()> a) {
  Initialize();
  // Wait for a free place and take it in one step: the count only grows below the bound.
  std::int32_t running = numThreads.load(std::memory_order_acquire);
  for (;;) {
    if (running >= maxThreads.load(std::memory_order_acquire)) {
      std::this_thread::sleep_for(kRunAsyncRetry);
      running = numThreads.load(std::memory_order_acquire);
      continue;
    }
    if (numThreads.compare_exchange_weak(running, running + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      break;
    }
  }
  try {
    asio::post(Pool(), [action = std::move(a)]() mutable { RunAction(std::move(action)); });
  } catch (...) {
    numThreads.fetch_sub(1, std::memory_order_acq_rel);
    throw;
  }
}

void Loom::RunAction(std::function<void()> action) noexcept {
  try {
    action();  // an empty action throws std::bad_function_call, dropped like any other failure
  } catch (...) {
  }
  numThreads.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace creel
