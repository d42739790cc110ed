// CommitQueue: the server's commit thread, which stores feedback durably in batches.
//
// The network thread pushes each received message with a completion. The commit thread takes
// every message that has gathered while the previous commit was running and writes them in one
// transaction (group commit), so many clients share one disk sync. Once the batch is on disk its
// completions are handed, all together and in push order, to the poster, which runs them on the
// network thread; a failed batch completes each with `stored == false`. In per-message mode (for
// tests and the benchmark baseline) every message gets a transaction and a disk sync of its own.
// The queue owns its store and its thread. Push may be called from any thread; Finish and the
// destructor from the owner's thread only. Completions are only ever destroyed by the poster's
// thread or the owner's thread, never while holding the queue's lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "server/feedback_store.h"

namespace creel::server {

enum class CommitMode {
  Group,       // one transaction and one disk sync for everything that is waiting
  PerMessage,  // one transaction and one disk sync per message (benchmark baseline)
};

class CommitQueue {
 public:
  using Completion = std::function<void(bool stored)>;
  // Runs a function on the network thread (e.g. asio::post); must be callable from any thread.
  using Poster = std::function<void(std::function<void()>)>;
  // Receives one line about a failed commit; called on the commit thread.
  using ErrorLog = std::function<void(const std::string& line)>;

  CommitQueue(FeedbackStore store, CommitMode mode, Poster poster, ErrorLog errorLog,
              std::size_t maxBatch = 4096);
  ~CommitQueue();
  CommitQueue(const CommitQueue&) = delete;
  CommitQueue& operator=(const CommitQueue&) = delete;

  void Push(FeedbackRecord record, Completion done);
  // Commits everything pushed so far, posts its completions and joins the thread. Idempotent.
  void Finish();

 private:
  struct Item {
    FeedbackRecord record;
    Completion done;
  };
  void Run();
  void CommitBatch(std::deque<Item>& batch);

  FeedbackStore store_;
  const CommitMode mode_;
  Poster poster_;
  ErrorLog errorLog_;
  const std::size_t maxBatch_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> pending_;   // guarded by mutex_
  bool finishing_ = false;     // guarded by mutex_
  std::thread thread_;
};

}  // namespace creel::server
