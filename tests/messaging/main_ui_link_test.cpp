// The main screen's server link, headless, on the whole screen from the layout, against a real
// server on 127.0.0.1: start-up connects, feedback goes out as one frame, a reply confirms it on
// screen, a flood of replies queues one confirmation, and every failure lands in the on-screen log
// while the form keeps the text and says the feedback did not go out. The link's state line and
// 重新连接, a send that nobody answers, a link that drops while a send waits, the disabled empty
// submit, and the server's address from the settings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/screen_log.h"
#include "host/console_log.h"
#include "host/engine.h"
#include "host/platform.h"
#include "messaging/encode_tool.h"
#include "messaging/tcp/tcp_client.h"
#include "screens/app_settings.h"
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
  // The form after a send without a link: the text is still there, the status says so and
  // offers to connect again.
  void ExpectFailedSend(const std::string& text) const {
    EXPECT_EQ(UI().requireInput->Text(), text);
    EXPECT_TRUE(StatusShown());
    EXPECT_EQ(Status(), MainUI::kNotConnectedText);
    EXPECT_TRUE(screen_.btnStatusReconnect->Owner().IsVisible());
  }
  // Runs one frame `seconds` of frame clock after the last.
  void Advance(float seconds) {
    clock_ += seconds;
    engine_.Frame(clock_);
  }
  [[nodiscard]] std::string LinkLine() const { return UI().linkState->Text(); }
  [[nodiscard]] bool ReconnectOffered() const { return screen_.btnReconnect->Owner().IsVisible(); }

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
  Start("fish example:7790");
  ASSERT_TRUE(LogShows("| Error | The remote endpoint \"fish example:7790\" is not a usable IPv4"));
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

// The line on the tab follows the link: connected (with the address), dropped; 重新连接 only while
// there is no link.
TEST_F(MainUiLinkTest, TheLinkLineFollowsTheConnectedAndDisconnectedEvents) {
  StartConnected();
  EXPECT_EQ(LinkLine(), "已连接到 " + server_.Endpoint());
  EXPECT_FALSE(screen_.btnReconnect->Owner().IsShown());
  server_.CloseConnection();
  ASSERT_TRUE(FramesUntil([&] { return LinkLine() == MainUI::kDisconnectedLine; }));
  EXPECT_TRUE(screen_.btnReconnect->Owner().IsShown());
  ASSERT_TRUE(LogShows(Line("已断开连接")));
  EXPECT_EQ(Occurrences(Log(), Line("已断开连接")), 1U);
}

// A server that went away and came back on its port: the person presses 重新连接, the tab says it
// connects, the attempt runs at the next frame, and the text that could not go out goes out.
TEST_F(MainUiLinkTest, ReconnectAfterTheServerRestartsSendsTheKeptText) {
  StartConnected();
  UI().ClickRequire();
  Submit("one");
  EXPECT_EQ(server_.Read(4 + 8 + 24 + 3).size(), 39U);
  server_.Write(FrameOf("ok"));
  ASSERT_TRUE(FramesUntil([&] { return Status() == "反馈已成功发送"; }));
  UI().ClickBackBtn();

  const std::uint16_t port = server_.Port();
  std::optional<TestServer> restarted;
  server_ = TestServer(0, 1);  // the old server is gone, its port free
  ASSERT_TRUE(FramesUntil([&] { return LinkLine() == MainUI::kDisconnectedLine; }));
  Submit("two");
  ExpectFailedSend("two");
  restarted.emplace(port, 8);

  screen_.btnStatusReconnect->Click();
  EXPECT_FALSE(StatusShown());
  EXPECT_EQ(LinkLine(), MainUI::kConnectingLine);
  EXPECT_FALSE(ReconnectOffered());
  UI().ClickReconnect();  // a second press while the first waits does nothing
  Frame();                // the attempt
  ASSERT_TRUE(restarted->Accept());
  EXPECT_FALSE(restarted->Accept(200ms)) << "one press, one connection";
  EXPECT_EQ(LinkLine(), "已连接到 127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(ReconnectOffered());
  ASSERT_TRUE(FramesUntil([&] {
    return Occurrences(Log(), "客户端：127.0.0.1:" + std::to_string(port) + "已连接") == 2;
  }));

  UI().ClickApplyFankui();
  EXPECT_EQ(Status(), "反馈发送中");
  const Bytes expected = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("two")));
  EXPECT_EQ(restarted->Read(4 + expected.size()),
            Concat({Header(static_cast<std::int32_t>(expected.size())), expected}));
  restarted->Write(FrameOf("ok"));
  ASSERT_TRUE(FramesUntil([&] { return Status() == "反馈已成功发送"; }));
}

// A server that takes the frame and never answers: "sending" lasts the limit and no longer, the
// text comes back, and a confirmation that comes later still says it arrived.
TEST_F(MainUiLinkTest, AnUnansweredSendComesBackAfterTheLimitAndALateAnswerStillConfirms) {
  StartConnected();
  UI().ClickRequire();
  Submit("hello");
  EXPECT_EQ(server_.Read(4 + 8 + 24 + 5).size(), 41U);
  EXPECT_EQ(UI().requireInput->Text(), "");
  EXPECT_EQ(UI().UnconfirmedCount(), 1U);
  Advance(UI().confirmationLimitSeconds - 0.5F);
  EXPECT_EQ(Status(), "反馈发送中");
  EXPECT_EQ(UI().requireInput->Text(), "");
  Advance(0.6F);
  EXPECT_EQ(Status(), MainUI::kUnconfirmedText);
  EXPECT_TRUE(StatusShown());
  EXPECT_EQ(UI().requireInput->Text(), "hello");
  EXPECT_EQ(UI().UnconfirmedCount(), 0U);
  EXPECT_FALSE(screen_.btnStatusReconnect->Owner().IsVisible()) << "the link is still up";

  UI().ClickBackBtn();
  server_.Write(FrameOf("late"));
  ASSERT_TRUE(FramesUntil([&] { return StatusShown(); }));
  EXPECT_EQ(Status(), "反馈已成功发送");
  Advance(UI().confirmationLimitSeconds * 2);
  EXPECT_EQ(Status(), "反馈已成功发送") << "a confirmed send never turns into a failure";
}

// A text comes back only into an empty input; over something typed since, a button offers it,
// and taking it keeps what was typed.
TEST_F(MainUiLinkTest, AnUnansweredTextNeverReplacesWhatWasTypedSince) {
  StartConnected();
  UI().ClickRequire();
  Submit("first");
  Advance(1.0F);
  Submit("second");
  UI().requireInput->SetText("third, not sent");
  Advance(UI().confirmationLimitSeconds - 0.5F);  // the first send's limit
  EXPECT_EQ(Status(), MainUI::kUnconfirmedText);
  EXPECT_EQ(UI().requireInput->Text(), "third, not sent");
  EXPECT_EQ(UI().OfferedText(), "first");
  EXPECT_EQ(UI().UnconfirmedCount(), 1U) << "the second send still has time";
  EXPECT_TRUE(screen_.btnRestoreFeedback->Owner().IsShown());
  Advance(1.0F);
  EXPECT_EQ(UI().OfferedText(), "first\nsecond");

  screen_.btnRestoreFeedback->Click();
  EXPECT_EQ(UI().requireInput->Text(), "first\nsecond\nthird, not sent");
  EXPECT_FALSE(screen_.btnRestoreFeedback->Owner().IsShown());
  EXPECT_EQ(UI().OfferedText(), "");
}

// A link that drops while a send waits gives the text back at once, without waiting the limit.
TEST_F(MainUiLinkTest, ALinkThatDropsWhileASendWaitsGivesTheTextBack) {
  StartConnected();
  UI().ClickRequire();
  Submit("鱼很多");
  EXPECT_FALSE(server_.Read(4).empty());
  server_.CloseConnection();  // read it, then closed without a word
  ASSERT_TRUE(FramesUntil([&] { return Status() == MainUI::kUnconfirmedText; }));
  EXPECT_EQ(UI().requireInput->Text(), "鱼很多");
  EXPECT_EQ(LinkLine(), MainUI::kDisconnectedLine);
  EXPECT_TRUE(screen_.btnStatusReconnect->Owner().IsVisible());
  EXPECT_EQ(UI().UnconfirmedCount(), 0U);
  Advance(UI().confirmationLimitSeconds + 1);
  EXPECT_EQ(UI().requireInput->Text(), "鱼很多") << "given back once";
  EXPECT_EQ(UI().OfferedText(), "");
}

// Reconnecting while a send waits ends the old link: its text comes back, the new link is up.
TEST_F(MainUiLinkTest, ReconnectingWhileASendWaitsGivesItsTextBack) {
  StartConnected();
  UI().ClickRequire();
  Submit("waiting");
  UI().Connect();
  ASSERT_TRUE(server_.Accept());
  ASSERT_TRUE(FramesUntil([&] { return Status() == MainUI::kUnconfirmedText; }));
  EXPECT_EQ(UI().requireInput->Text(), "waiting");
  EXPECT_EQ(LinkLine(), "已连接到 " + server_.Endpoint())
      << "the old link's end is not the new one's";
  EXPECT_FALSE(screen_.btnStatusReconnect->Owner().IsVisible());
}

TEST_F(MainUiLinkTest, TheSubmitButtonIsDisabledWhileTheInputIsBlank) {
  StartConnected();
  UI().ClickRequire();
  host::Button& submit = *screen_.btnApply;
  for (const char* blank : {"", " ", "\t\n", "\u3000", " \u00a0 "}) {
    UI().requireInput->SetText(blank);
    EXPECT_FALSE(submit.IsEnabled()) << blank;
    submit.Click();
  }
  EXPECT_FALSE(StatusShown());
  EXPECT_TRUE(server_.Read(1, 300ms).empty()) << "nothing was sent";
  UI().requireInput->SetText(" x ");
  EXPECT_TRUE(submit.IsEnabled());
  submit.Click();
  EXPECT_EQ(Status(), "反馈发送中");
  EXPECT_FALSE(submit.IsEnabled()) << "the input was emptied by the send";
}

// The address stored on the settings tab is where the next connect goes; the default serves
// while none is stored.
TEST_F(MainUiLinkTest, TheNextConnectGoesToTheStoredAddress) {
  StartConnected();
  TestServer other;
  UI().ClickChree();
  ServerSettingPanel& setting = *screen_.serverSetting;
  setting.addressInput->SetText("127.0.0.1:70000");
  Frame();
  EXPECT_FALSE(screen_.btnSaveServer->IsEnabled());
  EXPECT_EQ(setting.addressNote->Text(), "端口必须是 1 到 65535 之间的整数。");
  screen_.btnSaveServer->Click();
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "data" / "Save" / "Settings.ini"));

  setting.addressInput->SetText(" " + other.Endpoint() + " ");
  Frame();
  ASSERT_TRUE(screen_.btnSaveServer->IsEnabled());
  screen_.btnSaveServer->Click();
  std::ifstream file(dir_.Path() / "data" / "Save" / "Settings.ini");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "\n[server]\naddress=" + other.Endpoint() + "\n");
  EXPECT_EQ(setting.addressInput->Text(), other.Endpoint());
  EXPECT_FALSE(screen_.btnSaveServer->IsEnabled()) << "saved: nothing new to save";
  EXPECT_EQ(LinkLine(), "已连接到 " + server_.Endpoint()) << "used from the next connect on";

  UI().Connect();
  ASSERT_TRUE(other.Accept());
  EXPECT_EQ(LinkLine(), "已连接到 " + other.Endpoint());
  ASSERT_TRUE(FramesUntil(
      [&] { return UI().privacyServer->Text().find(other.Endpoint()) != std::string::npos; }));

  // An empty input removes the stored address: the default again.
  setting.addressInput->SetText("");
  Frame();
  screen_.btnSaveServer->Click();
  EXPECT_EQ(UI().ServerEndpointInUse(), server_.Endpoint());
  UI().Connect();
  EXPECT_TRUE(server_.Accept());
}

// A settings file that cannot be trusted is not read: the default address serves and the tab
// says why.
TEST_F(MainUiLinkTest, AnUnreadableSettingsFileLeavesTheDefaultInUse) {
  const std::filesystem::path save = dir_.Path() / "data" / "Save";
  std::filesystem::create_directories(save);
  const std::filesystem::path file = save / "Settings.ini";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       AppSettings::ProblemText(AppSettings::ReadProblem::NotRegular)},
      {"a folder", [&] { std::filesystem::create_directory(file); },
       AppSettings::ProblemText(AppSettings::ReadProblem::NotRegular)},
      {"huge",
       [&] {
         std::ofstream out(file);
         out << "[server]\naddress=127.0.0.1:1\n" << std::string(AppSettings::kMaxFileBytes, '#');
       },
       AppSettings::ProblemText(AppSettings::ReadProblem::TooLarge)},
      {"a bad address", [&] { std::ofstream(file) << "[server]\naddress=999.0.0.1:7790\n"; },
       "Settings.ini 中保存的反馈服务器地址无效，正在使用默认地址。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(file);
    c.make();
    host::Engine engine;
    MainScreen screen = BuildMainScreen(engine);
    screen.mainUI->serverEndpoint = server_.Endpoint();
    engine.Start();
    engine.Frame(1.0F);
    ASSERT_TRUE(server_.Accept());
    EXPECT_EQ(screen.mainUI->LinkEndpoint(), server_.Endpoint());
    screen.mainUI->ClickChree();
    engine.Frame(2.0F);
    EXPECT_EQ(screen.serverSetting->addressNote->Text(), c.note);
    EXPECT_EQ(screen.serverSetting->addressInput->Text(), "");
  }
}

// A server given by name: the name is looked up within the connect's limit and its addresses
// tried in turn; a name with no address is said in the log.
TEST_F(MainUiLinkTest, AHostNameConnectsToTheFirstAddressThatAnswers) {
  screen_ = BuildMainScreen(engine_);
  std::vector<std::string> asked;
  screen_.mainUI->resolver = [&](const std::string& host, std::chrono::steady_clock::time_point) {
    asked.push_back(host);
    if (host == "nowhere.test") {
      throw tcp::TcpError(tcp::TcpErrorKind::NameNotFound, "no such name", "test resolver");
    }
    return std::vector<std::string>{"127.0.0.2", "127.0.0.1"};  // nothing listens on the first
  };
  screen_.mainUI->serverEndpoint = "fish.test:" + std::to_string(server_.Port());
  engine_.Start();
  Frame();
  ASSERT_TRUE(server_.Accept());
  EXPECT_EQ(asked, std::vector<std::string>{"fish.test"});
  EXPECT_EQ(LinkLine(), "已连接到 fish.test:" + std::to_string(server_.Port()) + "（127.0.0.1）");
  ASSERT_TRUE(LogShows(Line("已连接")));

  UI().serverEndpoint = "nowhere.test:7790";
  UI().Connect();
  ASSERT_TRUE(LogShows("| Error | no such name"));
  EXPECT_EQ(LinkLine(), MainUI::kDisconnectedLine);
}

}  // namespace
}  // namespace creel
