/*
 * Checks that a ConsoleCapture collects console lines with their level in the order they were
 * written, including lines from another thread, and that a new capture starts empty.
 */
#include "host/console_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace creel::host {
namespace {

TEST(ConsoleLog, CaptureSeesLinesInOrderWithTheirLevel) {
  ConsoleCapture capture;
  ConsoleLog::Info("connect success");
  ConsoleLog::Error("数据库连接异常:x");
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], std::make_pair(ConsoleLevel::Info, std::string("connect success")));
  EXPECT_EQ(lines[1], std::make_pair(ConsoleLevel::Error, std::string("数据库连接异常:x")));
}

TEST(ConsoleLog, CaptureStopsWhenDestroyedAndTakesLinesFromAnyThread) {
  std::vector<std::string> seen;
  {
    ConsoleCapture capture;
    std::thread writer([] { ConsoleLog::Info("from a worker"); });
    // Joining first guarantees the line is written before Texts() reads; the result goes into
    // seen, which outlives the capture.
    writer.join();
    seen = capture.Texts();
  }
  EXPECT_EQ(seen, std::vector<std::string>{"from a worker"});
  ConsoleCapture later;
  EXPECT_TRUE(later.Texts().empty());
}

}  // namespace
}  // namespace creel::host
