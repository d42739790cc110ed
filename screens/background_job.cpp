#include "screens/background_job.h"

#include <cmath>
#include <condition_variable>
#include <utility>

#include "diagnostics/loom.h"
#include "host/thread_safety.h"

namespace creel {
namespace job_detail {

struct RunState {
  std::atomic<bool> cancel{false};
  std::atomic<int> permille{0};             // the latest report
  std::atomic<bool> revealed{false};        // progress may be shown (set on the main thread)
  std::atomic<bool> progressQueued{false};  // a Poll for progress is queued and has not run
  std::atomic<bool> exited{false};          // the worker function has returned
  std::function<void()> wake;               // queues a Poll on the main thread; set before start

  Mutex lock;
  std::condition_variable endedSignal;
  bool ended CREEL_GUARDED_BY(lock) = false;
  std::any result CREEL_GUARDED_BY(lock);
  std::exception_ptr error CREEL_GUARDED_BY(lock);
  bool cancelled CREEL_GUARDED_BY(lock) = false;

  // Queues a Poll; a dispatcher that cannot take it leaves the outcome to the next Poll that
  // a frame makes.
  void Wake() noexcept {
    try {
      wake();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the frame's own Poll hands it over
    }
  }
};

}  // namespace job_detail

using job_detail::RunState;

bool JobProgress::CancelRequested() const noexcept {
  return run_->cancel.load(std::memory_order_acquire);
}

void JobProgress::ThrowIfCancelled() const {
  if (CancelRequested()) throw JobCancelled();
}

void JobProgress::Report(double fraction) noexcept {
  if (!(fraction >= 0.0)) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  const int value = static_cast<int>(std::lround(fraction * 1000.0));
  if (run_->permille.exchange(value, std::memory_order_acq_rel) == value) return;
  if (!run_->revealed.load(std::memory_order_acquire)) return;
  if (run_->progressQueued.exchange(true, std::memory_order_acq_rel)) return;
  run_->Wake();
}

BackgroundJob::~BackgroundJob() {
  anchor_->job = nullptr;
  if (current_) current_->cancel.store(true, std::memory_order_release);
  Reap(true);
}

void BackgroundJob::Start(std::function<std::any(JobProgress&)> work, Handlers handlers) {
  if (current_) throw std::logic_error("a background job is still running");
  Reap(false);
  auto run = std::make_shared<RunState>();
  std::shared_ptr<Anchor> anchor = anchor_;
  run->wake = [anchor] {
    Loom::QueueOnMainThread([anchor] {
      if (anchor->job != nullptr) anchor->job->Poll();
    });
  };
  // The reveal: after kRevealSeconds the latest progress is shown, and later reports ask for a
  // Poll of their own.
  Loom::QueueOnMainThread(
      [anchor, weak = std::weak_ptr<RunState>(run)](const std::any&) {
        const std::shared_ptr<RunState> due = weak.lock();
        if (!due || anchor->job == nullptr || anchor->job->current_ != due) return;
        due->revealed.store(true, std::memory_order_release);
        due->progressQueued.store(true, std::memory_order_release);
        anchor->job->Poll();
      },
      {}, kRevealSeconds);
  std::thread thread([run, work = std::move(work)]() mutable {
    JobProgress progress(run);
    std::any result;
    std::exception_ptr error;
    bool cancelled = false;
    try {
      result = work(progress);
    } catch (const JobCancelled&) {
      cancelled = true;
    } catch (...) {
      error = std::current_exception();
    }
    work = nullptr;  // what the work captured goes on this thread, before the outcome is told
    {
      MutexLock guard(run->lock);
      run->result = std::move(result);
      run->error = std::move(error);
      run->cancelled = cancelled;
      run->ended = true;
    }
    run->endedSignal.notify_all();
    run->Wake();
    run->exited.store(true, std::memory_order_release);
  });
  workers_.push_back(Worker{run, std::move(thread)});
  current_ = std::move(run);
  handlers_ = std::move(handlers);
}

void BackgroundJob::Cancel() noexcept {
  if (current_) current_->cancel.store(true, std::memory_order_release);
}

bool BackgroundJob::CancelRequested() const noexcept {
  return current_ && current_->cancel.load(std::memory_order_acquire);
}

void BackgroundJob::Poll() {
  if (!current_) return;
  const std::shared_ptr<RunState> run = current_;
  bool ended = false;
  {
    MutexLock guard(run->lock);
    ended = run->ended;
  }
  if (!ended) {
    if (!run->revealed.load(std::memory_order_acquire)) return;
    if (!run->progressQueued.exchange(false, std::memory_order_acq_rel)) return;
    if (handlers_.progress)
      handlers_.progress(run->permille.load(std::memory_order_acquire) / 1000.0);
    return;
  }
  // The outcome: the run is over before its handler runs, so that the handler may start
  // another.
  std::any result;
  std::exception_ptr error;
  bool cancelled = false;
  {
    MutexLock guard(run->lock);
    result = std::move(run->result);
    error = std::move(run->error);
    cancelled = run->cancelled;
  }
  Handlers handlers = std::move(handlers_);
  handlers_ = {};
  current_ = nullptr;
  // The worker has only to tell the dispatcher and return: it is joined now, so that no thread
  // of a finished run outlives the handing over.
  for (auto it = workers_.begin(); it != workers_.end(); ++it) {
    if (it->run != run) continue;
    if (it->thread.joinable()) it->thread.join();
    workers_.erase(it);
    break;
  }
  Reap(false);
  if (cancelled) {
    if (handlers.cancelled) handlers.cancelled();
  } else if (error) {
    if (handlers.failed) handlers.failed(error);
  } else if (handlers.done) {
    handlers.done(result);
  }
}

void BackgroundJob::WaitForWork() {
  if (!current_) return;
  UniqueLock guard(current_->lock);
  while (!current_->ended) current_->endedSignal.wait(guard.Native());
}

void BackgroundJob::Reap(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || it->run->exited.load(std::memory_order_acquire)) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace creel
