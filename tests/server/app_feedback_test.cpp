// The app's feedback form end to end against the real server: the whole screen from the layout,
// headless, connects at start-up, a submitted text is confirmed on screen, and the row is in the
// server's database.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "diagnostics/screen_log.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "screens/layout.h"
#include "screens/main_ui.h"
#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using namespace testing;

class AppFeedbackTest : public ::testing::Test {
 protected:
  AppFeedbackTest() {
    host::ConsoleLog::SetEchoToStderr(false);
    std::filesystem::create_directories(dir_.Path() / "shipped" / "save");
    host::Paths::SetPersistentData((dir_.Path() / "data").string());
    host::Paths::SetShippedData((dir_.Path() / "shipped").string());
  }
  ~AppFeedbackTest() override { host::ConsoleLog::SetEchoToStderr(true); }

  static ServerOptions Options(const std::string& db) {
    ServerOptions options;
    options.databasePath = db;
    return options;
  }
  void StartScreen() {
    screen_ = BuildMainScreen(engine_);
    screen_.mainUI->serverEndpoint = "127.0.0.1:" + std::to_string(server_.Port());
    engine_.Start();
    Frame();  // MainUI's first frame connects
  }
  void Frame() {
    clock_ += 1.0F / 60.0F;
    engine_.Frame(clock_);
  }
  bool FramesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      Frame();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  [[nodiscard]] std::string ScreenLogText() const { return screen_.screenLog->text_Log->Text(); }
  [[nodiscard]] MainUI& UI() const { return *screen_.mainUI; }

  TempDir dir_;
  std::string db_ = dir_.File("feedback.db");
  LogCapture serverLog_;
  RunningServer server_{Options(db_), serverLog_};  // outlives the engine and its link
  host::Engine engine_;
  MainScreen screen_;
  float clock_ = 0.0F;
};

TEST_F(AppFeedbackTest, SubmittedFeedbackIsConfirmedOnScreenAndStored) {
  StartScreen();
  ASSERT_TRUE(serverLog_.WaitFor("opened"));
  UI().ClickRequire();
  for (const std::string text : {"第一条反馈：鱼竿很好用", "second one"}) {
    UI().requireInput->SetText(text);
    UI().ClickApplyFankui();
    EXPECT_EQ(UI().backText->Text(), "反馈发送中");
    ASSERT_TRUE(FramesUntil([&] { return UI().backText->Text() == "反馈已成功发送"; }))
        << ScreenLogText();
    EXPECT_TRUE(UI().backPanel->IsVisible());
    UI().ClickBackBtn();
  }
  // The server's answer reached the on-screen log as a line of its own.
  EXPECT_NE(ScreenLogText().find("| Information | 反馈已收到\n"), std::string::npos)
      << ScreenLogText();
  const auto rows = SqliteFeedbackStore(db_, FeedbackStore::OpenMode::MustExist).List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "第一条反馈：鱼竿很好用");
  EXPECT_EQ(rows[1].text, "second one");
  EXPECT_EQ(rows[0].sender.rfind("127.0.0.1:", 0), 0u) << rows[0].sender;
}

// The server stops and comes back on its port: the tab says the link is gone, a send says so and
// keeps the text, 重新连接 makes a new link and the text sent over it is stored.
TEST_F(AppFeedbackTest, AfterTheServerRestartsReconnectSendsAndTheSecondTextIsStored) {
  StartScreen();
  ASSERT_TRUE(serverLog_.WaitFor("opened"));
  UI().ClickRequire();
  UI().requireInput->SetText("before the restart");
  UI().ClickApplyFankui();
  ASSERT_TRUE(FramesUntil([&] { return UI().backText->Text() == "反馈已成功发送"; }));
  UI().ClickBackBtn();

  const std::uint16_t port = server_.Port();
  server_.Stop();
  ASSERT_TRUE(FramesUntil([&] { return UI().linkState->Text() == MainUI::kDisconnectedLine; }))
      << UI().linkState->Text();
  UI().requireInput->SetText("after the restart");
  UI().ClickApplyFankui();
  EXPECT_EQ(UI().backText->Text(), MainUI::kNotConnectedText);
  EXPECT_EQ(UI().requireInput->Text(), "after the restart");

  RunningServer restarted(Options(db_), serverLog_, port);
  screen_.btnStatusReconnect->Click();
  EXPECT_EQ(UI().linkState->Text(), MainUI::kConnectingLine);
  Frame();
  EXPECT_EQ(UI().linkState->Text(), "已连接到 127.0.0.1:" + std::to_string(port));
  UI().ClickApplyFankui();
  EXPECT_EQ(UI().backText->Text(), "反馈发送中");
  ASSERT_TRUE(FramesUntil([&] { return UI().backText->Text() == "反馈已成功发送"; }))
      << ScreenLogText();
  EXPECT_EQ(UI().UnconfirmedCount(), 0U);
  const auto rows = SqliteFeedbackStore(db_, FeedbackStore::OpenMode::MustExist).List();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "before the restart");
  EXPECT_EQ(rows[1].text, "after the restart");
}

}  // namespace
}  // namespace creel::server
