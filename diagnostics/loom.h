// Loom: the main-thread dispatcher. Code on any thread hands it callbacks to run on the main
// thread in its per-frame step, now or after a delay, and starts background work on a shared,
// bounded thread pool.
// Ownership: the scene object owns the component; each instance owns its queued items until they
// have run or it goes. The thread pool is process-wide and lives to the end of the process.
// Threads: the static operations from any thread (each says where it differs); the engine hooks on
// the main thread only. Producers must stop queuing before the engine that holds the current
// dispatcher is destroyed.
#pragma once

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "diagnostics/queue_lock.h"
#include "host/component.h"

namespace creel {

class Loom : public host::Component {
 public:
  // The callback of a queue item: it takes the item's param. A callback of the no-argument form is
  // kept as it is (not wrapped in a second callable, which would cost an allocation per item); it
  // ignores the param and does nothing when empty. An empty one-argument callback fails when run.
  class QueueAction {
   public:
    QueueAction() = default;
    explicit QueueAction(std::function<void(std::any)>&& action) : action_(std::move(action)) {}
    explicit QueueAction(std::function<void()>&& action)
        : action_(std::in_place_index<1>, std::move(action)) {}

    void operator()(std::any param) const {
      if (const auto* plain = std::get_if<std::function<void()>>(&action_)) {
        if (*plain) (*plain)();
        return;
      }
      std::get<std::function<void(std::any)>>(action_)(std::move(param));
    }

   private:
    std::variant<std::function<void(std::any)>, std::function<void()>> action_;
  };

  struct NoDelayedQueueItem {
    QueueAction action;
    std::any param;

    NoDelayedQueueItem() = default;
    NoDelayedQueueItem(QueueAction&& a, std::any&& p) : action(std::move(a)), param(std::move(p)) {}
    explicit NoDelayedQueueItem(std::function<void()>&& a) : action(std::move(a)) {}
  };
  struct DelayedQueueItem {
    float time = 0.0F;  // due time on the frame clock
    QueueAction action;
    std::any param;
  };

  // Most background tasks that RunAsync lets run at once. Writable from any thread.
  static inline std::atomic<std::int32_t> maxThreads{8};

  Loom() = default;
  ~Loom() override;

  // Initialize, then the current dispatcher (nullptr when there is none). Every static operation
  // goes to the current instance: the most recently created Loom component (one in the scene, or
  // the object "Loom" that Initialize creates). Disabling it leaves no current dispatcher (queuing
  // then fails), and enabling it again does not make it current again.
  [[nodiscard]] static Loom* Current() {
    if (!initialized.load(std::memory_order_acquire)) Initialize();  // Initialize's own test first
    return _current.load(std::memory_order_acquire);
  }
  // Creates the scene object "Loom" with a Loom component (kept across scene changes) when no
  // dispatcher has been created yet and the application is running; otherwise does nothing. Any
  // thread, but the main thread when it has to create the dispatcher (the on-screen log's creation
  // hook makes sure it exists early).
  static void Initialize();

  // Runs taction(tparam) on the main thread: at the next frame when time is 0 (or -0), else at the
  // first frame whose clock is at or past now + time. Throws std::runtime_error, queuing nothing,
  // when there is no current dispatcher.
  static void QueueOnMainThread(std::function<void(std::any)> taction, std::any tparam, float time);
  static void QueueOnMainThread(std::function<void(std::any)> taction, std::any tparam);
  // The same with no argument and no delay; an empty taction is queued and does nothing.
  static void QueueOnMainThread(std::function<void()> taction);

  // For a program that runs frames only when something asks for one: queuing an item (immediate
  // or delayed, from any thread) calls the hook when no wake is outstanding since the current
  // instance's last per-frame step began, so a burst of items costs one wake. The hook must be
  // cheap and must not queue (it runs on the queuing thread, with the hook's lock held).
  // Replaces the process-wide wake hook; an empty function removes it. Once it returns the old
  // hook is not running and will not run again, so its owner may go. Any thread.
  static void SetWakeHook(std::function<void()> hook);
  // The earliest due time (frame clock) among the current instance's delayed items; none when it
  // holds none that can fall due (no dispatcher, no items, or only due times that are not a
  // number). Any thread.
  [[nodiscard]] static std::optional<float> NextDelayedDue();

  // Runs a on the thread pool (any thread). While maxThreads tasks are running it blocks the
  // caller, testing again every 100 ms; the test and the count's increment are one atomic step, so
  // the bound holds with any number of callers. A failure of a (an empty a included) is dropped
  // without a trace.
  static void RunAsync(std::function<void()> a);

  // Background tasks started by RunAsync that have not finished yet.
  [[nodiscard]] static std::int32_t NumThreads() noexcept {
    return numThreads.load(std::memory_order_acquire);
  }
  // Whether a dispatcher instance has been created (and its scene still exists).
  [[nodiscard]] static bool IsInitialized() noexcept {
    return initialized.load(std::memory_order_acquire);
  }

 protected:
  void WhenCreated() override;
  void WhenDisabled() override;
  // The per-frame step: first every item queued since the last frame (first queued, first run),
  // then the delayed items that have fallen due (in the order they were queued). Callbacks run
  // with no lock held and may queue more work (it runs at the next frame). A failure thrown by a
  // callback leaves the step (the engine reports it); the rest of that batch is discarded and,
  // when it came from the immediate phase, the delayed phase waits for the next frame. Takes no
  // lock when both lists are empty.
  void EachFrame() override;

 private:
  static void RunAction(std::function<void()> action) noexcept;
  // Builds the item in place in _actions, under its lock.
  template <class... Args>
  void AppendNow(Args&&... args);
  void AppendDelayed(DelayedQueueItem&& item, float delay);
  // Calls the wake hook unless a wake is outstanding (wakePending_).
  void Wake();

  static inline std::atomic<std::int32_t> numThreads{0};
  static inline std::atomic<Loom*> _current{nullptr};
  static inline std::atomic<bool> initialized{false};
  static inline std::atomic<std::int32_t> liveInstances{0};
  static inline Mutex wakeLock;
  static inline std::function<void()> wakeHook CREEL_GUARDED_BY(wakeLock);

  QueueLock actionsLock_;
  std::vector<NoDelayedQueueItem> _actions CREEL_GUARDED_BY(actionsLock_);
  std::atomic<bool> hasActions_{false};  // !_actions.empty(), written under its lock
  QueueLock delayedLock_;
  std::vector<DelayedQueueItem> _delayed CREEL_GUARDED_BY(delayedLock_);
  std::atomic<bool> hasDelayed_{false};  // !_delayed.empty(), written under its lock
  // A wake has been asked for since the last per-frame step began (cleared at its start, before
  // the lists are taken, so an item queued after that asks again).
  std::atomic<bool> wakePending_{false};
  // Main-thread scratch lists, refilled each frame.
  std::vector<NoDelayedQueueItem> _currentActions;
  std::vector<DelayedQueueItem> _currentDelayed;
  bool counted_ = false;  // this instance has been created (counted in liveInstances)
};

}  // namespace creel
