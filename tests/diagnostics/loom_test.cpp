/*
 * Checks how Loom carries callbacks to the main thread and how it bounds its background tasks.
 * Queued work waits until the engine runs a frame, which first runs the immediate items and then
 * the delayed ones that have fallen due by the frame clock. The fixtures drive that clock by hand,
 * so due times are exact and need no sleeping. Further tests cover the wake hook, the life of the
 * current dispatcher and RunAsync, whose bound and thread count are process-wide and must be idle
 * or restored between tests.
 */
#include "diagnostics/loom.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "host/scene_object.h"

namespace creel {
namespace {

using namespace std::chrono_literals;

// Waits, bounded, until done() holds.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The limit is looked at only after done() has failed, so the condition is tried at least once
    // even with a limit of zero.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// An engine whose scene holds a Loom component, and a record of what ran, in order.
class LoomFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock goes back to 0 before the component exists, so nothing done ahead of the first
    // frame can see a time left by an earlier test.
    host::FrameClock::Set(0.0F);
    // Adding the component before Start matters: in a running application without a dispatcher,
    // Loom::Current() would create an object of its own.
    loom_ = &engine_.CreateObject("Dispatcher").AddComponent<Loom>();
    engine_.Start();
    engine_.Frame(0.0F);
  }

  // A callback that records its name when it runs.
  std::function<void()> Note(std::string name) {
    // The record needs no lock, because these callbacks run inside engine_.Frame on the test's
    // thread even when a worker queued them.
    return [this, name = std::move(name)] { ran_.push_back(name); };
  }
  std::function<void(std::any)> NoteArg(std::string name) {
    return [this, name = std::move(name)](const std::any&) { ran_.push_back(name); };
  }
  // Runs one frame at the given clock and returns what ran in it.
  std::vector<std::string> Frame(float clock) {
    // Cleared first, so the result holds this frame's names only; names recorded by earlier frames
    // are lost.
    ran_.clear();
    engine_.Frame(clock);
    return ran_;
  }

  host::Engine engine_;
  Loom* loom_ = nullptr;
  std::vector<std::string> ran_;
};

using Names = std::vector<std::string>;

TEST_F(LoomFrames, SceneComponentBecomesCurrentWithoutCreatingAnObject) {
  EXPECT_EQ(Loom::Current(), loom_);
  EXPECT_TRUE(Loom::IsInitialized());
  EXPECT_EQ(engine_.Find("Loom"), nullptr);
  EXPECT_EQ(engine_.Roots().size(), 1U);
}

TEST_F(LoomFrames, ImmediateItemsRunAtTheNextFrameInQueuingOrder) {
  Loom::QueueOnMainThread(Note("A"));
  Loom::QueueOnMainThread(NoteArg("B"), std::any{});
  Loom::QueueOnMainThread(NoteArg("C"), std::any{}, 0.0F);
  // Queuing does not run anything at once, even when the caller is already on the main thread.
  EXPECT_TRUE(ran_.empty());
  // The three overloads share one order, and an explicit delay of 0 counts as immediate.
  EXPECT_EQ(Frame(0.016F), (Names{"A", "B", "C"}));
  EXPECT_EQ(Frame(0.032F), Names{});
}

TEST_F(LoomFrames, WorkQueuedByACallbackRunsAtTheFollowingFrame) {
  Loom::QueueOnMainThread([this] {
    ran_.push_back("outer");
    Loom::QueueOnMainThread(Note("inner"));
  });
  // An item queued while a batch runs is not added to that batch, so a callback that queues itself
  // again cannot keep one frame going forever.
  EXPECT_EQ(Frame(1.0F), Names{"outer"});
  EXPECT_EQ(Frame(2.0F), Names{"inner"});
}

TEST_F(LoomFrames, ItemFromAWorkerRunsOnTheMainThreadWithItsParam) {
  const auto main_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  int received = 0;
  std::thread worker([&] {
    Loom::QueueOnMainThread(
        [&](std::any param) {
          ran_on = std::this_thread::get_id();
          received = std::any_cast<int>(param);
        },
        std::any(42));
  });
  // The join guarantees that the item is queued before the frame below, and the check after it
  // shows that the worker did not run the callback itself.
  worker.join();
  EXPECT_EQ(received, 0);
  engine_.Frame(0.016F);
  EXPECT_EQ(received, 42);
  EXPECT_EQ(ran_on, main_thread);
}

TEST_F(LoomFrames, DelayedItemsRunAtTheFirstFrameAtOrPastTheirDueTime) {
  // Due at 2 and at 1, queued in that order.
  Loom::QueueOnMainThread(NoteArg("two"), std::any{}, 2.0F);
  Loom::QueueOnMainThread(NoteArg("one"), std::any{}, 1.0F);
  EXPECT_EQ(Frame(0.5F), Names{});
  EXPECT_EQ(Frame(1.0F), Names{"one"});
  EXPECT_EQ(Frame(1.99F), Names{});
  EXPECT_EQ(Frame(2.0F), Names{"two"});
  EXPECT_EQ(Frame(3.0F), Names{});
}

TEST_F(LoomFrames, ItemsDueInTheSameFrameRunInQueuingOrder) {
  Loom::QueueOnMainThread(NoteArg("two"), std::any{}, 2.0F);
  Loom::QueueOnMainThread(NoteArg("one"), std::any{}, 1.0F);
  Loom::QueueOnMainThread(NoteArg("half"), std::any{}, 0.5F);
  // All three are due by 5, and they run as queued, not sorted by their due times of 2, 1 and 0.5.
  EXPECT_EQ(Frame(5.0F), (Names{"two", "one", "half"}));
}

TEST_F(LoomFrames, DueTimeCountsFromTheClockWhenQueued) {
  engine_.Frame(10.0F);
  // The delay is added to the clock at the moment of queuing: 10 + 1 = 11, so the frame at 10.5 is
  // too early.
  std::thread worker([this] { Loom::QueueOnMainThread(NoteArg("late"), std::any{}, 1.0F); });
  worker.join();
  EXPECT_EQ(Frame(10.5F), Names{});
  EXPECT_EQ(Frame(11.0F), Names{"late"});
}

TEST_F(LoomFrames, NegativeDelayRunsNextFrameAfterTheImmediateItems) {
  Loom::QueueOnMainThread(NoteArg("past"), std::any{}, -1.0F);
  Loom::QueueOnMainThread(NoteArg("zero"), std::any{}, -0.0F);  // negative zero is no delay
  Loom::QueueOnMainThread(Note("now"));
  Loom::QueueOnMainThread(NoteArg("tiny"), std::any{}, 1e-30F);  // any other value is a delay
  // Only a delay equal to zero joins the immediate items. The -1 gives a due time already past and
  // 1e-30 one that is reached at 0.016, yet both wait for the delayed phase, behind "now".
  EXPECT_EQ(Frame(0.016F), (Names{"zero", "now", "past", "tiny"}));
}

TEST_F(LoomFrames, PastItemQueuedByAnImmediateCallbackRunsInTheSameFrame) {
  Loom::QueueOnMainThread([this] {
    ran_.push_back("immediate");
    // The clock is 1 inside this callback, so the due times are -4 and 2. The delayed phase picks
    // its items after the immediate batch has run, which is why "past" still makes this frame.
    Loom::QueueOnMainThread(NoteArg("past"), std::any{}, -5.0F);
    Loom::QueueOnMainThread(NoteArg("future"), std::any{}, 1.0F);
  });
  EXPECT_EQ(Frame(1.0F), (Names{"immediate", "past"}));
  EXPECT_EQ(Frame(1.5F), Names{});
  EXPECT_EQ(Frame(2.0F), Names{"future"});
}

TEST_F(LoomFrames, DueTimeThatIsNotANumberNeverRuns) {
  // The due time becomes NaN, and no clock value compares as at or past it. The item stays queued
  // without holding up "soon".
  Loom::QueueOnMainThread(NoteArg("never"), std::any{}, std::numeric_limits<float>::quiet_NaN());
  Loom::QueueOnMainThread(NoteArg("soon"), std::any{}, 1.0F);
  EXPECT_EQ(Frame(1.0F), Names{"soon"});
  EXPECT_EQ(Frame(1e30F), Names{});
}

TEST_F(LoomFrames, EmptyNoArgumentCallbackIsANoOp) {
  Loom::QueueOnMainThread(std::function<void()>{});
  Loom::QueueOnMainThread(Note("after"));
  host::ConsoleCapture console;
  EXPECT_EQ(Frame(1.0F), Names{"after"});
  EXPECT_TRUE(console.Texts(host::ConsoleLevel::Error).empty());
}

TEST_F(LoomFrames, FailingCallbackDiscardsTheRestOfItsBatchAndDefersTheDelayedPhase) {
  host::ConsoleCapture console;
  Loom::QueueOnMainThread(NoteArg("due"), std::any{}, -1.0F);
  Loom::QueueOnMainThread(Note("A"));
  Loom::QueueOnMainThread([] { throw std::runtime_error("boom"); });
  Loom::QueueOnMainThread(Note("C"));
  // The throw ends the whole step: "C" was already taken out with its batch and is lost, while
  // "due" was still in the delayed list and survives.
  EXPECT_EQ(Frame(1.0F), Names{"A"});
  EXPECT_EQ(console.Texts(host::ConsoleLevel::Error), std::vector<std::string>{"boom"});
  // The delayed phase runs at the next frame; "C" is gone for good.
  EXPECT_EQ(Frame(2.0F), Names{"due"});
  Loom::QueueOnMainThread(Note("later"));
  EXPECT_EQ(Frame(3.0F), Names{"later"});
}

TEST_F(LoomFrames, FailingDelayedCallbackDiscardsTheRestOfItsBatch) {
  host::ConsoleCapture console;
  Loom::QueueOnMainThread(NoteArg("d1"), std::any{}, 1.0F);
  Loom::QueueOnMainThread([](std::any) { throw std::runtime_error("late boom"); }, std::any{},
                          1.0F);
  Loom::QueueOnMainThread(NoteArg("d3"), std::any{}, 1.0F);
  Loom::QueueOnMainThread(NoteArg("d4"), std::any{}, 2.0F);
  // "d3" had been taken with the batch due at 1 and is lost with it; "d4" was not due yet, so it
  // stays queued.
  EXPECT_EQ(Frame(1.0F), Names{"d1"});
  EXPECT_EQ(console.Texts(host::ConsoleLevel::Error), std::vector<std::string>{"late boom"});
  EXPECT_EQ(Frame(2.0F), Names{"d4"});
}

TEST_F(LoomFrames, EmptyOneArgumentActionFailsWhenItsTurnComes) {
  host::ConsoleCapture console;
  Loom::QueueOnMainThread(NoteArg("before"), std::any{});
  // Unlike the empty callback without an argument, this one is really called, and calling an empty
  // std::function throws. The rest of the batch is then discarded as for any other failure.
  Loom::QueueOnMainThread(std::function<void(std::any)>{}, std::any{});
  Loom::QueueOnMainThread(NoteArg("discarded"), std::any{});
  EXPECT_EQ(Frame(1.0F), Names{"before"});
  EXPECT_EQ(console.Texts(host::ConsoleLevel::Error).size(), 1U);
  EXPECT_EQ(Frame(2.0F), Names{});
}

TEST_F(LoomFrames, DisablingTheCurrentDispatcherStopsQueuing) {
  Loom::QueueOnMainThread(Note("waiting"));
  Loom::QueueOnMainThread(NoteArg("waiting later"), std::any{}, 1.0F);
  loom_->SetEnabled(false);
  const std::size_t roots = engine_.Roots().size();

  EXPECT_EQ(Loom::Current(), nullptr);
  // All three overloads refuse work once the current dispatcher is gone. IsInitialized stays true
  // below, so it cannot tell a caller whether queuing will succeed.
  EXPECT_THROW(Loom::QueueOnMainThread(Note("no")), std::runtime_error);
  EXPECT_THROW(Loom::QueueOnMainThread(NoteArg("no"), std::any{}), std::runtime_error);
  EXPECT_THROW(Loom::QueueOnMainThread(NoteArg("no"), std::any{}, 1.0F), std::runtime_error);
  EXPECT_EQ(engine_.Roots().size(), roots);  // no new dispatcher is made
  EXPECT_TRUE(Loom::IsInitialized());

  // Queued work waits while the component is disabled, and runs once it is enabled again; it
  // does not become current again.
  EXPECT_EQ(Frame(5.0F), Names{});
  loom_->SetEnabled(true);
  EXPECT_EQ(Loom::Current(), nullptr);
  // Both items kept their place while disabled; the delayed one was due at 1 and is long overdue
  // at 6, yet still follows the immediate one.
  EXPECT_EQ(Frame(6.0F), (Names{"waiting", "waiting later"}));
  EXPECT_THROW(Loom::QueueOnMainThread(Note("no")), std::runtime_error);
  EXPECT_EQ(Frame(7.0F), Names{});
}

TEST_F(LoomFrames, LatestCreatedInstanceIsCurrent) {
  Loom& second = engine_.CreateObject("Second").AddComponent<Loom>();
  EXPECT_EQ(Loom::Current(), &second);
  loom_->SetEnabled(false);  // not current: changes nothing
  EXPECT_EQ(Loom::Current(), &second);
  second.SetEnabled(false);
  EXPECT_EQ(Loom::Current(), nullptr);
}

// A wake hook that counts its calls, removed again after each test (it is process-wide).
class LoomWakes : public LoomFrames {
 protected:
  void SetUp() override {
    // The base set-up runs a frame of its own, so the hook goes in afterwards.
    LoomFrames::SetUp();
    Loom::SetWakeHook([this] { ++wakes_; });
  }
  // The hook holds this fixture's address and would dangle if it outlived the test.
  void TearDown() override { Loom::SetWakeHook({}); }

  std::atomic<int> wakes_{0};
};

TEST_F(LoomWakes, ABurstOfItemsWakesOnceUntilTheNextStepBegins) {
  Loom::QueueOnMainThread(Note("A"));
  Loom::QueueOnMainThread(NoteArg("B"), std::any{});
  Loom::QueueOnMainThread(NoteArg("C"), std::any{}, 0.5F);
  // One wake covers all three items, the delayed one included, since no step has begun since the
  // first was queued.
  EXPECT_EQ(wakes_, 1);
  EXPECT_EQ(Frame(0.016F), (Names{"A", "B"}));
  EXPECT_EQ(Frame(0.032F), Names{});  // a frame with nothing queued asks for nothing
  EXPECT_EQ(wakes_, 1);
  // Once a step has begun, a delayed item wakes too (the program must learn its due time).
  Loom::QueueOnMainThread(NoteArg("D"), std::any{}, 2.0F);
  EXPECT_EQ(wakes_, 2);
  Loom::SetWakeHook({});
  (void)Frame(0.048F);
  Loom::QueueOnMainThread(Note("E"));
  EXPECT_EQ(wakes_, 2);  // removed: not called
}

TEST_F(LoomWakes, WorkQueuedByACallbackWakesForTheFollowingFrame) {
  // The step has already begun when "inner" is queued, so it asks for a second wake; without it a
  // program that sleeps between frames would leave "inner" waiting.
  Loom::QueueOnMainThread([this] {
    ran_.push_back("outer");
    Loom::QueueOnMainThread(Note("inner"));
  });
  EXPECT_EQ(wakes_, 1);
  EXPECT_EQ(Frame(0.016F), Names{"outer"});
  EXPECT_EQ(wakes_, 2);
  EXPECT_EQ(Frame(0.032F), Names{"inner"});
}

TEST_F(LoomWakes, NextDelayedDueIsTheEarliestDueTimeThatCanFallDue) {
  EXPECT_EQ(Loom::NextDelayedDue(), std::nullopt);
  // Sets the time without running a frame, so the items below are due at 1.5 and 1.25 and nothing
  // has run yet.
  host::FrameClock::Set(1.0F);
  Loom::QueueOnMainThread(NoteArg("late"), std::any{}, 0.5F);
  // A NaN due time must stay out of the minimum, or a sleeping main loop would be given a time
  // that cannot arrive.
  Loom::QueueOnMainThread(NoteArg("never"), std::any{}, std::numeric_limits<float>::quiet_NaN());
  Loom::QueueOnMainThread(NoteArg("soon"), std::any{}, 0.25F);
  Loom::QueueOnMainThread(Note("now"));  // immediate items have no due time
  EXPECT_EQ(Loom::NextDelayedDue(), std::optional<float>(1.25F));
  EXPECT_EQ(Frame(1.25F), (Names{"now", "soon"}));
  EXPECT_EQ(Loom::NextDelayedDue(), std::optional<float>(1.5F));
  EXPECT_EQ(Frame(1.5F), Names{"late"});
  EXPECT_EQ(Loom::NextDelayedDue(), std::nullopt);  // only the one that is not a number is left
  loom_->SetEnabled(false);                         // no current dispatcher
  EXPECT_EQ(Loom::NextDelayedDue(), std::nullopt);
}

// A main thread that runs a frame only when woken, as the window does, never misses an item that
// producers on other threads queue at any moment relative to its steps.
TEST(LoomWakeStress, FramesOnlyWhenWokenLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kItems = 20'000;
  host::Engine engine;
  engine.CreateObject("Dispatcher").AddComponent<Loom>();
  engine.Start();
  engine.Frame(0.0F);

  std::mutex lock;
  std::condition_variable woken;
  bool wake = false;
  Loom::SetWakeHook([&] {
    {
      // The flag changes under the same lock the waiter holds while testing it, so a wake cannot
      // slip in between that test and the wait.
      std::lock_guard hold(lock);
      wake = true;
    }
    woken.notify_one();
  });
  long long total = 0;  // main thread only
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&total, p] {
      for (int i = 0; i < kItems; ++i) {
        // Each producer yields at a different point in its count, which varies how the threads
        // interleave.
        if (i % 3 == p % 3) std::this_thread::yield();
        Loom::QueueOnMainThread([&total] { ++total; });
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  float clock = 0.0F;
  while (total < static_cast<long long>(kProducers) * kItems) {
    std::unique_lock hold(lock);
    // Only a wake (or the deadline) lets the loop go on: a lost wake stalls it.
    if (!woken.wait_until(hold, deadline, [&] { return wake; })) break;
    // Cleared before the frame, not after: an item queued during the frame sets the flag again,
    // and clearing it later would erase that wake and stall the loop.
    wake = false;
    // The hook takes this lock on the producers' threads, so holding it through the frame would
    // block them.
    hold.unlock();
    clock += 0.001F;
    engine.Frame(clock);
  }
  for (auto& t : producers) t.join();
  // The hook refers to locals of this test, so it is removed before they go, and only after the
  // producers that might be calling it have ended.
  Loom::SetWakeHook({});
  EXPECT_EQ(total, static_cast<long long>(kProducers) * kItems);
}

TEST(LoomLifecycle, NoDispatcherBeforeTheApplicationRuns) {
  host::Engine engine;
  ASSERT_FALSE(host::Application::IsRunning());
  EXPECT_EQ(Loom::Current(), nullptr);
  EXPECT_FALSE(Loom::IsInitialized());
  // The engine exists but was not started, so queuing throws and, as the next check shows, leaves
  // no object behind.
  EXPECT_THROW(Loom::QueueOnMainThread([] {}), std::runtime_error);
  EXPECT_TRUE(engine.Roots().empty());
}

TEST(LoomLifecycle, FirstUseInARunningApplicationCreatesTheDispatcherObject) {
  host::Engine engine;
  engine.CreateObject("Screen");
  engine.Start();
  Loom* current = Loom::Current();
  ASSERT_NE(current, nullptr);
  host::SceneObject* object = engine.Find("Loom");
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->GetComponent<Loom>(), current);
  EXPECT_TRUE(object->SurvivesSceneChanges());
  EXPECT_TRUE(current->IsActive());
  // Later uses reuse it.
  EXPECT_EQ(Loom::Current(), current);
  EXPECT_EQ(engine.Roots().size(), 2U);

  int runs = 0;
  Loom::QueueOnMainThread([&runs] { ++runs; });
  engine.Frame(0.016F);
  EXPECT_EQ(runs, 1);
}

TEST(LoomLifecycle, ANewEngineGetsItsOwnDispatcher) {
  {
    host::Engine first;
    first.Start();
    // This use makes the first engine's dispatcher, so the null check after the block tests a
    // pointer that really had to be cleared.
    ASSERT_NE(Loom::Current(), nullptr);
  }
  EXPECT_EQ(Loom::Current(), nullptr);  // the old one went with its scene
  host::Engine second;
  second.Start();
  Loom* current = Loom::Current();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(second.Find("Loom")->GetComponent<Loom>(), current);
}

// Restores the process-wide bound after a test changed it.
struct BoundGuard {
  // Read when the guard is built, so the guard must come before the change. The destructor also
  // runs when a failed ASSERT returns early.
  std::int32_t saved = Loom::maxThreads.load();
  ~BoundGuard() { Loom::maxThreads.store(saved); }
};

TEST(LoomRunAsync, RunsOnAPoolThreadAndFailuresLeaveNoTrace) {
  // The count is process-wide, so a task left over from an earlier test would upset the waits
  // below.
  ASSERT_TRUE(WaitUntil([] { return Loom::NumThreads() == 0; }));
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> other_thread{false};
  std::atomic<int> ran{0};
  Loom::RunAsync([&] {
    other_thread = std::this_thread::get_id() != caller;
    // Counted last, so once the wait below sees the total, other_thread has been written too.
    ++ran;
  });
  Loom::RunAsync([&] {
    ++ran;
    throw std::runtime_error("dropped");
  });
  Loom::RunAsync([&] {
    ++ran;
    throw 7;  // not even an exception type
  });
  Loom::RunAsync(std::function<void()>{});
  // Each count rises before its task throws, so the wait also needs the thread count at 0 to know
  // that the failed tasks gave their places back. The empty function adds nothing, hence 3 and not
  // 4.
  ASSERT_TRUE(WaitUntil([&] { return ran == 3 && Loom::NumThreads() == 0; }));
  EXPECT_TRUE(other_thread);
  // The pool still works after the failures.
  Loom::RunAsync([&] { ++ran; });
  EXPECT_TRUE(WaitUntil([&] { return ran == 4 && Loom::NumThreads() == 0; }));
}

TEST(LoomRunAsync, BlocksAtTheBoundUntilATaskFinishes) {
  ASSERT_TRUE(WaitUntil([] { return Loom::NumThreads() == 0; }));
  BoundGuard guard;
  Loom::maxThreads = 2;
  std::promise<void> release_first;
  std::promise<void> release_second;
  // A shared future is used because std::function needs a copyable callable, and a plain
  // std::future can only be moved.
  Loom::RunAsync([f = release_first.get_future().share()] { f.wait(); });
  Loom::RunAsync([f = release_second.get_future().share()] { f.wait(); });
  // Checked without waiting, so a task must be counted before RunAsync returns, not when it starts
  // to run.
  ASSERT_EQ(Loom::NumThreads(), 2);

  std::atomic<bool> returned{false};
  std::atomic<bool> third_ran{false};
  // The third call is expected to block, so it gets its own thread and leaves this one free to
  // release a place.
  std::thread caller([&] {
    Loom::RunAsync([&] { third_ran = true; });
    returned = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(returned);
  EXPECT_FALSE(third_ran);
  EXPECT_EQ(Loom::NumThreads(), 2);

  // Frees one of the two places while the second task still holds the other, so a single finished
  // task must be enough to let the third in.
  release_first.set_value();
  EXPECT_TRUE(WaitUntil([&] { return returned && third_ran.load(); }));
  caller.join();
  release_second.set_value();
  EXPECT_TRUE(WaitUntil([] { return Loom::NumThreads() == 0; }));
}

TEST(LoomRunAsync, BoundHoldsWithManyCallersAtOnce) {
  ASSERT_TRUE(WaitUntil([] { return Loom::NumThreads() == 0; }));
  BoundGuard guard;
  Loom::maxThreads = 3;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::atomic<int> most_counted{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 12; ++i) {
    callers.emplace_back([&] {
      Loom::RunAsync([&] {
        const int now = ++running;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends either with this value stored or with
        // another task's value at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        const int counted = Loom::NumThreads();
        seen = most_counted.load();
        while (counted > seen && !most_counted.compare_exchange_weak(seen, counted)) {
        }
        // Keeps tasks alive long enough to overlap; instant ones might finish one by one and leave
        // the bound untested.
        std::this_thread::sleep_for(20ms);
        --running;
        ++done;
      });
    });
  }
  for (auto& c : callers) c.join();
  // Joining the callers only means that the tasks were handed over. They still use the counters on
  // this stack, so the test waits for all 12 to finish.
  ASSERT_TRUE(WaitUntil([&] { return done == 12 && Loom::NumThreads() == 0; }));
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(most_counted.load(), 3);
  EXPECT_GE(most.load(), 1);
}

TEST(LoomStress, EightProducersLoseNothingAndKeepTheirOrder) {
  constexpr int kProducers = 8;
  constexpr int kItems = 100'000;
  host::Engine engine;
  engine.CreateObject("Dispatcher").AddComponent<Loom>();
  engine.Start();

  const auto main_thread = std::this_thread::get_id();
  std::vector<int> next(kProducers, 0);  // main thread only
  long long out_of_order = 0;
  long long off_main = 0;
  long long total = 0;
  auto record = [&](int producer, int index) {
    if (std::this_thread::get_id() != main_thread) ++off_main;
    if (index != next[producer]) ++out_of_order;
    // Continues from the index just seen, so one missing item counts as a single break in order
    // and not as one for each item after it.
    next[producer] = index + 1;
    ++total;
  };

  std::atomic<int> finished{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        // Even and odd items use different overloads, so the order check also covers the order
        // between the two.
        if (i % 2 == 0) {
          Loom::QueueOnMainThread([&record, p, i] { record(p, i); });
        } else {
          Loom::QueueOnMainThread(
              [&record, p](std::any param) { record(p, std::any_cast<int>(param)); }, std::any(i));
        }
      }
      ++finished;
    });
  }
  float clock = 0.0F;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((finished < kProducers || total < kProducers * kItems) &&
         std::chrono::steady_clock::now() < deadline) {
    clock += 0.016F;
    engine.Frame(clock);
    std::this_thread::sleep_for(100us);
  }
  for (auto& t : producers) t.join();
  // Picks up anything queued after the loop's last frame, which can happen when the deadline ends
  // the loop while producers are still running.
  engine.Frame(clock + 1.0F);
  EXPECT_EQ(total, static_cast<long long>(kProducers) * kItems);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(off_main, 0);
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(next[p], kItems);
}

}  // namespace
}  // namespace creel
