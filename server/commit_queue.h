// CommitQueue: the server's commit thread, which stores feedback durably in batches.
//
// The network side pushes each received message with a completion and a source (its connection).
// The commit thread takes the messages that have gathered while the previous commit was running
// and writes them in one transaction (group commit), so many clients share one disk sync. A
// batch takes waiting messages in push order up to a count and a byte size; a message that does
// not fit (unless it is the first) waits for the next batch together with every later message
// of its source, while the smaller messages of other sources behind it still go in. So a source
// with many large messages waiting does not make the others wait behind all of them, and each
// source's messages stay in push order. The byte size should leave room for small messages
// beside one message of the largest size.
// A commit takes everything waiting, and while it is in flight the next batch gathers. Clients
// that wait for their answer then tend to split into two groups that take turns, each coming
// back while the other's commit runs. For small batches (at most 32 messages, whose commits are
// mostly the disk's sync), and only while sources come back after their answer in less than half
// the last commit's duration (a moving average), the thread first waits for the sources it has
// answered and not heard from since, for at most half the last commit's duration: one commit of
// both groups then beats two. It never waits when the last batch held one message (a lone client
// waits for nobody), nor for a source silent for several return times (closed, or done). Pushing
// wakes the thread only when it sleeps for want of messages, or when the last awaited source is
// back (once per batch, not per message). With commitInPlace, a message pushed while nobody
// commits and nothing else waits, by the source whose lone message the last commit held (one client
// sending one message after another), is committed by the pushing thread itself, its completion run
// there at once (a lone message then pays no hand-over between threads); this is done only for a
// message of up to 64 KiB while commits are quick and succeed, so that a network thread is never
// held up for long. Once the batch is on disk its completions are handed, all together and in batch
// order, to the poster, which runs them on a network thread (in up to `posts` pieces, split by
// source, so that several network threads answer at once); a failed batch completes each with
// `stored == false`. In per-message mode (for tests and the benchmark baseline) every message gets
// a transaction and a disk sync of its own. The queue owns its store and its thread; one commit
// runs at a time, on the commit thread or on a pushing thread. Push may be called from any thread
// (a completion run in place runs inside Push, so it must not call back into the queue directly;
// posting its work is fine); Finish and the destructor from the owner's thread only, once no Push
// is running. Completions are only ever run and destroyed by the poster's thread, a pushing thread
// or the owner's thread, never while holding the queue's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "host/thread_safety.h"
#include "server/feedback_store.h"
#include "server/log_level.h"

namespace creel::server {

enum class CommitMode {
  Group,       // one transaction and one disk sync for everything that is waiting
  PerMessage,  // one transaction and one disk sync per message (benchmark baseline)
};

class CommitQueue {
 public:
  using Completion = std::function<void(bool stored)>;
  // Runs a function on a network thread (e.g. asio::post); must be callable from any thread.
  // `piece` is the source's share of the batch (source % posts): its sources' network thread.
  using Poster = std::function<void(std::size_t piece, std::function<void()>)>;
  // Receives the lines about failed commits (errors) and their end (information); called on
  // the thread that commits (the commit thread, or a pushing thread).
  using ErrorLog = std::function<void(LogLevel level, const std::string& line)>;

  // A message is committed in place only while the last commit took at most this long.
  static constexpr std::chrono::milliseconds kLongestCommitInPlace{20};

  // `store` must not be null.
  CommitQueue(std::unique_ptr<FeedbackStore> store, CommitMode mode, Poster poster,
              ErrorLog errorLog, std::size_t maxBatch = 4096,
              std::size_t maxBatchBytes = std::size_t{16} << 20, bool commitInPlace = false,
              std::chrono::milliseconds longestCommitInPlace = kLongestCommitInPlace,
              std::size_t posts = 1);
  ~CommitQueue();
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  struct Stats {
    std::uint64_t transactions = 0;          // commits attempted (one disk sync each)
    std::uint64_t messages = 0;              // messages in them
    std::chrono::nanoseconds commitTime{0};  // time spent inside InsertBatch
    std::uint64_t inPlace = 0;               // commits made by a pushing thread
    std::uint64_t gathers = 0;               // commits that waited for answered sources first
    std::chrono::nanoseconds gatherTime{0};  // time spent waiting for them
  };

  void Push(FeedbackRecord record, Completion done, std::uint64_t source = 0)
      CREEL_EXCLUDES(mutex_);
  // Whether the store can hold this text at all (any thread).
  [[nodiscard]] bool CanHold(std::string_view text) const noexcept { return store_->CanHold(text); }
  // The store, for log lines (any thread).
  [[nodiscard]] const std::string& StoreDescription() const noexcept { return description_; }
  [[nodiscard]] Stats GetStats() const CREEL_EXCLUDES(mutex_);
  // Commits everything pushed so far, posts its completions and joins the thread. Idempotent.
  void Finish() CREEL_EXCLUDES(mutex_);

 private:
  struct Item {
    FeedbackRecord record;
    Completion done;
    std::uint64_t source;
  };
  void Run() CREEL_EXCLUDES(mutex_);
  // Moves the next batch out of the waiting queues.
  void TakeBatchLocked(std::deque<Item>& batch) CREEL_REQUIRES(mutex_);
  // Commits and completes a batch: its completions run here, or go to the poster in one piece.
  void CommitBatch(std::deque<Item>& batch, bool completeHere) CREEL_EXCLUDES(mutex_);
  using Clock = std::chrono::steady_clock;
  // A message from `source` came: it is no longer awaited.
  void CameBackLocked(std::uint64_t source, Clock::time_point now) CREEL_REQUIRES(mutex_);
  // A stored batch's sources were answered now.
  void AnsweredLocked(const std::deque<Item>& batch, Clock::time_point now) CREEL_REQUIRES(mutex_);
  // Before a commit: waits for the sources answered lately to come back, when that pays.
  void GatherLocked(UniqueLock& lock) CREEL_REQUIRES(mutex_);

  // Set in the constructor before the commit thread starts, and never changed: read without the
  // lock.
  const std::unique_ptr<FeedbackStore> store_;
  const std::string description_;
  const CommitMode mode_;
  Poster poster_;
  ErrorLog errorLog_;
  const std::size_t maxBatch_;
  const std::size_t maxBatchBytes_;
  const bool commitInPlace_;
  const std::chrono::milliseconds longestCommitInPlace_;
  const std::size_t posts_;

  mutable Mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> pending_ CREEL_GUARDED_BY(mutex_);  // in push order
  bool finishing_ CREEL_GUARDED_BY(mutex_) = false;
  // A commit is running (on the commit thread, or on a pushing thread): the store is in use.
  bool committing_ CREEL_GUARDED_BY(mutex_) = false;
  // The commit thread sleeps until this many messages wait (0: it is not sleeping).
  std::size_t wakeAt_ CREEL_GUARDED_BY(mutex_) = 0;
  // The last batch: how many it held, whose its first message was, how long its commit took.
  std::size_t lastBatch_ CREEL_GUARDED_BY(mutex_) = 0;
  std::uint64_t lastSource_ CREEL_GUARDED_BY(mutex_) = 0;  // of the last batch's first message
  Clock::duration lastCommit_ CREEL_GUARDED_BY(mutex_){};
  // Sources answered and not heard from since, with when; those silent too long are dropped.
  std::unordered_map<std::uint64_t, Clock::time_point> answered_ CREEL_GUARDED_BY(mutex_);
  // How long sources take to send again after their answer (a moving average).
  Clock::duration comeBack_ CREEL_GUARDED_BY(mutex_){};
  bool gathering_ CREEL_GUARDED_BY(mutex_) = false;  // waiting for answered sources
  std::uint64_t answeredBatches_ CREEL_GUARDED_BY(mutex_) = 0;

  Stats stats_ CREEL_GUARDED_BY(mutex_);
  // The current spell of failed commits; written only by the one commit running (after taking
  // `committing_` under the lock), read by Push under the lock.
  std::uint64_t failedCommits_ = 0;
  std::uint64_t failedMessages_ = 0;
  // Started last in the constructor and joined by Finish on the owner's thread.
  std::thread thread_;
};

}  // namespace creel::server
