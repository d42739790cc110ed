/*
 * Checks the text line a CallbackLogger hands to its callback, which types its filter lets
 * through, and that a failing callback or clock stays hidden from the writer. Tests of the line's
 * text use a Recorder, whose logger reads its time from a field the test sets, so whole lines
 * compare as plain strings. Where the system clock is read, the lines are matched against a
 * pattern instead, and the stamp against readings taken around the call.
 */
#include "diagnostics/callback_logger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/traced_error.h"

namespace creel {
namespace {

using std::chrono::system_clock;

// A wall-clock instant given in local time, plus a fraction of a second in microseconds.
system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second,
                                   long micros) {
  // std::tm counts years from 1900 and months from 0, so May 2026 goes in as 126 and 4.
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A negative value leaves it to mktime whether summer time applies on that date; a fixed 0 would
  // shift summer dates by an hour in zones that have it.
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  // The fraction is added forward even when `seconds` is negative, so an instant before 1970 still
  // lies after its whole second.
  return system_clock::from_time_t(seconds) + std::chrono::microseconds(micros);
}

// A logger stamped with a set instant that collects its lines.
struct Recorder {
  std::vector<std::string> lines;
  system_clock::time_point now = LocalTime(2026, 5, 1, 14, 3, 5, 123400);
  // Both lambdas capture `this`, so a Recorder has to stay where it was made. The clock lambda
  // reads `now` at each call, so assigning `now` changes the stamp of the next line.
  CallbackLogger logger{[this](const std::string& line) { lines.push_back(line); },
                        [this] { return now; }};
};

struct LineCase {
  const char* name;
  system_clock::time_point when;
  const char* stamp;
};

// The last four digits count steps of 100 microseconds: 123400 gives 1234 and 90 gives 0000.
// Rounding 999990 would give 10000, a fifth digit or a carry into the next second. The 1969 case
// has a negative time since the epoch, where cutting towards zero would land on second 41 instead
// of 40.
TEST(CallbackLoggerLine, StampIsLocalTimeWithTheFractionCutToFourDigits) {
  const LineCase cases[] = {
      {"example", LocalTime(2026, 5, 1, 14, 3, 5, 123400), "2026-05-01 14:03:05 1234"},
      {"tiny fraction", LocalTime(2026, 5, 1, 14, 3, 5, 90), "2026-05-01 14:03:05 0000"},
      {"no rounding up", LocalTime(2026, 5, 1, 14, 3, 5, 999990), "2026-05-01 14:03:05 9999"},
      {"whole second", LocalTime(2026, 5, 1, 14, 3, 6, 0), "2026-05-01 14:03:06 0000"},
      {"end of year", LocalTime(2026, 12, 31, 23, 59, 59, 999999), "2026-12-31 23:59:59 9999"},
      {"new year, one digit fields", LocalTime(2027, 1, 2, 3, 4, 7, 50000),
       "2027-01-02 03:04:07 0500"},
      {"before 1970", LocalTime(1969, 7, 20, 20, 17, 40, 250000), "1969-07-20 20:17:40 2500"},
  };
  Recorder recorder;
  for (const LineCase& c : cases) {
    recorder.now = c.when;
    recorder.logger.Info("abc");
    // Stops the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(recorder.lines.empty());
    EXPECT_EQ(recorder.lines.back(), std::string(c.stamp) + " | Information | abc\n") << c.name;
  }
  // One line per call: the loop looks only at the last line, so an extra one would show up here.
  EXPECT_EQ(recorder.lines.size(), std::size(cases));
}

TEST(CallbackLoggerLine, EveryTypePrintsItsWord) {
  const std::pair<LogType, const char*> words[] = {{LogType::Trace, "Trace"},
                                                   {LogType::Debug, "Debug"},
                                                   {LogType::Information, "Information"},
                                                   {LogType::Warning, "Warning"},
                                                   {LogType::Error, "Error"},
                                                   {LogType::Critical, "Critical"}};
  Recorder recorder;
  for (const auto& [type, word] : words) {
    recorder.logger.Log(type, nullptr, "m", nullptr);
    EXPECT_EQ(recorder.lines.back(), std::string("2026-05-01 14:03:05 1234 | ") + word + " | m\n");
  }
}

// An absent message (nullopt) and an empty one print alike, with the space after the second
// separator kept.
TEST(CallbackLoggerLine, EmptyMessageKeepsBothSeparators) {
  Recorder recorder;
  recorder.logger.Log(LogType::Warning, nullptr, std::nullopt, nullptr);
  recorder.logger.Info("");
  ASSERT_EQ(recorder.lines.size(), 2U);
  EXPECT_EQ(recorder.lines[0], "2026-05-01 14:03:05 1234 | Warning | \n");
  EXPECT_EQ(recorder.lines[1], "2026-05-01 14:03:05 1234 | Information | \n");
}

TEST(CallbackLoggerLine, ShorthandsAndExceptions) {
  Recorder recorder;
  const int writer = 0;
  const std::runtime_error plain("connect refused");
  const TracedError traced("bad frame", "at Decode\nat Receive");

  recorder.logger.Error("e1");
  recorder.logger.Error(&writer, "e2");  // the source is never printed
  recorder.logger.Exception(plain);
  recorder.logger.Log(LogType::Error, &writer, "while reading", &traced);
  recorder.logger.Log(LogType::Critical, nullptr, std::nullopt, &plain);

  const std::string stamp = "2026-05-01 14:03:05 1234 | ";
  // Exception() logs as Error and puts what() both in the message field and in the exception
  // block. Log() with nullopt leaves the message field empty, hence the two spaces after "Critical
  // |". A plain std exception brings no stack, while TracedError's second argument is printed with
  // its line feed intact.
  const std::vector<std::string> expected = {
      stamp + "Error | e1\n",
      stamp + "Error | e2\n",
      stamp + "Error | connect refused | 【异常消息】：connect refused【堆栈】：\n",
      stamp + "Error | while reading | 【异常消息】：bad frame【堆栈】：at Decode\nat Receive\n",
      stamp + "Critical |  | 【异常消息】：connect refused【堆栈】：\n",
  };
  EXPECT_EQ(recorder.lines, expected);
}

TEST(CallbackLoggerLine, MessagesKeepTheirBytes) {
  Recorder recorder;
  constexpr char kRaw[] = "连接成功 | a\nb\0c";
  // The length is passed because the text holds a zero byte, at which construction from the
  // pointer alone would stop; the 1 taken off is the literal's own terminator.
  const std::string message(kRaw, sizeof kRaw - 1);
  recorder.logger.Info(message);
  EXPECT_EQ(recorder.lines.at(0), "2026-05-01 14:03:05 1234 | Information | " + message + "\n");
}

TEST(CallbackLoggerFilter, FilteredTypesWriteNothing) {
  Recorder recorder;
  EXPECT_EQ(recorder.logger.TypeFilter(), 63);
  // The filter is a mask of type values joined by OR; a type left out of it is dropped.
  recorder.logger.SetTypeFilter(static_cast<std::uint8_t>(LogType::Error) |
                                static_cast<std::uint8_t>(LogType::Critical));
  recorder.logger.Info("dropped");
  recorder.logger.Log(LogType::Trace, nullptr, "dropped", nullptr);
  recorder.logger.Error("kept");
  recorder.logger.Log(LogType::Critical, nullptr, "kept", nullptr);
  ASSERT_EQ(recorder.lines.size(), 2U);
  EXPECT_NE(recorder.lines[0].find("| Error | kept"), std::string::npos);
  EXPECT_NE(recorder.lines[1].find("| Critical | kept"), std::string::npos);
}

TEST(CallbackLoggerFailures, NeverRaiseToTheWriter) {
  int calls = 0;
  CallbackLogger throwing_callback([&calls](const std::string&) {
    // Counted before the throw, so the total proves that the callback was reached both times.
    ++calls;
    throw std::runtime_error("sink broke");
  });
  throwing_callback.Info("a");
  throwing_callback.Exception(std::logic_error("b"));
  EXPECT_EQ(calls, 2);

  CallbackLogger throwing_clock([&calls](const std::string&) { ++calls; },
                                []() -> system_clock::time_point { throw std::bad_alloc(); });
  throwing_clock.Error("lost");
  // Still 2: without a time there is no line, so the callback is not called.
  EXPECT_EQ(calls, 2);

  CallbackLogger no_callback(nullptr);
  no_callback.Info("nowhere");
}

// The stamp lies between two readings of the clock the logger reads itself (the system clock),
// taken around the call: the same clock, so no edge of a second can put it outside them.
TEST(CallbackLoggerClock, RealClockStampsTheCurrentLocalTime) {
  std::vector<std::string> lines;
  CallbackLogger logger([&lines](const std::string& line) { lines.push_back(line); });
  const system_clock::time_point before = system_clock::now();
  logger.Info("now");
  const system_clock::time_point after = system_clock::now();
  ASSERT_EQ(lines.size(), 1U);
  const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{4} \| Information \| now\n$)");
  EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
  // The stamp's text is fixed-width and orders as its time does, the fraction cut (never
  // rounded) as the logger cuts it: it lies between the texts of the two readings.
  const auto stamp = [](system_clock::time_point when) {
    // Same type and message as the logged line, so the texts can differ only in their stamps.
    return CallbackLogger::FormatLine(when, LogType::Information, "now", nullptr);
  };
  const std::string low = stamp(before);
  const std::string high = stamp(after);
  if (low <= high) {
    EXPECT_TRUE(low <= lines[0] && lines[0] <= high) << low << lines[0] << high;
  } else {  // local time went back between the readings (the end of summer time)
    // With low at 02:59:59 and high at 02:00:00, a stamp from before the change is at least low
    // and one from after it at most high; both need not hold.
    EXPECT_TRUE(low <= lines[0] || lines[0] <= high) << low << lines[0] << high;
  }
}

TEST(CallbackLoggerThreads, ConcurrentWritersEachGetWholeLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::mutex mutex;
  std::vector<std::string> lines;
  CallbackLogger logger([&](const std::string& line) {
    // The callback runs on the writers' threads, so it guards the shared vector itself.
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&logger, t] {
      for (int i = 0; i < kLines; ++i)
        logger.Info("w" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // Allows a single digit for the writer, so kThreads can't go above 10.
  const std::regex shape(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{4} \| Information \| w\d-\d+\n$)");
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
    // The last dash, as the date has dashes too. For "w3-17" the character before it gives writer
    // 3, and stoi stops at the line feed and gives 17.
    const auto dash = line.rfind('-');
    const int t = line[dash - 1] - '0';
    const int i = std::stoi(line.substr(dash + 1));
    EXPECT_EQ(i, next[t]++);  // each writer's lines in its order
  }
}

}  // namespace
}  // namespace creel
