#include "diagnostics/screen_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/loom.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "host/scene_object.h"
#include "host/widgets.h"

namespace creel {
namespace {

// A started scene with a log label and a ScreenLog that shows on it.
class ScreenLogScene : public ::testing::Test {
 protected:
  void SetUp() override {
    host::SceneObject& screen = engine_.CreateObject("Screen");
    host::SceneObject& log_object = screen.CreateChild("Log");
    label_ = &log_object.SetWidget<host::LineLog>();
    label_->AddLine("start\n");
    screen_log_ = &screen.AddComponent<ScreenLog>();
    screen_log_->text_Log = label_;
    engine_.Start();
    engine_.Frame(0.0F);
    logger_ = ScreenLog::Logger();
  }

  // The label's text split after each "\n".
  [[nodiscard]] std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string text = label_->Text();
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t end = text.find('\n', from);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
      lines.push_back(text.substr(from, stop - from));
      from = stop;
    }
    return lines;
  }

  // The message part of a line ("... | Information | abc\n" -> "Information | abc").
  static std::string Body(const std::string& line) {
    static const std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \d{4} \| (.*)\n$)");
    std::smatch match;
    if (!std::regex_match(line, match, shape)) return "<malformed: " + line + ">";
    return match[1].str();
  }

  // Runs one frame; returns how many lines it put into the log.
  std::uint64_t Frame() {
    const std::uint64_t before = label_->Added();
    engine_.Frame(clock_ += 0.016F);
    return label_->Added() - before;
  }

  host::Engine engine_;
  float clock_ = 0.0F;
  host::LineLog* label_ = nullptr;
  ScreenLog* screen_log_ = nullptr;
  std::shared_ptr<CallbackLogger> logger_;
};

TEST_F(ScreenLogScene, CreationMakesTheLoggerAndADispatcher) {
  ASSERT_NE(logger_, nullptr);
  EXPECT_NE(Loom::Current(), nullptr);
  EXPECT_NE(engine_.Find("Loom"), nullptr);
}

TEST_F(ScreenLogScene, LinesOfOneFrameAppearAtTheNextFrameNewestOnTop) {
  logger_->Info("first");
  logger_->Error("second");
  logger_->Exception(std::runtime_error("third"));
  EXPECT_EQ(label_->Text(), "start\n");  // nothing before the frame
  engine_.Frame(0.016F);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(Body(lines[0]), "Error | third | 【异常消息】：third【堆栈】：");
  EXPECT_EQ(Body(lines[1]), "Error | second");
  EXPECT_EQ(Body(lines[2]), "Information | first");
  EXPECT_EQ(lines[3], "start\n");  // the scene's own text stays below

  logger_->Info("fourth");
  engine_.Frame(0.032F);
  EXPECT_EQ(Body(Lines().at(0)), "Information | fourth");
  EXPECT_EQ(Lines().size(), 5U);
}

TEST_F(ScreenLogScene, LinesFromWorkerThreadsReachTheLabel) {
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      // Each writer takes the shared logger itself, as the TCP layer does.
      const auto logger = ScreenLog::Logger();
      for (int i = 0; i < 40; ++i) logger->Info("w" + std::to_string(t) + "-" + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  engine_.Frame(0.016F);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), 161U);
  // Each writer's lines stand newest first.
  std::vector<int> expected_next(4, 39);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string body = Body(lines[i]);
    const auto dash = body.rfind('-');
    ASSERT_NE(dash, std::string::npos) << body;
    const int t = body[dash - 1] - '0';
    EXPECT_EQ(std::stoi(body.substr(dash + 1)), expected_next[t]--);
  }
}

TEST_F(ScreenLogScene, AFloodOfOneFrameMovesAtMostTheLogsLinesWithANoteForTheRest) {
  for (int i = 0; i < 1000; ++i) logger_->Info("line " + std::to_string(i));
  const ScreenLog::Pending pending = screen_log_->PendingLines();
  EXPECT_EQ(pending.lines, host::LineLog::kMaxLines);
  EXPECT_EQ(pending.dropped, 800U);
  EXPECT_TRUE(pending.queued);

  EXPECT_EQ(Frame(), host::LineLog::kMaxLines);
  const auto lines = Lines();
  ASSERT_EQ(lines.size(), host::LineLog::kMaxLines);
  // The newest 199 lines in writing order (newest on top), the note where the older ones were.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(Body(lines[i]), "Information | line " + std::to_string(999 - i));
  }
  EXPECT_EQ(Body(lines.back()), "Warning | " + ScreenLog::DroppedNote(801));
  EXPECT_EQ(ScreenLog::DroppedNote(801), "（另有 801 条日志未显示）");
  EXPECT_EQ(screen_log_->PendingLines().lines, 0U);
  EXPECT_EQ(screen_log_->PendingLines().dropped, 0U);
  EXPECT_FALSE(screen_log_->PendingLines().queued);

  // The count starts afresh: a few lines later bring no note.
  logger_->Info("calm again");
  EXPECT_EQ(Frame(), 1U);
  EXPECT_EQ(Body(Lines().at(0)), "Information | calm again");
}

TEST_F(ScreenLogScene, WritersFloodingWhileFramesRunCostBoundedWorkAndMemory) {
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 10'000;
  std::atomic<int> running{kWriters};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([t, &running] {
      const auto logger = ScreenLog::Logger();
      const std::string tail(3000, 'x');  // longer than the log shows
      for (int i = 0; i < kLinesEach; ++i) {
        logger->Info("w" + std::to_string(t) + "-" + std::to_string(i) + " " + tail);
      }
      running.fetch_sub(1);
    });
  }
  // Each pending line is kept at most one character longer than the log shows it.
  const std::size_t lineBytesBound = host::LineLog::kMaxLineCharacters + 1 + 3;
  // Every line written is either shown or counted in a note.
  std::uint64_t shown = 0;
  std::uint64_t noted = 0;
  const auto frame = [&] {
    const std::uint64_t n = Frame();
    EXPECT_LE(n, host::LineLog::kMaxLines);
    if (n == 0) return;
    const std::string oldest = Body(label_->Lines().at(n - 1) + "\n");
    const std::string note = "Warning | （另有 ";
    if (oldest.rfind(note, 0) == 0) {
      noted += std::stoull(oldest.substr(note.size()));
      --shown;
    }
    shown += n;
  };
  for (int frames = 0; running.load() > 0 && frames < 100'000; ++frames) {
    const ScreenLog::Pending pending = screen_log_->PendingLines();
    EXPECT_LE(pending.lines, host::LineLog::kMaxLines);
    EXPECT_LE(pending.bytes, host::LineLog::kMaxLines * lineBytesBound);
    frame();
    std::this_thread::yield();
  }
  for (auto& w : writers) w.join();
  frame();
  EXPECT_EQ(Frame(), 0U);
  EXPECT_EQ(shown + noted, static_cast<std::uint64_t>(kWriters) * kLinesEach);

  // Each writer's lines still stand newest first, each cut to what the log shows.
  ASSERT_EQ(label_->Lines().size(), host::LineLog::kMaxLines);
  std::vector<int> last(kWriters, kLinesEach);
  for (const std::string& line : label_->Lines()) {
    const std::string body = Body(line + "\n");
    if (body.rfind("Warning | （另有 ", 0) == 0) continue;
    ASSERT_EQ(body.rfind("Information | w", 0), 0U) << body;
    EXPECT_EQ(host::CutText(line, host::LineLog::kMaxLineCharacters), line);
    EXPECT_TRUE(line.ends_with("…")) << line;
    const int t = body[15] - '0';
    const int i = std::stoi(body.substr(17));
    EXPECT_LT(i, last[t]) << body;
    last[t] = i;
  }
}

// Lines whose whole text (date, type and message, without the line feed) is just at or past
// what the log shows: cut exactly as the log cuts, and no more.
TEST_F(ScreenLogScene, LongLinesAreCutAsTheLogCutsThem) {
  const std::size_t prefix = std::string("2024-01-01 00:00:00 0000 | Information | ").size();
  struct Case {
    std::size_t characters;  // of the whole line without its line feed
    bool cut;
  };
  for (const Case c : {Case{999, false}, Case{1000, false}, Case{1001, true}, Case{1002, true},
                       Case{100'000, true}}) {
    std::string message;
    for (std::size_t i = 0; message.size() < (c.characters - prefix) * 3; ++i) message += "鱼";
    logger_->Info(message);
    ASSERT_EQ(Frame(), 1U);
    const std::string shown = label_->Lines().front();
    EXPECT_EQ(shown.ends_with("…"), c.cut) << c.characters;
    // "…" is three bytes, as each "鱼" is.
    const std::size_t characters = c.cut ? host::LineLog::kMaxLineCharacters + 1 : c.characters;
    EXPECT_EQ(shown.size(), prefix + (characters - prefix) * 3) << c.characters;
  }
}

TEST_F(ScreenLogScene, ACallbackDroppedByAFailingBatchDoesNotSilenceTheLog) {
  host::ConsoleCapture console;
  Loom::QueueOnMainThread([] { throw std::runtime_error("an earlier callback broke"); });
  logger_->Info("queued behind the failure");
  EXPECT_EQ(Frame(), 0U);  // the rest of the batch is dropped, our callback with it
  EXPECT_EQ(console.Texts(host::ConsoleLevel::Error).size(), 1U);
  EXPECT_EQ(Frame(), 0U);
  logger_->Info("next");
  EXPECT_EQ(Frame(), 2U);
  EXPECT_EQ(Body(Lines().at(0)), "Information | next");
  EXPECT_EQ(Body(Lines().at(1)), "Information | queued behind the failure");
}

TEST_F(ScreenLogScene, LineWithoutACurrentDispatcherIsLostSilently) {
  Loom* loom = Loom::Current();
  ASSERT_NE(loom, nullptr);
  loom->SetEnabled(false);
  logger_->Info("lost");  // must not raise
  loom->SetEnabled(true);
  engine_.Frame(0.016F);
  EXPECT_EQ(label_->Text(), "start\n");
}

TEST_F(ScreenLogScene, ALaterScreenLogReplacesTheLoggerButTheOldOneStillWorks) {
  host::SceneObject& other = engine_.CreateObject("Other");
  host::LineLog& other_label = other.SetWidget<host::LineLog>();
  ScreenLog& second = other.AddComponent<ScreenLog>();  // created at once: the engine runs
  second.text_Log = &other_label;
  const auto replacement = ScreenLog::Logger();
  ASSERT_NE(replacement, logger_);

  logger_->Info("to the first label");
  replacement->Info("to the second label");
  engine_.Frame(0.016F);
  EXPECT_EQ(Body(Lines().at(0)), "Information | to the first label");
  EXPECT_EQ(Body(other_label.Text()), "Information | to the second label");
}

TEST_F(ScreenLogScene, MissingLabelFailsInsideTheFrameStep) {
  screen_log_->text_Log = nullptr;
  host::ConsoleCapture console;
  logger_->Info("nowhere");
  engine_.Frame(0.016F);
  const auto errors = console.Texts(host::ConsoleLevel::Error);
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(errors[0].find("text_Log"), std::string::npos);
}

TEST(ScreenLogLifetime, LoggerOutlivingItsSceneDropsLines) {
  std::shared_ptr<CallbackLogger> old_logger;
  {
    host::Engine first;
    host::SceneObject& screen = first.CreateObject("Screen");
    ScreenLog& log = screen.AddComponent<ScreenLog>();
    log.text_Log = &screen.SetWidget<host::LineLog>();
    first.Start();
    old_logger = ScreenLog::Logger();
  }
  old_logger->Info("no dispatcher at all");  // dropped, no failure

  // A new scene with a dispatcher but another log: lines of the old logger reach no label.
  host::Engine second;
  host::SceneObject& screen = second.CreateObject("Screen");
  host::LineLog& label = screen.SetWidget<host::LineLog>();
  screen.AddComponent<Loom>();
  second.Start();
  host::ConsoleCapture console;
  old_logger->Info("after its scene is gone");
  second.Frame(0.016F);
  EXPECT_TRUE(label.Text().empty());
  EXPECT_TRUE(console.Texts(host::ConsoleLevel::Error).empty());
}

}  // namespace
}  // namespace creel
