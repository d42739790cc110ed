/*
 * Drives BackgroundJob with an engine whose frames the tests run by hand, and checks which handler
 * is called, on which thread and at what clock. The work runs on a thread of its own, but its
 * outcome is handed over only during a frame, so a test starts a job and then pumps frames until
 * the awaited state shows. Handlers write the fixture's plain fields on the test's thread, while
 * flags shared with the work are atomic. Those flags also hold the work at chosen points, so that
 * the order of events does not depend on timing.
 */
#include "screens/background_job.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/loom.h"
#include "host/engine.h"
#include "host/platform.h"

namespace creel {
namespace {

using namespace std::chrono_literals;

// An engine with a dispatcher, frames at a clock the test sets, and what the handlers saw.
class JobFrames : public ::testing::Test {
 protected:
  // The frame clock is set through a static call and is not part of this engine, so it is put to
  // zero before the first frame.
  void SetUp() override {
    host::FrameClock::Set(0.0F);
    engine_.CreateObject("Dispatcher").AddComponent<Loom>();
    engine_.Start();
    engine_.Frame(0.0F);
  }

  // Runs frames at `clock` until done() holds (bounded by a generous wall-clock limit).
  template <class F>
  bool FramesUntil(F done, float clock = 0.0F) {
    // The limit is real time, while the engine's clock stays at `clock`. However long a job takes,
    // frames at 0 never bring it to the reveal time.
    const auto end = std::chrono::steady_clock::now() + 10s;
    // The condition is tested before a frame is run, so one that already holds costs no frame.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      engine_.Frame(clock);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // The handlers hold `this`, and done casts to std::string, so work started with them has to
  // return a string; another type would make the cast throw.
  BackgroundJob::Handlers Recording() {
    return {
        .progress = [this](double f) { progress_.push_back(f); },
        .done =
            [this](std::any& r) {
              doneOnMain_ = std::this_thread::get_id() == main_;
              result_ = std::any_cast<std::string>(r);
            },
        .failed = [this](std::exception_ptr e) { error_ = e; },
        .cancelled = [this] { cancelled_ = true; },
    };
  }
  // Nothing resets these fields between runs; a test that runs several jobs must clear the last
  // outcome itself, or this holds at once.
  [[nodiscard]] bool Over() const { return result_ || error_ || cancelled_; }

  host::Engine engine_;
  // Taken when the fixture is built, on the thread that later runs the frames.
  std::thread::id main_ = std::this_thread::get_id();
  std::vector<double> progress_;
  std::optional<std::string> result_;
  std::exception_ptr error_;
  bool cancelled_ = false;
  bool doneOnMain_ = false;
};

TEST_F(JobFrames, TheResultComesBackOnTheMainThreadAtAFrame) {
  BackgroundJob job;
  std::atomic<bool> ranElsewhere{false};
  job.Start(
      [&, main = main_](JobProgress&) -> std::any {
        ranElsewhere = std::this_thread::get_id() != main;
        return std::string("caught");
      },
      Recording());
  EXPECT_TRUE(job.Running());
  // Waits for the work alone and runs no frame, so the outcome exists by now but has not been
  // handed over.
  job.WaitForWork();
  EXPECT_FALSE(result_) << "an outcome is handed over at a frame, not on the worker";
  ASSERT_TRUE(FramesUntil([&] { return Over(); }));
  EXPECT_EQ(result_, "caught");
  EXPECT_TRUE(doneOnMain_);
  EXPECT_TRUE(ranElsewhere);
  EXPECT_FALSE(job.Running());
  EXPECT_TRUE(progress_.empty()) << "a quick job shows no progress";
}

TEST_F(JobFrames, EveryFailureReachesTheScreenAndCancelIsItsOwnOutcome) {
  struct Case {
    const char* what;
    std::function<std::any(JobProgress&)> work;
  };
  const std::vector<Case> cases = {
      {"runtime_error", [](JobProgress&) -> std::any { throw std::runtime_error("disk"); }},
      {"bad_alloc", [](JobProgress&) -> std::any { throw std::bad_alloc(); }},
      {"not an exception type", [](JobProgress&) -> std::any { throw 42; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the previous case's error would end the wait below before the new job had
    // reported.
    error_ = nullptr;
    BackgroundJob job;
    job.Start(c.work, Recording());
    ASSERT_TRUE(FramesUntil([&] { return Over(); }));
    ASSERT_TRUE(error_);
    EXPECT_FALSE(result_);
    EXPECT_FALSE(cancelled_);
  }
  // error_ still holds the last case, the thrown 42, which must arrive with its own type and
  // value.
  try {
    std::rethrow_exception(error_);
  } catch (int value) {
    EXPECT_EQ(value, 42);
  }

  error_ = nullptr;
  BackgroundJob job;
  std::atomic<bool> started{false};
  job.Start(
      [&](JobProgress& progress) -> std::any {
        started = true;
        // The loop has no other way out than the exception from ThrowIfCancelled, which must count
        // as cancelled and not as failed.
        while (true) {
          progress.ThrowIfCancelled();
          std::this_thread::sleep_for(1ms);
        }
      },
      Recording());
  ASSERT_TRUE(FramesUntil([&] { return started.load(); }));
  job.Cancel();
  EXPECT_TRUE(job.CancelRequested());
  ASSERT_TRUE(FramesUntil([&] { return Over(); }));
  EXPECT_TRUE(cancelled_);
  EXPECT_FALSE(error_);
}

TEST_F(JobFrames, WorkPastItsLastStopStillEndsWithItsResultAfterACancel) {
  BackgroundJob job;
  std::atomic<bool> release{false};
  job.Start(
      [&](JobProgress&) -> std::any {
        while (!release) std::this_thread::sleep_for(1ms);
        return std::string("written");  // never asks whether it was cancelled
      },
      Recording());
  // The cancel comes before the release, so the request surely stands while the work is still
  // running. How the work ends decides the outcome, not the request.
  job.Cancel();
  release = true;
  ASSERT_TRUE(FramesUntil([&] { return Over(); }));
  EXPECT_EQ(result_, "written");
  EXPECT_FALSE(cancelled_);
}

TEST_F(JobFrames, ProgressShowsOnlyAfterTheRevealTimeAndThenTheLatestReport) {
  BackgroundJob job;
  std::atomic<int> step{0};
  std::atomic<bool> finish{false};
  // `step` passes the turn: the work sets 1 after its first report, the test answers 2, and the
  // work sets 3 after the rest.
  job.Start(
      [&](JobProgress& progress) -> std::any {
        progress.Report(0.1);
        step = 1;
        while (step < 2) std::this_thread::sleep_for(1ms);
        // These are 44 reports, from 0.02 to 0.45. The last is 45 / 100.0, the same double as
        // 0.45, so the test may compare with ==.
        for (int i = 2; i <= 45; ++i) progress.Report(i / 100.0);
        step = 3;
        while (!finish) std::this_thread::sleep_for(1ms);
        return std::string("done");
      },
      Recording());
  ASSERT_TRUE(FramesUntil([&] { return step.load() == 1; }));
  // Only the clock counts, not the number of frames: five frames at 0.1 still show nothing.
  for (int i = 0; i < 5; ++i) engine_.Frame(0.1F);
  EXPECT_TRUE(progress_.empty()) << "nothing is shown before the reveal time";

  // A frame at exactly the reveal time is already late enough, as the job started at clock 0.
  engine_.Frame(BackgroundJob::kRevealSeconds);
  ASSERT_EQ(progress_.size(), 1U) << "the reveal shows the latest report at once";
  EXPECT_DOUBLE_EQ(progress_.back(), 0.1);

  step = 2;
  ASSERT_TRUE(FramesUntil([&] { return step.load() == 3; }, 1.0F));
  ASSERT_TRUE(FramesUntil([&] { return !progress_.empty() && progress_.back() == 0.45; }, 1.0F));
  EXPECT_LE(progress_.size(), 45U) << "reports are merged, never queued one by one";
  // The work is held until the last report has been seen, so that its end cannot overtake it.
  finish = true;
  ASSERT_TRUE(FramesUntil([&] { return Over(); }, 1.0F));
  EXPECT_EQ(result_, "done");
}

TEST_F(JobFrames, OneRunAtATimeAndAHandlerMayStartTheNext) {
  BackgroundJob job;
  std::atomic<bool> release{false};
  std::vector<std::string> outcomes;
  const auto wait = [&](JobProgress&) -> std::any {
    while (!release) std::this_thread::sleep_for(1ms);
    return std::string("one");
  };
  BackgroundJob::Handlers chain;
  chain.done = [&](std::any& r) {
    outcomes.push_back(std::any_cast<std::string>(r));
    if (outcomes.size() == 1) {
      BackgroundJob::Handlers last;
      last.done = [&](std::any& again) { outcomes.push_back(std::any_cast<std::string>(again)); };
      // Starting from inside done works only if the first run no longer counts as running when its
      // handler is called.
      job.Start([](JobProgress&) -> std::any { return std::string("two"); }, last);
    }
  };
  job.Start(wait, chain);
  // `release` is still false, so the first run cannot have ended and the second start must be
  // refused.
  EXPECT_THROW(job.Start(wait, {}), std::logic_error);
  release = true;
  ASSERT_TRUE(FramesUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"one", "two"}));
}

TEST_F(JobFrames, AJobThatGoesWhileItsWorkRunsCancelsItAndNoHandlerRunsAfterwards) {
  std::atomic<bool> started{false};
  std::atomic<bool> sawCancel{false};
  {
    BackgroundJob job;
    job.Start(
        [&](JobProgress& progress) -> std::any {
          started = true;
          while (!progress.CancelRequested()) std::this_thread::sleep_for(1ms);
          sawCancel = true;
          return std::string("late");
        },
        Recording());
    ASSERT_TRUE(FramesUntil([&] { return started.load(); }));
  }
  // Read straight after the block without waiting, so it holds only if the destructor waited for
  // the work.
  EXPECT_TRUE(sawCancel) << "the destructor asked the work to stop and waited for it";
  // These frames give a leftover outcome the chance to arrive; the returned "late" must reach no
  // handler.
  for (int i = 0; i < 5; ++i) engine_.Frame(1.0F);
  EXPECT_FALSE(Over());
}

}  // namespace
}  // namespace creel
