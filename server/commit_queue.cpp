#include "server/commit_queue.h"

#include <exception>
#include <utility>
#include <vector>

namespace creel::server {

CommitQueue::CommitQueue(FeedbackStore store, CommitMode mode, Poster poster, ErrorLog errorLog,
                         std::size_t maxBatch, std::size_t maxBatchBytes)
    : store_(std::move(store)),
      mode_(mode),
      poster_(std::move(poster)),
      errorLog_(std::move(errorLog)),
      maxBatch_(maxBatch == 0 ? 1 : maxBatch),
      maxBatchBytes_(maxBatchBytes),
      thread_([this] { Run(); }) {}

CommitQueue::~CommitQueue() { Finish(); }

void CommitQueue::Push(FeedbackRecord record, Completion done, std::uint64_t source) {
  {
    std::lock_guard lock(mutex_);
    std::deque<Item>& queue = pending_[source];
    if (queue.empty()) turns_.push_back(source);
    queue.push_back(Item{std::move(record), std::move(done)});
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
      wake_.wait(lock, [this] { return finishing_ || !turns_.empty(); });
      if (turns_.empty()) return;  // finishing and nothing left
      TakeBatchLocked(batch);
    }
    CommitBatch(batch);
    batch.clear();
  }
}

void CommitQueue::TakeBatchLocked(std::deque<Item>& batch) {
  const std::size_t limit = mode_ == CommitMode::PerMessage ? 1 : maxBatch_;
  std::size_t bytes = 0;
  // Rounds of one message per source; a source whose next message does not fit in what is left
  // of the batch sits out the rest of it (the byte count only grows) but keeps its place.
  std::deque<std::uint64_t> round;
  std::deque<std::uint64_t> served;   // took one this round and have more
  std::deque<std::uint64_t> skipped;  // the next one does not fit this batch
  round.swap(turns_);
  while (!round.empty()) {
    while (!round.empty() && batch.size() < limit) {
      const std::uint64_t source = round.front();
      round.pop_front();
      const auto it = pending_.find(source);
      const std::size_t size = it->second.front().record.text.size();
      if (!batch.empty() && bytes + size > maxBatchBytes_) {
        skipped.push_back(source);
        continue;
      }
      bytes += size;
      batch.push_back(std::move(it->second.front()));
      it->second.pop_front();
      if (it->second.empty()) {
        pending_.erase(it);
      } else {
        served.push_back(source);
      }
    }
    if (batch.size() >= limit) break;
    round.swap(served);
  }
  // Next time: those this batch did not reach, then those that did not fit, then those served.
  turns_ = std::move(round);
  turns_.insert(turns_.end(), skipped.begin(), skipped.end());
  turns_.insert(turns_.end(), served.begin(), served.end());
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
