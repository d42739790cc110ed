// The real server on 127.0.0.1 with a real database file, driven by plain socket clients.
#include "server/feedback_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/feedback_store.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using namespace testing;

class FeedbackServerTest : public ::testing::Test {
 protected:
  ServerOptions Options() const {
    ServerOptions options;
    options.databasePath = dbPath;
    return options;
  }
  std::unique_ptr<RunningServer> Start(ServerOptions options) {
    return std::make_unique<RunningServer>(std::move(options), log);
  }
  std::unique_ptr<RunningServer> Start() { return Start(Options()); }
  std::vector<FeedbackRecord> Stored() const { return FeedbackStore(dbPath, FeedbackStore::OpenMode::MustExist).List(); }
  std::vector<std::string> StoredTexts() const {
    std::vector<std::string> texts;
    for (const auto& r : Stored()) texts.push_back(r.text);
    return texts;
  }

  TempDir dir;
  std::string dbPath = dir.File("feedback.db");
  LogCapture log;
};

TEST_F(FeedbackServerTest, StoresAFeedbackFrameAndThenAnswersIt) {
  auto server = Start();
  TestClient client(server->Port());
  ASSERT_TRUE(client.SendFeedback("鲫鱼 1.5 kg, great app"));
  const TestClient::Read answer = client.ReadFrame();
  ASSERT_EQ(answer.status, TestClient::Status::Frame);
  EXPECT_EQ(answer.payload, "反馈已收到");
  // The answer comes only once the row is committed: it is visible to another connection now.
  const auto rows = Stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "鲫鱼 1.5 kg, great app");
  EXPECT_EQ(rows[0].sender, "127.0.0.1:" + std::to_string(client.LocalPort()));
  EXPECT_EQ(rows[0].receivedAt.size(), std::string("2026-05-01T08:30:00.123Z").size());
  EXPECT_TRUE(log.WaitFor("opened"));
}

TEST_F(FeedbackServerTest, AnswersEveryFrameOfOneWriteAndOfASplitWrite) {
  auto server = Start();
  TestClient client(server->Port());
  std::vector<std::uint8_t> burst;
  for (const char* text : {"a", "", "c"}) {
    const auto frame = FeedbackFrame(text);
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  const auto split = FeedbackFrame(std::string(5000, 'x'));
  burst.insert(burst.end(), split.begin(), split.begin() + 10);  // header and a bit of the payload
  ASSERT_TRUE(client.Send(burst));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(client.ReadAnswer()) << i;
  ASSERT_TRUE(client.Send(std::span(split).subspan(10)));
  EXPECT_TRUE(client.ReadAnswer());
  EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"a", "", "c", std::string(5000, 'x')}));
}

TEST_F(FeedbackServerTest, StoresAFrameOfTheLargestAllowedSize) {
  auto server = Start();
  TestClient client(server->Port());
  // 35 bytes of codes and records around the text (its length prefix takes 4) make a payload of
  // exactly 10,485,760 bytes.
  const std::string text(10'485'760 - 35, 'k');
  const auto frame = FeedbackFrame(text);
  ASSERT_EQ(frame.size(), 4u + 10'485'760u);
  ASSERT_TRUE(client.Send(frame));
  EXPECT_TRUE(client.ReadAnswer());
  const auto rows = Stored();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text.size(), text.size());
}

TEST_F(FeedbackServerTest, BadLengthClosesOnlyThatConnectionAfterAnsweringEarlierFrames) {
  struct Case {
    std::int32_t length;
    const char* logged;
  };
  auto server = Start();
  int n = 0;
  for (const Case& c : {Case{-1, "is negative"}, Case{10'485'761, "above the limit"}}) {
    TestClient bystander(server->Port());
    TestClient client(server->Port());
    std::vector<std::uint8_t> data = FeedbackFrame("before " + std::to_string(c.length));
    const auto header = LengthHeader(c.length);
    data.insert(data.end(), header.begin(), header.end());
    const auto after = FeedbackFrame("after");
    data.insert(data.end(), after.begin(), after.end());
    ASSERT_TRUE(client.Send(data));
    EXPECT_TRUE(client.ReadAnswer()) << "the frame before the bad header is stored and answered";
    EXPECT_TRUE(client.WaitClosed()) << c.length;
    EXPECT_TRUE(log.WaitFor(c.logged));
    ++n;
    // The server and its other connections go on.
    ASSERT_TRUE(bystander.SendFeedback("still here"));
    EXPECT_TRUE(bystander.ReadAnswer());
  }
  EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"before -1", "still here", "before 10485761", "still here"}));
  EXPECT_EQ(log.Count("closed: frame length"), 2u);
}

TEST_F(FeedbackServerTest, UndecodableOrForeignPayloadsAreLoggedAndSkipped) {
  struct Case {
    std::vector<std::uint8_t> payload;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {{}, "undecodable payload of 0 bytes"},
      {{1, 0, 0, 0}, "undecodable payload of 4 bytes"},
      {{1, 0, 0, 0, 1, 0, 0, 0, 0x42, 0x42, 0x42}, "undecodable payload of 11 bytes"},
      {EncodeTool::EncodeMsg(SocketMsg(2, 1, Value::Text("hi"))), "unknown codes 2/1"},
      {EncodeTool::EncodeMsg(SocketMsg(1, 2, Value::Text("hi"))), "unknown codes 1/2"},
      {EncodeTool::EncodeMsg(SocketMsg(1, 1, Value())), "feedback with a empty value"},
      {EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Int32(5))), "feedback with a int32 value"},
  };
  auto server = Start();
  TestClient client(server->Port());
  for (const Case& c : cases) {
    ASSERT_TRUE(client.Send(Frame(c.payload)));
    EXPECT_TRUE(log.WaitFor(c.logged)) << c.logged;
  }
  // The connection stays open, and the skipped frames got no answer: the first answer is this one's.
  ASSERT_TRUE(client.SendFeedback("real"));
  EXPECT_TRUE(client.ReadAnswer());
  EXPECT_EQ(client.ReadFrame(200ms).status, TestClient::Status::Timeout);
  EXPECT_EQ(StoredTexts(), std::vector<std::string>{"real"});
}

TEST_F(FeedbackServerTest, AFloodOfGarbageFramesIsCountedRatherThanLoggedLineByLine) {
  auto server = Start();
  {
    TestClient client(server->Port());
    std::vector<std::uint8_t> flood;
    for (int i = 0; i < 5000; ++i) {
      const auto header = LengthHeader(0);
      flood.insert(flood.end(), header.begin(), header.end());
    }
    ASSERT_TRUE(client.Send(flood));
    ASSERT_TRUE(client.SendFeedback("after the flood"));
    EXPECT_TRUE(client.ReadAnswer());
  }
  EXPECT_TRUE(log.WaitFor("5000 frame(s) skipped"));
  EXPECT_EQ(log.Count("undecodable payload of 0 bytes"), 20u);
  EXPECT_EQ(log.Count("further skipped frames are only counted"), 1u);
}

TEST_F(FeedbackServerTest, ClosesAStalledPartialFrameAndAnIdleConnection) {
  ServerOptions options = Options();
  options.partialFrameTimeout = 300ms;
  options.idleTimeout = 1500ms;
  auto server = Start(options);

  TestClient partial(server->Port());
  const auto frame = FeedbackFrame("slow");
  ASSERT_TRUE(partial.Send(std::span(frame).first(6)));
  TestClient idle(server->Port());
  // Complete frames spaced by less than the idle time keep a connection open.
  TestClient steady(server->Port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(steady.SendFeedback("tick"));
    EXPECT_TRUE(steady.ReadAnswer());
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_TRUE(partial.WaitClosed(3s));
  EXPECT_TRUE(log.WaitFor("partial frame waited more than 300 ms"));
  EXPECT_TRUE(idle.WaitClosed(4s));
  EXPECT_TRUE(log.WaitFor("idle for 1500 ms"));
  EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"tick", "tick", "tick"}));
}

TEST_F(FeedbackServerTest, RefusesConnectionsBeyondTheLimitUntilOneCloses) {
  ServerOptions options = Options();
  options.maxConnections = 2;
  auto server = Start(options);
  auto first = std::make_unique<TestClient>(server->Port());
  TestClient second(server->Port());
  ASSERT_TRUE(log.WaitFor("opened", 2));
  TestClient third(server->Port());
  EXPECT_TRUE(third.WaitClosed());
  EXPECT_TRUE(log.WaitFor("refused: 2 connections are already open"));
  // The open ones still work; once one closes, a newcomer is served.
  ASSERT_TRUE(second.SendFeedback("second"));
  EXPECT_TRUE(second.ReadAnswer());
  first.reset();
  ASSERT_TRUE(log.WaitFor("closed by the peer"));
  TestClient fourth(server->Port());
  ASSERT_TRUE(fourth.SendFeedback("fourth"));
  EXPECT_TRUE(fourth.ReadAnswer());
}

TEST_F(FeedbackServerTest, ARestartKeepsEveryStoredMessage) {
  std::vector<std::string> sent;
  for (int round = 0; round < 3; ++round) {
    auto server = Start();
    TestClient client(server->Port());
    for (int i = 0; i < 20; ++i) {
      sent.push_back("round " + std::to_string(round) + " message " + std::to_string(i));
      ASSERT_TRUE(client.SendFeedback(sent.back()));
      ASSERT_TRUE(client.ReadAnswer());
    }
    server->Stop();
  }
  EXPECT_EQ(StoredTexts(), sent);
}

TEST_F(FeedbackServerTest, AStoreThatFailsAnswersNothingAndClosesTheConnection) {
  auto server = Start();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE feedback", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  TestClient client(server->Port());
  ASSERT_TRUE(client.SendFeedback("lost?"));
  const TestClient::Read read = client.ReadFrame();
  EXPECT_EQ(read.status, TestClient::Status::Closed) << "no confirmation for a message that is not on disk";
  EXPECT_TRUE(log.WaitFor("could not store 1 feedback message"));
  EXPECT_TRUE(log.WaitFor("feedback could not be stored"));
}

TEST_F(FeedbackServerTest, AStopDuringLoadLosesNoAcknowledgedMessage) {
  auto server = Start();
  constexpr int kClients = 8;
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<int> answers{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      TestClient client(server->Port());
      // Pipelined: several messages in flight at once, so a stop finds commits in progress.
      std::vector<std::string> inFlight;
      for (int i = 0; i < 100000; ++i) {
        const std::string text = "client " + std::to_string(c) + " #" + std::to_string(i);
        if (!client.SendFeedback(text)) return;
        inFlight.push_back(text);
        if (inFlight.size() < 4) continue;
        if (!client.ReadAnswer(3s)) return;  // closed by the stop
        std::lock_guard lock(mutex);
        acknowledged.insert(inFlight.front());
        inFlight.erase(inFlight.begin());
        ++answers;
      }
    });
  }
  // Let the load build up, then stop in the middle of it.
  for (int i = 0; i < 500 && answers.load() < 400; ++i) std::this_thread::sleep_for(10ms);
  server->Stop();
  for (auto& t : clients) t.join();
  ASSERT_GT(answers.load(), 0);
  std::set<std::string> stored;
  for (const auto& text : StoredTexts()) stored.insert(text);
  for (const auto& text : acknowledged) EXPECT_TRUE(stored.count(text)) << text << " was acknowledged but not stored";
  EXPECT_TRUE(log.WaitFor("stopped"));
}

}  // namespace
}  // namespace creel::server
