// The real server on 127.0.0.1 with a real database file, driven by plain socket clients.
#include "server/feedback_server.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/sqlite_feedback_store.h"
#include "tests/server/server_test_support.h"

namespace creel::server {
namespace {

using namespace testing;

class FeedbackServerTest : public ::testing::Test {
 protected:
  ServerOptions Options() const {
    ServerOptions options;
    options.databasePath = dbPath;
    // Most tests read the log line by line; the rate limit has a test of its own.
    options.connectionLogBurst = 1'000'000;
    return options;
  }
  std::unique_ptr<RunningServer> Start(ServerOptions options) {
    return std::make_unique<RunningServer>(std::move(options), log);
  }
  std::unique_ptr<RunningServer> Start() { return Start(Options()); }
  std::vector<FeedbackRecord> Stored() const {
    return SqliteFeedbackStore(dbPath, FeedbackStore::OpenMode::MustExist).List();
  }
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
  EXPECT_EQ(StoredTexts(),
            (std::vector<std::string>{"before -1", "still here", "before 10485761", "still here"}));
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
  // The connection stays open, and the skipped frames got no answer: the first answer is this
  // one's.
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

TEST_F(FeedbackServerTest, OnlyAPartialFrameThatStopsGrowingTimesOut) {
  ServerOptions options = Options();
  options.stallTimeout = 400ms;
  auto server = Start(options);

  TestClient stalled(server->Port());
  const auto frame = FeedbackFrame("slow");
  ASSERT_TRUE(stalled.Send(std::span(frame).first(6)));
  // One byte now and then is progress: kept across several stall times, then answered.
  TestClient trickle(server->Port());
  const auto trickled = FeedbackFrame("one byte at a time");
  // A connection that holds nothing is kept however long it is quiet (the app connects once at
  // start and may send its feedback much later).
  TestClient idle(server->Port());
  ASSERT_TRUE(idle.SendFeedback("first"));
  EXPECT_TRUE(idle.ReadAnswer());
  // Zero-length frames are complete frames: they hold nothing and need no time-out either.
  TestClient empties(server->Port());
  // A few bytes every 60 ms: about 20 steps, three stall times in all.
  constexpr std::size_t kStep = 3;
  for (std::size_t i = 0; i < trickled.size(); i += kStep) {
    ASSERT_TRUE(trickle.Send(std::span(trickled).subspan(i, std::min(kStep, trickled.size() - i))))
        << i;
    if (i % (4 * kStep) == 0) {
      ASSERT_TRUE(empties.Send(LengthHeader(0)));
    }
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_TRUE(trickle.ReadAnswer());
  EXPECT_TRUE(stalled.WaitClosed(3s));
  EXPECT_TRUE(log.WaitFor("a partial frame got no new byte for 400 ms"));
  ASSERT_TRUE(idle.SendFeedback("much later"));
  EXPECT_TRUE(idle.ReadAnswer());
  ASSERT_TRUE(empties.SendFeedback("after the empties"));
  EXPECT_TRUE(empties.ReadAnswer());
  EXPECT_EQ(log.Count("got no new byte"), 1u);
  EXPECT_EQ(StoredTexts(), (std::vector<std::string>{"first", "one byte at a time", "much later",
                                                     "after the empties"}));
}

TEST_F(FeedbackServerTest, AFrameWaitingForTheBudgetIsNotCountedAsStalled) {
  // One frame of the largest charge fills the server's budget; while it is stored, a second
  // connection's frame waits at its header for longer than the stall time and is then served.
  ServerOptions options = Options();
  options.stallTimeout = 400ms;
  options.maxTotalBytes = kMaxFrameCharge;
  auto server = Start(options);
  TestClient big(server->Port());
  TestClient small(server->Port());
  const auto bigFrame = FeedbackFrame(std::string(10'485'760 - 35, 'b'));
  constexpr std::size_t kTail = 20;  // 20 steps of 50 ms: two and a half stall times
  ASSERT_TRUE(big.Send(std::span(bigFrame).first(bigFrame.size() - kTail)));
  // The big frame holds the whole budget from its header until its commit.
  for (int i = 0; i < 500 && server->Stats().heldBytes < kMaxFrameCharge; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server->Stats().heldBytes, kMaxFrameCharge);
  std::thread smallSender([&] { (void)small.SendFeedback("waited its turn"); });
  // The big frame's tail trickles in, in time; meanwhile the small one waits at its header for
  // several stall times, paused by the server, not by its peer.
  for (std::size_t i = bigFrame.size() - kTail; i < bigFrame.size(); ++i) {
    ASSERT_TRUE(big.Send(std::span(bigFrame).subspan(i, 1)));
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(big.ReadAnswer(20s));
  EXPECT_TRUE(small.ReadAnswer(20s));
  smallSender.join();
  EXPECT_EQ(log.Count("got no new byte"), 0u);
}

// Connections that hold a partial frame are not quiet: at the limit, a newcomer is refused.
TEST_F(FeedbackServerTest, RefusesConnectionsBeyondTheLimitWhenNoneIsQuiet) {
  ServerOptions options = Options();
  options.maxConnections = 2;
  auto server = Start(options);
  const auto part = FeedbackFrame("held back");
  auto first = std::make_unique<TestClient>(server->Port());
  TestClient second(server->Port());
  ASSERT_TRUE(first->Send(std::span(part).first(6)));
  ASSERT_TRUE(second.Send(std::span(part).first(6)));
  ASSERT_TRUE(log.WaitFor("opened", 2));
  std::this_thread::sleep_for(100ms);  // both partial frames are read
  TestClient third(server->Port());
  EXPECT_TRUE(third.WaitClosed());
  EXPECT_TRUE(log.WaitFor("refused: 2 connections are already open"));
  EXPECT_EQ(server->Stats().evicted, 0u);
  // The open ones still work; once one closes, a newcomer is served.
  ASSERT_TRUE(second.Send(std::span(part).subspan(6)));
  EXPECT_TRUE(second.ReadAnswer());
  first.reset();
  ASSERT_TRUE(log.WaitFor("closed by the peer"));
  TestClient fourth(server->Port());
  ASSERT_TRUE(fourth.SendFeedback("fourth"));
  EXPECT_TRUE(fourth.ReadAnswer());
}

// At the server's limit the connection quiet the longest makes room; one holding a partial frame
// or recently heard from stays.
TEST_F(FeedbackServerTest, AtTheLimitTheConnectionQuietTheLongestMakesRoom) {
  ServerOptions options = Options();
  options.maxConnections = 3;
  auto server = Start(options);
  const auto part = FeedbackFrame("partial at the limit");
  TestClient partial(server->Port(), "127.0.0.2");
  ASSERT_TRUE(partial.Send(std::span(part).first(5)));
  ASSERT_TRUE(log.WaitFor("opened", 1));
  TestClient quiet(server->Port(), "127.0.0.3");
  ASSERT_TRUE(log.WaitFor("opened", 2));
  TestClient active(server->Port(), "127.0.0.4");
  ASSERT_TRUE(active.SendFeedback("active"));
  ASSERT_TRUE(active.ReadAnswer());

  TestClient newcomer(server->Port(), "127.0.0.5");
  ASSERT_TRUE(newcomer.SendFeedback("newcomer"));
  EXPECT_TRUE(newcomer.ReadAnswer());
  EXPECT_TRUE(quiet.WaitClosed());
  EXPECT_TRUE(log.WaitFor("closed: quiet for"));
  EXPECT_EQ(server->Stats().evicted, 1u);
  // The others are untouched: the partial frame completes, the active client goes on.
  ASSERT_TRUE(partial.Send(std::span(part).subspan(5)));
  EXPECT_TRUE(partial.ReadAnswer());
  ASSERT_TRUE(active.SendFeedback("active again"));
  EXPECT_TRUE(active.ReadAnswer());
  server->Stop();
  const auto texts = StoredTexts();
  EXPECT_EQ(
      std::multiset<std::string>(texts.begin(), texts.end()),
      (std::multiset<std::string>{"active", "newcomer", "partial at the limit", "active again"}));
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

// The store fails for a client's first message (committed by the commit thread) and for a later
// one (committed in place by the network thread that read it): neither is answered.
TEST_F(FeedbackServerTest, AStoreThatFailsAnswersNothingAndClosesTheConnection) {
  for (const int storedFirst : {0, 3}) {
    SCOPED_TRACE(storedFirst);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(dbPath + suffix);
    ServerOptions options = Options();
    options.longestCommitInPlace = std::chrono::minutes(10);  // in place however slow the disk
    auto server = Start(std::move(options));
    TestClient client(server->Port());
    for (int i = 0; i < storedFirst; ++i) {
      ASSERT_TRUE(client.SendFeedback("kept " + std::to_string(i)));
      ASSERT_TRUE(client.ReadAnswer());
    }
    if (storedFirst > 1) {
      EXPECT_GE(server->CommitStats().inPlace, 1u);
    }
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "DROP TABLE feedback", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    const std::size_t failures = log.Count("could not store 1 feedback message");
    ASSERT_TRUE(client.SendFeedback("lost?"));
    const TestClient::Read read = client.ReadFrame();
    EXPECT_EQ(read.status, TestClient::Status::Closed)
        << "no confirmation for a message that is not on disk";
    EXPECT_TRUE(log.WaitFor("could not store 1 feedback message", failures + 1));
    EXPECT_TRUE(log.WaitFor("feedback could not be stored", failures + 1));
    server->Stop();
  }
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
  for (const auto& text : acknowledged)
    EXPECT_TRUE(stored.count(text)) << text << " was acknowledged but not stored";
  EXPECT_TRUE(log.WaitFor("stopped"));
}

// Sends every frame at once from a thread of its own, reading nothing until asked.
class Pipeliner {
 public:
  Pipeliner(std::uint16_t port, std::vector<std::vector<std::uint8_t>> frames)
      : client_(port), frames_(std::move(frames)), sender_([this] {
          for (const auto& frame : frames_) {
            if (!client_.Send(frame)) return;
          }
        }) {}
  ~Pipeliner() { Join(); }
  void Join() {
    if (sender_.joinable()) sender_.join();
  }
  TestClient& Client() { return client_; }

 private:
  TestClient client_;
  std::vector<std::vector<std::uint8_t>> frames_;
  std::thread sender_;
};

TEST_F(FeedbackServerTest, APipeliningClientOfLargeFramesStaysWithinItsBudget) {
  ServerOptions options = Options();
  options.maxConnectionBytes = 0;  // raised to one frame of the largest size
  auto server = Start(options);
  const std::size_t budget = server->Stats().connectionBudget;
  ASSERT_EQ(budget, kMaxFrameCharge);
  constexpr int kFrames = 12;  // 36 MiB in all, more than three budgets
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < kFrames; ++i)
    frames.push_back(FeedbackFrame(std::to_string(i) + std::string(3 << 20, 'p')));
  Pipeliner hostile(server->Port(), frames);
  // A well-behaved client beside it is served meanwhile.
  TestClient polite(server->Port());
  ASSERT_TRUE(polite.SendFeedback("polite"));
  EXPECT_TRUE(polite.ReadAnswer(20s));
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(hostile.Client().ReadAnswer(20s)) << i;
  hostile.Join();
  const FeedbackServer::Stats stats = server->Stats();
  EXPECT_LE(stats.peakHeldBytes, budget) << "one connection held more than its budget";
  EXPECT_GE(stats.peakHeldBytes, std::size_t{3} << 20) << "the frames were never charged";
  EXPECT_EQ(stats.heldBytes, 0u) << "every stored frame gives its bytes back";
  EXPECT_EQ(Stored().size(), static_cast<std::size_t>(kFrames) + 1);
  EXPECT_EQ(log.Count("closed"), 0u) << "reaching a budget closes nobody";
}

TEST_F(FeedbackServerTest, PartialFramesOfManyConnectionsShareTheServerBudget) {
  ServerOptions options = Options();
  options.maxTotalBytes = kMaxFrameCharge;  // two frames of 4 MiB at a time
  auto server = Start(options);
  constexpr int kClients = 8;
  const auto frame = FeedbackFrame(std::string(4 << 20, 'm'));
  std::vector<std::unique_ptr<TestClient>> clients;
  for (int c = 0; c < kClients; ++c)
    clients.push_back(std::make_unique<TestClient>(server->Port()));
  // Each sends half its frame, waits, then the rest: many partial frames at once.
  std::vector<std::thread> senders;
  std::atomic<std::size_t> maxSeen{0};
  for (int c = 0; c < kClients; ++c) {
    senders.emplace_back([&, c] {
      TestClient& client = *clients[static_cast<std::size_t>(c)];
      if (!client.Send(std::span(frame).first(frame.size() / 2))) return;
      std::this_thread::sleep_for(100ms);
      (void)client.Send(std::span(frame).subspan(frame.size() / 2));
    });
  }
  for (int i = 0; i < 20; ++i) {
    std::size_t seen = server->Stats().heldBytes;
    for (std::size_t was = maxSeen.load();
         seen > was && !maxSeen.compare_exchange_weak(was, seen);) {
    }
    std::this_thread::sleep_for(10ms);
  }
  for (int c = 0; c < kClients; ++c)
    EXPECT_TRUE(clients[static_cast<std::size_t>(c)]->ReadAnswer(30s)) << c;
  for (auto& t : senders) t.join();
  const FeedbackServer::Stats stats = server->Stats();
  EXPECT_LE(maxSeen.load(), kMaxFrameCharge);
  EXPECT_LE(stats.peakHeldBytes, kMaxFrameCharge);
  EXPECT_EQ(stats.heldBytes, 0u);
  EXPECT_EQ(Stored().size(), static_cast<std::size_t>(kClients));
  EXPECT_EQ(log.Count("closed"), 0u);
}

TEST_F(FeedbackServerTest, AFrameOfTheLargestSizeIsNotStarvedBySmallerOnes) {
  // Two clients keep the server's budget busy with a stream of 1 MiB frames; a frame of the
  // largest size, which needs the whole budget, still gets its turn.
  ServerOptions options = Options();
  options.maxTotalBytes = kMaxFrameCharge;
  auto server = Start(options);
  std::atomic<bool> done{false};
  std::vector<std::thread> streams;
  std::atomic<int> smallAnswers{0};
  for (int c = 0; c < 2; ++c) {
    streams.emplace_back([&] {
      TestClient client(server->Port());
      const auto frame = FeedbackFrame(std::string(1 << 20, 's'));
      // Four in flight: the budget never drains while the stream lasts.
      for (int i = 0; i < 4; ++i) {
        if (!client.Send(frame)) return;
      }
      while (!done.load()) {
        if (!client.ReadAnswer(30s)) return;
        ++smallAnswers;
        if (!client.Send(frame)) return;
      }
    });
  }
  for (int i = 0; i < 1000 && smallAnswers.load() < 8; ++i) std::this_thread::sleep_for(5ms);
  TestClient big(server->Port());
  ASSERT_TRUE(big.Send(FeedbackFrame(std::string(10'485'760 - 35, 'B'))));
  EXPECT_TRUE(big.ReadAnswer(30s));
  done = true;
  for (auto& t : streams) t.join();
  EXPECT_LE(server->Stats().peakHeldBytes, kMaxFrameCharge);
}

TEST_F(FeedbackServerTest, OneAddressCannotTakeTheWholeServerBudget) {
  // 127.0.0.1 holds its whole budget with one large frame sent slowly; its next frame waits,
  // while 127.0.0.2 is served from what is left of the server's budget.
  ServerOptions options = Options();
  options.maxPeerBytes = kMaxFrameCharge;
  options.maxTotalBytes = 3 * kMaxFrameCharge;
  auto server = Start(options);
  ASSERT_EQ(server->Stats().peerBudget, kMaxFrameCharge);
  TestClient slow(server->Port());
  const auto big = FeedbackFrame(std::string(10'485'760 - 35, 'a'));
  ASSERT_TRUE(slow.Send(std::span(big).first(1000)));
  for (int i = 0; i < 500 && server->Stats().heldBytes < kMaxFrameCharge; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  TestClient sameAddress(server->Port());
  ASSERT_TRUE(sameAddress.SendFeedback("waits for its address"));
  EXPECT_EQ(sameAddress.ReadFrame(300ms).status, TestClient::Status::Timeout);
  TestClient other(server->Port(), "127.0.0.2");
  ASSERT_TRUE(other.Send(FeedbackFrame(std::string(10'485'760 - 35, 'o'))));
  EXPECT_TRUE(other.ReadAnswer(20s)) << "another address is not held up";
  ASSERT_TRUE(slow.Send(std::span(big).subspan(1000)));
  EXPECT_TRUE(slow.ReadAnswer(20s));
  EXPECT_TRUE(sameAddress.ReadAnswer(20s));
  EXPECT_LE(server->Stats().peakHeldBytes, 2 * kMaxFrameCharge);
  EXPECT_EQ(log.Count("closed"), 0u);
}

TEST_F(FeedbackServerTest, RefusesThePeerAddressOverItsLimitWhenNoneIsQuietAndServesOthers) {
  ServerOptions options = Options();
  options.maxConnectionsPerPeer = 3;
  auto server = Start(options);
  const auto part = FeedbackFrame("still served");
  std::vector<std::unique_ptr<TestClient>> local;
  for (int i = 0; i < 3; ++i) {
    local.push_back(std::make_unique<TestClient>(server->Port()));
    ASSERT_TRUE(local.back()->Send(std::span(part).first(7)));
  }
  ASSERT_TRUE(log.WaitFor("opened", 3));
  std::this_thread::sleep_for(100ms);  // every partial frame is read
  TestClient fourth(server->Port());
  EXPECT_TRUE(fourth.WaitClosed());
  EXPECT_TRUE(log.WaitFor("refused: 3 connections from this address are already open"));
  EXPECT_EQ(server->Stats().refusedPerPeer, 1u);
  // Another address is served while 127.0.0.1 is at its limit.
  TestClient other(server->Port(), "127.0.0.2");
  ASSERT_TRUE(other.SendFeedback("from elsewhere"));
  EXPECT_TRUE(other.ReadAnswer());
  // The open ones still work; once one closes, the address may connect again.
  ASSERT_TRUE(local[0]->Send(std::span(part).subspan(7)));
  EXPECT_TRUE(local[0]->ReadAnswer());
  local[1].reset();
  ASSERT_TRUE(log.WaitFor("closed by the peer"));
  std::unique_ptr<TestClient> again;
  for (int i = 0; i < 100; ++i) {  // the server forgets the closed one on its own strand
    again = std::make_unique<TestClient>(server->Port());
    if (again->SendFeedback("again") && again->ReadAnswer(1s)) break;
    again.reset();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(again != nullptr);
  const auto rows = Stored();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].sender.rfind("127.0.0.2:", 0), 0u) << rows[0].sender;
}

// At an address's limit, its own connection quiet the longest makes room, never another
// address's (however long that one has been quiet).
TEST_F(FeedbackServerTest, AtTheAddressLimitItsOwnQuietestConnectionMakesRoom) {
  ServerOptions options = Options();
  options.maxConnectionsPerPeer = 3;
  auto server = Start(options);
  TestClient elsewhere(server->Port(), "127.0.0.2");
  ASSERT_TRUE(log.WaitFor("opened", 1));
  const auto part = FeedbackFrame("partial");
  TestClient quietest(server->Port(), "127.0.0.3");
  ASSERT_TRUE(log.WaitFor("opened", 2));
  TestClient partial(server->Port(), "127.0.0.3");
  ASSERT_TRUE(partial.Send(std::span(part).first(3)));
  TestClient active(server->Port(), "127.0.0.3");
  ASSERT_TRUE(active.SendFeedback("active"));
  ASSERT_TRUE(active.ReadAnswer());

  TestClient newcomer(server->Port(), "127.0.0.3");
  ASSERT_TRUE(newcomer.SendFeedback("newcomer"));
  EXPECT_TRUE(newcomer.ReadAnswer());
  EXPECT_TRUE(quietest.WaitClosed());
  EXPECT_TRUE(log.WaitFor("the longest of the 3 from this address, closed to admit a new one"));
  // A second newcomer takes the place of the next quietest: the first active one.
  TestClient second(server->Port(), "127.0.0.3");
  ASSERT_TRUE(second.SendFeedback("second"));
  EXPECT_TRUE(second.ReadAnswer());
  EXPECT_TRUE(active.WaitClosed());
  ASSERT_TRUE(partial.Send(std::span(part).subspan(3)));
  EXPECT_TRUE(partial.ReadAnswer());
  ASSERT_TRUE(elsewhere.SendFeedback("elsewhere"));
  EXPECT_TRUE(elsewhere.ReadAnswer());
  EXPECT_EQ(server->Stats().evicted, 2u);
  EXPECT_EQ(server->Stats().refusedPerPeer, 0u);
}

// Many addresses each at their limit of quiet connections fill the server; new clients are all
// served, and one line for the spell counts the connections closed for them.
TEST_F(FeedbackServerTest, QuietConnectionsFromManyAddressesDoNotLockNewClientsOut) {
  ServerOptions options = Options();
  options.maxConnections = 256;
  options.maxConnectionsPerPeer = 4;
  options.connectionLogBurst = 10;  // the closes are many; the spell line counts them
  options.connectionLogPerSecond = 1;
  options.logSummaryInterval = 200ms;
  auto server = Start(options);
  std::vector<std::unique_ptr<TestClient>> quiet;
  for (int host = 0; host < 64; ++host) {
    const std::string from = "127.0.1." + std::to_string(host + 1);
    for (int i = 0; i < 4; ++i)
      quiet.push_back(std::make_unique<TestClient>(server->Port(), from.c_str()));
  }
  for (int i = 0; i < 500 && server->Stats().openConnections < 256; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server->Stats().openConnections, 256u);
  int answered = 0;
  std::vector<std::unique_ptr<TestClient>> newcomers;  // each stays: each needs a place
  for (int n = 0; n < 10; ++n) {
    const std::string from = "127.0.2." + std::to_string(n + 1);
    auto& client =
        newcomers.emplace_back(std::make_unique<TestClient>(server->Port(), from.c_str()));
    if (client->SendFeedback("new client " + std::to_string(n)) && client->ReadAnswer()) ++answered;
  }
  EXPECT_EQ(answered, 10);
  EXPECT_EQ(server->Stats().evicted, 10u);
  EXPECT_EQ(server->Stats().refused, 0u);
  EXPECT_TRUE(
      log.WaitFor("at the connection limit: closed 10 connection(s) that had been quiet "
                  "the longest to admit new ones (0 at the limit of one address)"));
  EXPECT_EQ(log.Count("at the connection limit: closed"), 1u);
  EXPECT_EQ(StoredTexts().size(), 10u);
}

TEST_F(FeedbackServerTest, ConnectionChurnLogsByTimeNotByConnection) {
  ServerOptions options = Options();
  options.connectionLogPerSecond = 5;
  options.connectionLogBurst = 5;
  options.logSummaryInterval = 200ms;
  options.maxConnectionsPerPeer = 100'000;  // each connection: one "opened" and one "closed" event
  const auto start = std::chrono::steady_clock::now();  // the bucket starts full with the server
  auto server = Start(options);
  constexpr int kConnections = 2000;
  for (int i = 0; i < kConnections; ++i) TestClient churn(server->Port());
  for (int i = 0; i < 2000; ++i) {
    const auto stats = server->Stats();
    if (stats.accepted == kConnections && stats.openConnections == 0) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(server->Stats().accepted, static_cast<std::uint64_t>(kConnections));
  server->Stop();  // reports what is still counted
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::size_t written = 0;
  std::uint64_t suppressed = 0;
  std::size_t summaries = 0;
  for (const auto& line : log.Lines()) {
    if (line.find("connection from") != std::string::npos) ++written;
    if (const auto at = line.find(" connection events suppressed in the last 200 ms");
        at != std::string::npos) {
      suppressed += std::stoull(line.substr(0, at));
      ++summaries;
    }
  }
  EXPECT_EQ(written + suppressed, 2u * kConnections) << "every event is either written or counted";
  EXPECT_LE(static_cast<double>(written), 5 + 5 * seconds + 1);
  EXPECT_LE(static_cast<double>(summaries), seconds / 0.2 + 2);
  EXPECT_GE(summaries, 1u);
}

// The descriptor of the server's side of `client`, found among this process's descriptors.
int ServerSideOf(const TestClient& client, std::uint16_t serverPort) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.sin_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
      continue;
    if (ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == client.LocalPort())
      return fd;
  }
  return -1;
}

TEST_F(FeedbackServerTest, AcceptedConnectionsProbeForDeadPeers) {
  auto server = Start();
  TestClient client(server->Port());
  ASSERT_TRUE(client.SendFeedback("hello"));
  ASSERT_TRUE(client.ReadAnswer());
  const int fd = ServerSideOf(client, server->Port());
  ASSERT_GE(fd, 0);
  struct Option {
    int level;
    int name;
    int expected;
    const char* what;
  };
  for (const Option& o : {Option{SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
                          Option{IPPROTO_TCP, TCP_KEEPIDLE, 60, "TCP_KEEPIDLE"},
                          Option{IPPROTO_TCP, TCP_KEEPINTVL, 10, "TCP_KEEPINTVL"},
                          Option{IPPROTO_TCP, TCP_KEEPCNT, 6, "TCP_KEEPCNT"}}) {
    int value = -1;
    socklen_t size = sizeof value;
    ASSERT_EQ(::getsockopt(fd, o.level, o.name, &value, &size), 0) << o.what;
    EXPECT_EQ(value, o.expected) << o.what;
  }
}

TEST_F(FeedbackServerTest, TheDefaultConnectionLimitFollowsTheDescriptorLimit) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t{1} << 20))
    GTEST_SKIP() << "no finite limit";
  auto server = Start();
  EXPECT_EQ(server->Stats().maxConnections,
            static_cast<std::size_t>(limit.rlim_cur) - kDescriptorReserve);
  ServerOptions options = Options();
  options.maxConnections = 7;
  auto limited = Start(options);
  EXPECT_EQ(limited->Stats().maxConnections, 7u);
}

}  // namespace
}  // namespace creel::server
