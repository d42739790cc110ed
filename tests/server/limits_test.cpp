// The server's two limiters on their own: the byte budget connections draw from and the rate
// limit on per-connection log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/byte_budget.h"
#include "server/rate_limited_log.h"

namespace creel::server {
namespace {

TEST(ByteBudget, GrantsWaitingRequestsInArrivalOrderWithoutOvertaking) {
  ByteBudget budget(100);
  std::vector<std::string> granted;
  // A request that fits is granted through the return value, so it needs no callback.
  ASSERT_TRUE(budget.Acquire(1, 70, nullptr));
  // 50 does not fit; 10 would, but may not overtake the earlier request.
  EXPECT_FALSE(budget.Acquire(2, 50, [&] { granted.push_back("50"); }));
  EXPECT_FALSE(budget.Acquire(3, 10, [&] { granted.push_back("10"); }));
  EXPECT_EQ(budget.Waiting(), 2u);
  EXPECT_FALSE(budget.TryAcquire(5)) << "fits, but would overtake the waiting ones";
  budget.Release(30);  // 40 held: the 50 fits, and then the 10
  EXPECT_EQ(granted, (std::vector<std::string>{"50", "10"}));
  EXPECT_EQ(budget.Held(), 100u);
  EXPECT_EQ(budget.Peak(), 100u);
  // Returns the 40, 50 and 10 bytes in one call: the budget counts bytes, not who holds them.
  budget.Release(100);
  EXPECT_EQ(budget.Held(), 0u);
  EXPECT_EQ(budget.Waiting(), 0u);
}

TEST(ByteBudget, ACancelledRequestLetsTheNextOneGo) {
  ByteBudget budget(100);
  std::vector<int> granted;
  ASSERT_TRUE(budget.Acquire(1, 60, nullptr));
  EXPECT_FALSE(budget.Acquire(2, 90, [&] { granted.push_back(2); }));
  EXPECT_FALSE(budget.Acquire(3, 30, [&] { granted.push_back(3); }));
  // With 60 held, the 90 blocks the 30 behind it. Cancelling it brings the 30 to the front, and 60
  // + 30 fits, so its callback has run by the time Cancel returns.
  EXPECT_TRUE(budget.Cancel(2));
  EXPECT_EQ(granted, std::vector<int>{3});
  EXPECT_FALSE(budget.Cancel(2)) << "nothing left to cancel";
  EXPECT_FALSE(budget.Cancel(3)) << "already granted: its bytes are the caller's";
  EXPECT_EQ(budget.Held(), 90u);
}

// 150 can never fit into 100, so waiting for room would last forever. It is granted when nothing
// else is held, and Held then exceeds the limit.
TEST(ByteBudget, ARequestAboveTheLimitGoesOnceNothingElseIsHeld) {
  ByteBudget budget(100);
  bool granted = false;
  ASSERT_TRUE(budget.Acquire(1, 10, nullptr));
  EXPECT_FALSE(budget.Acquire(2, 150, [&] { granted = true; }));
  budget.Release(10);
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.Held(), 150u);
}

TEST(ByteBudget, ManyThreadsNeverHoldMoreThanTheLimit) {
  ByteBudget budget(1000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget, t] {
      for (int i = 0; i < 2000; ++i) {
        // Sizes run from 100 to 499. None exceeds the limit alone, which the check on Peak depends
        // on, yet four together can, so threads do have to wait.
        const std::size_t bytes = 100 + static_cast<std::size_t>((t * 37 + i) % 400);
        // Atomic because another thread's Release may run the callback. The loop below must not
        // end before that, since the callback refers to this local variable.
        std::atomic<bool> ready{false};
        if (!budget.Acquire(static_cast<std::uint64_t>(t), bytes, [&ready] { ready = true; })) {
          while (!ready.load()) std::this_thread::yield();
        }
        budget.Release(bytes);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(budget.Peak(), 1000u);
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(RateLimitedLog, WritesABurstThenAboutTheRateAndCountsTheRest) {
  std::vector<std::string> lines;
  RateLimitedLog log([&](const std::string& line) { lines.push_back(line); }, 10, 3);
  int built = 0;
  // The burst of 3 is used up at once. The loop has to finish before a new token arrives, about
  // 100 ms at 10 per second, so the other 97 lines are suppressed.
  for (int i = 0; i < 100; ++i) {
    (void)log.WriteLazily([&] {
      ++built;
      return "line " + std::to_string(i);
    });
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
  EXPECT_EQ(built, 3) << "suppressed lines are never built";
  EXPECT_EQ(log.TakeSuppressed(), 97u);
  // Taking the count also resets it, so no suppressed line is reported twice.
  EXPECT_EQ(log.TakeSuppressed(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // 10 per second: a token back
  EXPECT_TRUE(log.Write("later"));
  EXPECT_EQ(lines.back(), "later");
}

}  // namespace
}  // namespace creel::server
