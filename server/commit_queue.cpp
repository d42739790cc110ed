/*
 * Gathers pushed messages under a mutex and stores them in batches on a thread of its own. Push
 * appends and wakes that thread; Run takes a batch with the lock held, then commits it without the
 * lock, so that pushes go on during the disk work. CommitBatch turns a store's exception into a
 * false result and hands the batch's completions to the poster. Finish lets the thread drain what
 * is left before joining it.
 */
#include "server/commit_queue.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace creel::server {

// Members are initialised in declaration order, so a null store throws before the thread exists,
// and the thread starts with everything it reads in place. A maximum of 0 becomes 1, since a batch
// that can take nothing would never empty the queue.
CommitQueue::CommitQueue(std::unique_ptr<FeedbackStore> store, CommitMode mode, Poster poster,
                         ErrorLog errorLog, std::size_t maxBatch, std::size_t maxBatchBytes)
    : store_(std::move(store)),
      description_(store_ ? store_->Description()
                          : throw std::invalid_argument("a commit queue needs a store")),
      mode_(mode),
      poster_(std::move(poster)),
      errorLog_(std::move(errorLog)),
      maxBatch_(maxBatch == 0 ? 1 : maxBatch),
      maxBatchBytes_(maxBatchBytes),
      thread_([this] { Run(); }) {}

CommitQueue::~CommitQueue() { Finish(); }

void CommitQueue::Push(FeedbackRecord record, Completion done, std::uint64_t source) {
  {
    const MutexLock lock(mutex_);
    pending_.push_back(Item{std::move(record), std::move(done), source});
  }
  wake_.notify_one();
}

CommitQueue::Stats CommitQueue::GetStats() const {
  const MutexLock lock(mutex_);
  return stats_;
}

void CommitQueue::Finish() {
  {
    const MutexLock lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  // No longer joinable after the first join, which lets the destructor follow an explicit Finish.
  if (thread_.joinable()) thread_.join();
}

void CommitQueue::Run() {
  std::deque<Item> batch;
  for (;;) {
    {
      UniqueLock lock(mutex_);
      while (!finishing_ && pending_.empty()) wake_.wait(lock.Native());
      if (pending_.empty()) return;  // finishing and nothing left
      TakeBatchLocked(batch);
    }
    CommitBatch(batch);
    batch.clear();
  }
}

// With a 10-byte limit and A6, A5, B3, A1 waiting (source and size), the batch is A6 and B3: A5
// does not fit, so A1 stays behind it although it would.
void CommitQueue::TakeBatchLocked(std::deque<Item>& batch) {
  const std::size_t limit = mode_ == CommitMode::PerMessage ? 1 : maxBatch_;
  std::size_t bytes = 0;
  for (Item& item : pending_) {
    // The first message goes in whatever its size; otherwise one above the byte limit would block
    // the queue for good.
    if (bytes + item.record.text.size() > maxBatchBytes_ && !batch.empty()) break;
    if (batch.size() >= limit) break;
    bytes += item.record.text.size();
    batch.push_back(std::move(item));
  }
  // The batch is a plain prefix here, so its moved-from items are cut off the front.
  if (batch.size() == pending_.size() || batch.size() >= limit) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
    return;
  }
  // Something did not fit: go on past it, keeping back every later message of its source (and
  // of any source kept back) so that each source stays in order. Few sources are ever kept back.
  std::deque<Item> rest;
  std::vector<std::uint64_t> keptBack;
  constexpr std::size_t kMaxKeptBack = 64;  // bounds the work of one batch
  auto it = pending_.begin() + static_cast<std::ptrdiff_t>(batch.size());
  for (; it != pending_.end() && batch.size() < limit && keptBack.size() < kMaxKeptBack; ++it) {
    const bool sourceKeptBack =
        std::find(keptBack.begin(), keptBack.end(), it->source) != keptBack.end();
    if (!sourceKeptBack && bytes + it->record.text.size() <= maxBatchBytes_) {
      bytes += it->record.text.size();
      batch.push_back(std::move(*it));
    } else {
      if (!sourceKeptBack) keptBack.push_back(it->source);
      rest.push_back(std::move(*it));
    }
  }
  // Items not looked at follow those kept back, so the queue stays in push order.
  for (; it != pending_.end(); ++it) rest.push_back(std::move(*it));
  pending_.swap(rest);
}

void CommitQueue::CommitBatch(std::deque<Item>& batch) {
  std::vector<FeedbackRecord> rows;
  rows.reserve(batch.size());
  for (Item& item : batch) rows.push_back(std::move(item.record));
  bool stored = true;
  const auto start = std::chrono::steady_clock::now();
  try {
    store_->InsertBatch(rows);
  } catch (const std::exception& e) {
    stored = false;
    // One line when a spell of failures starts; the rest are counted.
    if (failedCommits_ == 0 && errorLog_)
      errorLog_(LogLevel::Error,
                "could not store " + std::to_string(rows.size()) +
                    " feedback message(s): " + e.what() +
                    " (their connections are closed unanswered; further failures are counted)");
    ++failedCommits_;
    failedMessages_ += rows.size();
  }
  if (stored && failedCommits_ > 0) {
    if (errorLog_)
      errorLog_(LogLevel::Info, "feedback is stored again; " + std::to_string(failedMessages_) +
                                    " message(s) in " + std::to_string(failedCommits_) +
                                    " commit(s) could not be stored meanwhile");
    // Reset so that the next failure starts a new spell and is logged.
    failedCommits_ = 0;
    failedMessages_ = 0;
  }
  {
    const MutexLock lock(mutex_);
    ++stats_.transactions;
    stats_.messages += rows.size();
    stats_.commitTime += std::chrono::steady_clock::now() - start;
  }
  // The completions travel to the poster in one piece and are run and destroyed there.
  std::vector<Completion> completions;
  completions.reserve(batch.size());
  for (Item& item : batch) completions.push_back(std::move(item.done));
  // Reached after a caught failure too, with stored false. Clearing the vector destroys what the
  // completions captured on the thread that ran them.
  poster_([completions = std::move(completions), stored]() mutable {
    for (Completion& done : completions) {
      if (done) done(stored);
    }
    completions.clear();
  });
}

}  // namespace creel::server
