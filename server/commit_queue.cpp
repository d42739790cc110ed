#include "server/commit_queue.h"

#include <exception>
#include <utility>
#include <vector>

namespace creel::server {

CommitQueue::CommitQueue(FeedbackStore store, CommitMode mode, Poster poster, ErrorLog errorLog,
                         std::size_t maxBatch)
    : store_(std::move(store)),
      mode_(mode),
      poster_(std::move(poster)),
      errorLog_(std::move(errorLog)),
      maxBatch_(maxBatch == 0 ? 1 : maxBatch),
      thread_([this] { Run(); }) {}

CommitQueue::~CommitQueue() { Finish(); }

void CommitQueue::Push(FeedbackRecord record, Completion done) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(Item{std::move(record), std::move(done)});
  }
  wake_.notify_one();
}

CommitQueue::Stats CommitQueue::GetStats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void CommitQueue::Finish() {
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void CommitQueue::Run() {
  std::deque<Item> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return finishing_ || !pending_.empty(); });
      if (pending_.empty()) return;  // finishing and nothing left
      const std::size_t limit = mode_ == CommitMode::PerMessage ? 1 : maxBatch_;
      if (pending_.size() <= limit) {
        batch.swap(pending_);
      } else {
        for (std::size_t i = 0; i < limit; ++i) {
          batch.push_back(std::move(pending_.front()));
          pending_.pop_front();
        }
      }
    }
    CommitBatch(batch);
    batch.clear();
  }
}

void CommitQueue::CommitBatch(std::deque<Item>& batch) {
  std::vector<FeedbackRecord> rows;
  rows.reserve(batch.size());
  for (Item& item : batch) rows.push_back(std::move(item.record));
  bool stored = true;
  const auto start = std::chrono::steady_clock::now();
  try {
    store_.InsertBatch(rows);
  } catch (const std::exception& e) {
    stored = false;
    if (errorLog_) errorLog_("could not store " + std::to_string(rows.size()) + " feedback message(s): " + e.what());
  }
  {
    std::lock_guard lock(mutex_);
    ++stats_.transactions;
    stats_.messages += rows.size();
    stats_.commitTime += std::chrono::steady_clock::now() - start;
  }
  // The completions travel to the poster in one piece and are run and destroyed there.
  std::vector<Completion> completions;
  completions.reserve(batch.size());
  for (Item& item : batch) completions.push_back(std::move(item.done));
  poster_([completions = std::move(completions), stored]() mutable {
    for (Completion& done : completions) {
      if (done) done(stored);
    }
    completions.clear();
  });
}

}  // namespace creel::server
