#include "server/commit_queue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using testing::TempDir;

// Stands in for the network thread: keeps the batches the commit thread hands over, and can hold
// the commit thread inside its first hand-over so that the test knows a commit is in flight.
class HoldingPoster {
 public:
  CommitQueue::Poster Poster() {
    return [this](std::size_t, std::function<void()> work) {
      std::unique_lock lock(mutex_);
      batches_.push_back(std::move(work));
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  void WaitForBatches(std::size_t n) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return batches_.size() >= n; }));
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Runs every batch handed over so far, on the calling thread.
  void RunAll() {
    std::vector<std::function<void()>> batches;
    {
      std::lock_guard lock(mutex_);
      batches.swap(batches_);
    }
    for (auto& b : batches) b();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> batches_;
  bool released_ = false;
};

FeedbackRecord Row(int i) {
  FeedbackRecord r;
  r.receivedAt = UtcTimestamp();
  r.sender = "127.0.0.1:1";
  r.text = "message " + std::to_string(i);
  return r;
}

struct Case {
  CommitMode mode;
  std::uint64_t transactions;  // for 1 message, then 99 pushed while the first commit is in flight
};

class CommitQueueTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommitQueueTest, MessagesThatArriveDuringACommitShareTheNextOne) {
  TempDir dir;
  HoldingPoster poster;
  std::vector<std::pair<int, bool>> completed;
  {
    CommitQueue queue(std::make_unique<SqliteFeedbackStore>(dir.File("f.db")), GetParam().mode,
                      poster.Poster(), {});
    const auto push = [&](int i) {
      queue.Push(Row(i), [&completed, i](bool stored) { completed.emplace_back(i, stored); });
    };
    push(0);
    poster.WaitForBatches(1);  // the first commit is done and its thread held
    for (int i = 1; i < 100; ++i) push(i);
    poster.Release();
    queue.Finish();
    const CommitQueue::Stats stats = queue.GetStats();
    EXPECT_EQ(stats.messages, 100u);
    EXPECT_EQ(stats.transactions, GetParam().transactions);
  }
  poster.RunAll();
  ASSERT_EQ(completed.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(completed[static_cast<std::size_t>(i)], std::make_pair(i, true));
  EXPECT_EQ(SqliteFeedbackStore(dir.File("f.db")).Count(), 100);
}

INSTANTIATE_TEST_SUITE_P(Modes, CommitQueueTest,
                         ::testing::Values(Case{CommitMode::Group, 2},
                                           Case{CommitMode::PerMessage, 100}));

TEST(CommitQueue, AFailedCommitCompletesEveryMessageAsNotStoredAndSaysWhy) {
  TempDir dir;
  const std::string path = dir.File("f.db");
  HoldingPoster poster;
  poster.Release();
  std::vector<bool> results;
  std::mutex linesMutex;
  std::vector<std::string> lines;
  {
    CommitQueue queue(std::make_unique<SqliteFeedbackStore>(path), CommitMode::Group,
                      poster.Poster(), [&](LogLevel, const std::string& line) {
                        std::lock_guard lock(linesMutex);
                        lines.push_back(line);
                      });
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE feedback", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    for (int i = 0; i < 3; ++i)
      queue.Push(Row(i), [&results](bool stored) { results.push_back(stored); });
    queue.Finish();
  }
  poster.RunAll();
  EXPECT_EQ(results, (std::vector<bool>{false, false, false}));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("could not store"), std::string::npos) << lines[0];
}

TEST(CommitQueue, ASourceWithManyLargeMessagesDoesNotHoldBackTheOthers) {
  // While a first commit is in flight, source 1 queues eight messages of 1 MiB and then source 2
  // one small message. With batches of at most 2 MiB, the small one goes in the next batch, not
  // after all eight; each source keeps its own order.
  TempDir dir;
  HoldingPoster poster;
  std::vector<std::string> completed;
  {
    CommitQueue queue(std::make_unique<SqliteFeedbackStore>(dir.File("f.db")), CommitMode::Group,
                      poster.Poster(), {}, 4096, std::size_t{2} << 20);
    const auto push = [&](const std::string& name, std::size_t size, std::uint64_t source) {
      FeedbackRecord row = Row(0);
      row.text = name + std::string(size, '.');
      queue.Push(
          std::move(row),
          [&completed, name](bool stored) { completed.push_back(stored ? name : "lost"); }, source);
    };
    push("first", 0, 1);
    poster.WaitForBatches(1);
    for (int i = 0; i < 8; ++i) push("big" + std::to_string(i), 1 << 20, 1);
    push("small", 10, 2);
    poster.Release();
    queue.Finish();
    EXPECT_GE(queue.GetStats().transactions, 5u)
        << "eight large messages need several batches of 2 MiB";
  }
  poster.RunAll();
  EXPECT_EQ(completed, (std::vector<std::string>{"first", "big0", "small", "big1", "big2", "big3",
                                                 "big4", "big5", "big6", "big7"}));
}

// One client sending one message after another: from its second message on, each is committed by
// the pushing thread and completed there at once; a message of another source, or one that finds
// others waiting, goes to the commit thread and the poster.
TEST(CommitQueue, ALoneSourcesNextMessageIsCommittedInPlace) {
  TempDir dir;
  HoldingPoster poster;
  poster.Release();
  std::vector<std::string> completed;  // in place: on this thread; else by RunAll, also here
  {
    // However slow the disk is today, a commit counts as quick enough to make in place.
    CommitQueue queue(std::make_unique<SqliteFeedbackStore>(dir.File("f.db")), CommitMode::Group,
                      poster.Poster(), {}, 4096, std::size_t{16} << 20, /*commitInPlace=*/true,
                      std::chrono::minutes(10));
    const auto push = [&](const std::string& name, std::uint64_t source) {
      FeedbackRecord row = Row(0);
      row.text = name;
      queue.Push(
          std::move(row),
          [&completed, name](bool stored) { completed.push_back(stored ? name : "lost"); }, source);
    };
    push("first", 5);
    poster.WaitForBatches(1);  // the commit thread took it: nothing was known of source 5 yet
    EXPECT_TRUE(completed.empty());
    push("second", 5);
    EXPECT_EQ(completed, (std::vector<std::string>{"second"}));  // done inside Push
    push("third", 5);
    EXPECT_EQ(completed, (std::vector<std::string>{"second", "third"}));
    push("other", 6);
    poster.WaitForBatches(2);
    EXPECT_EQ(completed.size(), 2u);
    queue.Finish();
    EXPECT_EQ(queue.GetStats().inPlace, 2u);
    EXPECT_EQ(queue.GetStats().transactions, 4u);
  }
  poster.RunAll();
  EXPECT_EQ(completed, (std::vector<std::string>{"second", "third", "first", "other"}));
  EXPECT_EQ(SqliteFeedbackStore(dir.File("f.db")).Count(), 4);
}

}  // namespace
}  // namespace creel::server
