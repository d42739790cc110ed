#include "diagnostics/screen_log.h"

#include <gtest/gtest.h>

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

  host::Engine engine_;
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
