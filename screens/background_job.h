// BackgroundJob: runs one piece of work at a time on a worker thread of its own and hands what
// came of it back to the main thread through the dispatcher (Loom): the work's progress, and
// then exactly one outcome per run: its result, its failure (any exception, std::bad_alloc
// included), or that it stopped because it was cancelled.
//
// The work receives a JobProgress: it reports how far it is (0 to 1) as often as it likes (the
// reports are merged: the main thread sees the latest one) and asks, at every step it can stop
// at, whether the person cancelled (ThrowIfCancelled ends the work with JobCancelled). Progress
// reaches the screen only once the run has taken kRevealSeconds, so a quick job shows none. A
// cancel is a request: work that has passed the point where it can stop (a file already
// replaced) still ends with its result, and the screen says so.
//
// Ownership: the job owns its worker threads and the handlers of the current run. The work must
// not refer to the component that started it (it runs on another thread): it takes copies of
// what it needs. Its result is moved into the std::any the done handler gets.
// Threads: every member on the main thread only; the handlers run on the main thread; the work
// on the worker thread, where JobProgress may be used. The worker is joined when its outcome is
// handed over (it has only to return by then). The destructor cancels and waits for the worker,
// so the work must check for a cancel between its steps.
#pragma once

#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace creel {

// Thrown by JobProgress::ThrowIfCancelled: the work stopped because a cancel was asked for.
class JobCancelled : public std::runtime_error {
 public:
  JobCancelled() : std::runtime_error("cancelled") {}
};

namespace job_detail {
struct RunState;
}  // namespace job_detail

// The worker's side of a run. Thread: the worker (any thread, in fact; every member is atomic).
class JobProgress {
 public:
  explicit JobProgress(std::shared_ptr<job_detail::RunState> run) : run_(std::move(run)) {}

  // Whether a cancel has been asked for.
  [[nodiscard]] bool CancelRequested() const noexcept;
  // Throws JobCancelled when a cancel has been asked for.
  void ThrowIfCancelled() const;
  // How far the work is, 0 to 1 (clamped; not a number counts as 0).
  void Report(double fraction) noexcept;

 private:
  std::shared_ptr<job_detail::RunState> run_;
};

class BackgroundJob {
 public:
  // How long a run goes before its progress is shown (frame-clock seconds).
  static constexpr float kRevealSeconds = 0.3F;

  struct Handlers {
    std::function<void(double)> progress;            // the latest fraction, once revealed
    std::function<void(std::any& result)> done;      // the work returned
    std::function<void(std::exception_ptr)> failed;  // the work threw (not JobCancelled)
    std::function<void()> cancelled;                 // the work threw JobCancelled
  };

  BackgroundJob() = default;
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // Starts `work` on a new worker thread. Throws std::logic_error while a run is in progress
  // (until its outcome has been handed over), and std::system_error when no thread can be made.
  void Start(std::function<std::any(JobProgress&)> work, Handlers handlers);
  // Asks the current run to stop (nothing when none runs). Its outcome still comes.
  void Cancel() noexcept;
  // A run has started and its outcome has not been handed over yet.
  [[nodiscard]] bool Running() const noexcept { return current_ != nullptr; }
  // A cancel has been asked for the current run.
  [[nodiscard]] bool CancelRequested() const noexcept;
  // Hands over what the worker has posted (progress, the outcome). The queued callbacks call
  // it; a component may also call it at each frame. Cheap when there is nothing.
  void Poll();
  // For tests and tools: blocks until the current run's work has ended (its outcome is then
  // handed over by the next Poll or frame).
  void WaitForWork();

 private:
  // Joins the threads whose work has ended; `all`: every thread, waiting for them.
  void Reap(bool all);

  // The dispatcher callbacks of a run hold this; it is cleared when the job goes, so that a
  // callback queued before that does nothing.
  struct Anchor {
    BackgroundJob* job = nullptr;  // main thread only
  };

  std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>(Anchor{this});
  std::shared_ptr<job_detail::RunState> current_;
  Handlers handlers_;
  struct Worker {
    std::shared_ptr<job_detail::RunState> run;
    std::thread thread;
  };
  std::vector<Worker> workers_;
};

}  // namespace creel
