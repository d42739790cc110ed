// The main screen's server link, headless, on the whole screen from the layout, against a real
// server on 127.0.0.1: start-up connects, feedback goes out as one frame, a reply confirms it on
// screen, a flood of replies queues one confirmation, and every failure lands in the on-screen log
// while the form keeps the text and says the feedback did not go out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "diagnostics/screen_log.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "messaging/encode_tool.h"
#include "messaging/tcp/tcp_client.h"
#include "screens/layout.h"
#include "screens/main_ui.h"
#include "test_support.h"
#include "tests/support/temp_dir.h"

namespace creel {
namespace {

using namespace creel::testing;

std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

class MainUiLinkTest : public ::testing::Test {
 protected:
  MainUiLinkTest() {
    host::ConsoleLog::SetEchoToStderr(false);
    std::filesystem::create_directories(dir_.Path() / "shipped" / "save");
    host::Paths::SetPersistentData((dir_.Path() / "data").string());
    host::Paths::SetShippedData((dir_.Path() / "shipped").string());
  }
  ~MainUiLinkTest() override { host::ConsoleLog::SetEchoToStderr(true); }

  // Builds the screen, points the link at `endpoint` and runs the first frame (which connects).
  void Start(const std::string& endpoint) {
    screen_ = BuildMainScreen(engine_);
    screen_.mainUI->serverEndpoint = endpoint;
    engine_.Start();
    Frame();
  }
  // Starts against the test server and takes its side of the connection.
  void StartConnected() {
    Start(server_.Endpoint());
    ASSERT_TRUE(server_.Accept());
  }
  void Frame() {
    clock_ += 1.0F / 60.0F;
    engine_.Frame(clock_);
  }
  // Runs frames until pred holds (bounded).
  bool FramesUntil(const std::function<bool()>& pred) {
    return WaitUntil([&] {
      Frame();
      return pred();
    });
  }
  [[nodiscard]] std::string Log() const { return screen_.screenLog->text_Log->Text(); }
  bool LogShows(const std::string& what) {
    return FramesUntil([&] { return Log().find(what) != std::string::npos; });
  }
  [[nodiscard]] std::string Status() const { return UI().backText->Text(); }
  [[nodiscard]] bool StatusShown() const { return UI().backPanel->IsVisible(); }
  [[nodiscard]] MainUI& UI() const { return *screen_.mainUI; }
  [[nodiscard]] std::string Line(const char* what) const {
    return "| Information | 客户端：" + server_.Endpoint() + what + "\n";
  }
  void Submit(const std::string& text) {
    UI().requireInput->SetText(text);
    UI().ClickApplyFankui();
  }
  // The form after a send that did not go out: the text is still there, the status says so.
  void ExpectFailedSend(const std::string& text) const {
    EXPECT_EQ(UI().requireInput->Text(), text);
    EXPECT_TRUE(StatusShown());
    EXPECT_EQ(Status(), kFailed);
  }

  static constexpr const char* kFailed = "反馈发送失败，请稍后再试";

  TempDir dir_;
  host::ConsoleCapture console_;
  TestServer server_;  // outlives the engine: the link closes before the server does
  host::Engine engine_;
  MainScreen screen_;
  float clock_ = 0.0F;
};

TEST_F(MainUiLinkTest, StartUpConnectsAndLogsTheConnection) {
  StartConnected();
  EXPECT_EQ(console_.Texts(host::ConsoleLevel::Info).size(), 1U);
  EXPECT_EQ(console_.Texts(host::ConsoleLevel::Info).at(0), "connect success");
  ASSERT_TRUE(LogShows(Line("已连接")));
  EXPECT_EQ(Occurrences(Log(), "| Error |"), 0U);
}

TEST_F(MainUiLinkTest, FeedbackRoundTripShowsSendingThenSent) {
  StartConnected();
  UI().ClickRequire();
  Submit("abc");
  EXPECT_EQ(UI().requireInput->Text(), "");
  EXPECT_TRUE(StatusShown());
  EXPECT_EQ(Status(), "反馈发送中");

  const Bytes frame = server_.Read(39);
  EXPECT_EQ(frame,
            Concat({Header(35), EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("abc")))}));

  UI().ClickBackBtn();
  server_.Write(FrameOf("收到"));
  ASSERT_TRUE(FramesUntil([&] { return Status() == "反馈已成功发送"; }));
  EXPECT_TRUE(StatusShown());
  EXPECT_NE(Log().find("| Information | 收到\n"), std::string::npos);
}

TEST_F(MainUiLinkTest, EmptyFeedbackIsSentAsAnEmptyText) {
  StartConnected();
  Submit("");
  const Bytes frame = server_.Read(36);
  ASSERT_EQ(frame.size(), 36U);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), Header(32));
  EXPECT_EQ(EncodeTool::DecodeMsg(std::span(frame).subspan(4)).Value, Value::Text(""));
}

TEST_F(MainUiLinkTest, EveryReplyConfirmsAgainWhileTheFormIsShown) {
  StartConnected();
  UI().ClickRequire();
  Submit("one");
  server_.Write(Concat({FrameOf("r1"), FrameOf("r2")}));
  ASSERT_TRUE(FramesUntil([&] { return Status() == "反馈已成功发送"; }));
  ASSERT_TRUE(LogShows("| Information | r2\n"));
  UI().ClickBackBtn();
  EXPECT_FALSE(StatusShown());
  server_.Write(FrameOf("r3"));
  ASSERT_TRUE(FramesUntil([&] { return StatusShown(); }));
  EXPECT_EQ(Status(), "反馈已成功发送");
}

TEST_F(MainUiLinkTest, AReplyWhileTheFeedbackTabIsHiddenChangesNothingOnScreen) {
  StartConnected();
  UI().ClickList();
  const std::string statusBefore = Status();
  const bool shownBefore = StatusShown();
  server_.Write(FrameOf("late reply"));
  ASSERT_TRUE(LogShows("| Information | late reply\n"));
  Frame();  // the confirmation was queued after the log line: give it its frame
  Frame();
  EXPECT_EQ(Status(), statusBefore);
  EXPECT_EQ(StatusShown(), shownBefore);
}

TEST_F(MainUiLinkTest, ServerCloseLogsOneDisconnectAndLaterSendsFail) {
  StartConnected();
  server_.CloseConnection();
  ASSERT_TRUE(LogShows(Line("已断开连接")));
  EXPECT_FALSE(server_.Accept(300ms)) << "the link connected again";
  Submit("after close");
  ExpectFailedSend("after close");
  Submit("again");
  ExpectFailedSend("again");
  ASSERT_TRUE(FramesUntil([&] { return Occurrences(Log(), "| Error | 客户端没有连接。") == 2; }));
  EXPECT_EQ(Occurrences(Log(), Line("已断开连接")), 1U);
}

TEST_F(MainUiLinkTest, RefusedConnectionIsLoggedAndLaterSendsSayNotConnected) {
  Start("127.0.0.1:" + std::to_string(ClosedPort()));
  ASSERT_TRUE(
      LogShows("| Error | The operation has timed out. | 【异常消息】：The operation has timed "
               "out.【堆栈】："));
  EXPECT_TRUE(console_.Texts(host::ConsoleLevel::Info).empty());
  Submit("hello");
  ExpectFailedSend("hello");
  ASSERT_TRUE(LogShows("| Error | 客户端没有连接。"));
}

TEST_F(MainUiLinkTest, UnansweredConnectionHoldsStartUpForFiveSecondsAtMost) {
  UnansweringListener silent;
  const auto start = std::chrono::steady_clock::now();
  Start(silent.Endpoint());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 6500ms);
  ASSERT_TRUE(LogShows("| Error | The operation has timed out."));
  Frame();
  EXPECT_EQ(Occurrences(Log(), "| Error |"), 1U);
  Submit("hello");
  ExpectFailedSend("hello");
  ASSERT_TRUE(LogShows("| Error | 客户端没有连接。"));
}

TEST_F(MainUiLinkTest, AnUnusableAddressIsLoggedAndTheClientNeverSetUp) {
  Start("fish.example:7790");
  ASSERT_TRUE(LogShows("| Error | The remote endpoint \"fish.example:7790\" is not a usable IPv4"));
  Submit("hello");
  ExpectFailedSend("hello");
  ASSERT_TRUE(LogShows("| Error | 数据处理适配器为空，可能客户端已掉线。"));
}

// The text a failed send kept is the person's own: once a link is up, the same press sends it.
TEST_F(MainUiLinkTest, AKeptTextGoesOutWhenSentAgainOnALiveLink) {
  Start("127.0.0.1:" + std::to_string(ClosedPort()));
  UI().ClickRequire();
  Submit("鱼很多");
  ExpectFailedSend("鱼很多");

  UI().serverEndpoint = server_.Endpoint();
  UI().Connect();
  ASSERT_TRUE(server_.Accept());
  UI().ClickApplyFankui();
  EXPECT_EQ(UI().requireInput->Text(), "");
  EXPECT_EQ(Status(), "反馈发送中");
  const Bytes expected = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("鱼很多")));
  EXPECT_EQ(server_.Read(4 + expected.size()),
            Concat({Header(static_cast<std::int32_t>(expected.size())), expected}));
}

// However many frames the server sends between two frames of the screen, the link queues one
// confirmation; once it has run, the next frame queues one again.
TEST_F(MainUiLinkTest, AFloodOfRepliesQueuesOneConfirmation) {
  StartConnected();
  UI().ClickRequire();
  server_.Write(FrameOf("first"));
  ASSERT_TRUE(FramesUntil([&] { return Status() == "反馈已成功发送"; }));
  EXPECT_EQ(UI().ConfirmationsQueued(), 1U);
  UI().ClickBackBtn();

  constexpr int kFrames = 100000;
  Bytes flood;
  flood.reserve(kFrames * 5);
  for (int i = 0; i < kFrames; ++i) {
    const Bytes frame = FrameOf("x");
    flood.insert(flood.end(), frame.begin(), frame.end());
  }
  server_.Write(flood);
  server_.CloseConnection();
  // The link is closed only after it has handed on every frame before the end of the stream.
  ASSERT_TRUE(
      WaitUntil([&] { return UI().m_tcpClient->GetState() == tcp::TcpClient::State::Closed; },
                std::chrono::milliseconds(60000)));
  EXPECT_EQ(UI().ConfirmationsQueued(), 2U);
  Frame();
  EXPECT_TRUE(StatusShown());
  EXPECT_EQ(Status(), "反馈已成功发送");
}

TEST_F(MainUiLinkTest, ConnectAgainReplacesTheLink) {
  StartConnected();
  ASSERT_TRUE(LogShows(Line("已连接")));
  UI().Connect();
  ASSERT_TRUE(LogShows(Line("已断开连接")));
  EXPECT_TRUE(server_.PeerClosed());
  ASSERT_TRUE(server_.Accept());
  ASSERT_TRUE(FramesUntil([&] { return Occurrences(Log(), Line("已连接")) == 2; }));
  Submit("second link");
  const Bytes frame = server_.Read(4);
  EXPECT_EQ(frame, Header(8 + 24 + 11));
}

}  // namespace
}  // namespace creel
