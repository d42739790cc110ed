#include "server/commit_queue.h"

#include <sys/prctl.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

namespace creel::server {

CommitQueue::CommitQueue(std::unique_ptr<FeedbackStore> store, CommitMode mode, Poster poster,
                         ErrorLog errorLog, std::size_t maxBatch, std::size_t maxBatchBytes,
                         bool commitInPlace, std::chrono::milliseconds longestCommitInPlace,
                         std::size_t posts)
    : store_(std::move(store)),
      description_(store_ ? store_->Description()
                          : throw std::invalid_argument("a commit queue needs a store")),
      mode_(mode),
      poster_(std::move(poster)),
      errorLog_(std::move(errorLog)),
      maxBatch_(maxBatch == 0 ? 1 : maxBatch),
      maxBatchBytes_(maxBatchBytes),
      commitInPlace_(commitInPlace),
      longestCommitInPlace_(longestCommitInPlace),
      posts_(posts == 0 ? 1 : posts),
      thread_([this] { Run(); }) {}

CommitQueue::~CommitQueue() { Finish(); }

namespace {
// A message is committed in place only when it is this small and the last commit took no
// longer than longestCommitInPlace_: a network thread is not held up for long.
constexpr std::size_t kLargestCommittedInPlace = 64 * 1024;
// Batches of at most this many messages wait for the sources answered lately.
constexpr std::size_t kLargestGatheredBatch = 32;
// An answered source silent for this long is not awaited any more, however slow returns are.
constexpr std::chrono::milliseconds kStaleAfter{100};
}  // namespace

void CommitQueue::Push(FeedbackRecord record, Completion done, std::uint64_t source) {
  bool wake = false;
  std::deque<Item> batch;
  {
    const MutexLock lock(mutex_);
    // Nobody committing and nothing else waiting: this thread commits the message itself, so
    // that a lone message pays no hand-over to the commit thread and back.
    const bool commitHere =
        commitInPlace_ && mode_ == CommitMode::Group && !committing_ && !finishing_ &&
        pending_.empty() && failedCommits_ == 0 && lastBatch_ <= 1 && source == lastSource_ &&
        record.text.size() <= kLargestCommittedInPlace && lastCommit_ <= longestCommitInPlace_;
    if (mode_ == CommitMode::Group) CameBackLocked(source, Clock::now());
    pending_.push_back(Item{std::move(record), std::move(done), source});
    if (commitHere) {
      committing_ = true;
      batch.swap(pending_);
      ++stats_.inPlace;
    } else {
      wake = (wakeAt_ != 0 && pending_.size() >= wakeAt_ && !committing_) ||
             (gathering_ && answered_.empty());
      if (wake) wakeAt_ = 0;
    }
  }
  if (wake) wake_.notify_one();
  if (batch.empty()) return;
  CommitBatch(batch, /*completeHere=*/true);
  {
    const MutexLock lock(mutex_);
    // What came meanwhile goes to the commit thread.
    wake = !pending_.empty() || finishing_;
    if (wake) wakeAt_ = 0;
  }
  if (wake) wake_.notify_one();
}

CommitQueue::Stats CommitQueue::GetStats() const {
  const MutexLock lock(mutex_);
  return stats_;
}

void CommitQueue::Finish() {
  {
    const MutexLock lock(mutex_);
    finishing_ = true;
    wakeAt_ = 0;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void CommitQueue::Run() {
  // Waits for sources are a fraction of a commit: keep the kernel from stretching them.
  (void)::prctl(PR_SET_TIMERSLACK, 1UL);
  std::deque<Item> batch;
  for (;;) {
    {
      UniqueLock lock(mutex_);
      while (committing_ || (!finishing_ && pending_.empty())) {
        wakeAt_ = 1;
        wake_.wait(lock.Native());
      }
      wakeAt_ = 0;
      if (pending_.empty()) return;  // finishing and nothing left
      GatherLocked(lock);
      committing_ = true;
      TakeBatchLocked(batch);
    }
    CommitBatch(batch, /*completeHere=*/false);
    batch.clear();
  }
}

void CommitQueue::CameBackLocked(std::uint64_t source, Clock::time_point now) {
  const auto it = answered_.find(source);
  if (it == answered_.end()) return;
  // A moving average over the last few dozen returns.
  comeBack_ += ((now - it->second) - comeBack_) / 32;
  answered_.erase(it);
}

void CommitQueue::AnsweredLocked(const std::deque<Item>& batch, Clock::time_point now) {
  // Sources that do not come back (closed, or done for now) are dropped every few commits, so
  // the table holds about the sources answered lately.
  if (++answeredBatches_ % 16 == 0) {
    const Clock::duration stale = std::max<Clock::duration>(comeBack_ * 4, kStaleAfter);
    std::erase_if(answered_, [&](const auto& entry) { return now - entry.second > stale; });
  }
  for (const Item& item : batch) answered_.insert_or_assign(item.source, now);
}

void CommitQueue::GatherLocked(UniqueLock& lock) {
  // Only for small batches, whose commits are mostly the disk's sync: beyond a few dozen rows
  // each half's commit is shared widely already and the wait costs more than it saves.
  if (mode_ != CommitMode::Group || lastBatch_ <= 1 || lastBatch_ > kLargestGatheredBatch ||
      answered_.empty())
    return;
  // Only while sources come back well within a commit: otherwise the groups taking turns keep
  // the disk busier than one larger batch would.
  const Clock::duration wait = comeBack_;
  if (wait * 2 >= lastCommit_) return;
  const Clock::time_point start = Clock::now();
  // Sources silent for several return times are not coming back soon (closed, or done).
  std::erase_if(answered_, [&](const auto& entry) { return start - entry.second > wait * 4; });
  if (answered_.empty()) return;
  const Clock::time_point until = start + lastCommit_ / 2;
  gathering_ = true;
  while (!finishing_ && !answered_.empty() && pending_.size() < maxBatch_ && Clock::now() < until)
    wake_.wait_until(lock.Native(), until);
  gathering_ = false;
  ++stats_.gathers;
  stats_.gatherTime += Clock::now() - start;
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

void CommitQueue::CommitBatch(std::deque<Item>& batch, bool completeHere) {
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
    failedCommits_ = 0;
    failedMessages_ = 0;
  }
  {
    const MutexLock lock(mutex_);
    const Clock::time_point now = Clock::now();
    ++stats_.transactions;
    stats_.messages += rows.size();
    stats_.commitTime += now - start;
    lastCommit_ = now - start;
    lastBatch_ = rows.size();
    lastSource_ = batch.empty() ? 0 : batch.front().source;
    if (stored && mode_ == CommitMode::Group) AnsweredLocked(batch, now);
    committing_ = false;  // the store is free: its completions need it no more
  }
  if (completeHere) {
    for (Item& item : batch) {
      if (item.done) item.done(stored);
    }
    batch.clear();
    return;
  }
  // The completions travel to the poster in pieces (one per source's share), each run and
  // destroyed there; a source's completions stay in one piece, in batch order.
  std::vector<std::vector<Completion>> shares(posts_);
  for (Item& item : batch) shares[item.source % posts_].push_back(std::move(item.done));
  for (std::size_t piece = 0; piece < shares.size(); ++piece) {
    if (shares[piece].empty()) continue;
    poster_(piece, [completions = std::move(shares[piece]), stored]() mutable {
      for (Completion& done : completions) {
        if (done) done(stored);
      }
      completions.clear();
    });
  }
}

}  // namespace creel::server
