// The TCP client layer against a real server on 127.0.0.1: connecting (and its order of events),
// refusals and time-outs, the bytes on the wire, receive framing across real reads, the payload
// line of the plug-in, closing, the failure texts of Send and its time limit against a peer that
// stops reading.
#include "messaging/tcp/tcp_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/encode_tool.h"
#include "messaging/my_tcp_plugin.h"
#include "test_support.h"

namespace creel::tcp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace creel::testing;

// A plug-in that records its calls in the shared event list and may be told to fail.
class ProbePlugin : public TcpPlugin {
 public:
  explicit ProbePlugin(EventLog& events, bool failOnFrame = false)
      : events_(events), failOnFrame_(failOnFrame) {}
  // The call is recorded before the throw, so the event list shows that the plug-in ran even when
  // it is told to fail.
  void OnReceivedFrame(TcpClient&, std::span<const std::uint8_t> payload, PluginEvent&) override {
    events_.Add("probe: " + ToText(payload));
    if (failOnFrame_) throw std::runtime_error("probe broke");
  }

 private:
  // Held by reference, so the list must outlive the client that owns the plug-in. Here the list is
  // a fixture member and the clients are locals of the test bodies, which end first.
  EventLog& events_;
  bool failOnFrame_;
};

// The logger, the probe plug-in and the handlers all write to one event list, so a test can assert
// the order between them and not just that each ran. The handlers capture the fixture, and the
// receiving thread may still call them until the client is closed, so a client must not outlive
// the fixture.
class TcpClientTest : public ::testing::Test {
 protected:
  // A client set up the way the server link sets it up, with recording handlers.
  std::unique_ptr<TcpClient> MakeClient(
      const std::string& endpoint, bool probe = false, bool probeFails = false,
      std::chrono::milliseconds sendTimeout = TcpConfig::kDefaultSendTimeout) {
    auto client = std::make_unique<TcpClient>();
    client->AddConnectedHandler([this](TcpClient&) { events_.Add("handler: connected"); });
    client->AddReceivedHandler([this](TcpClient&, std::span<const std::uint8_t> payload) {
      const std::string text = ToText(payload);
      // The size goes in before the event: a test waits for the event and then reads sizes_, so
      // the reverse order could let it look too early.
      sizes_.push_back(payload.size());
      // Payloads over 64 bytes share one marker, which keeps a 10 MiB text out of the event list.
      // A test of a large frame checks its length through sizes_ instead.
      events_.Add("handler: " + (payload.size() > 64 ? std::string("<large>") : text));
      // A payload of "throw" makes the handler fail on demand, after its event has been recorded.
      if (text == "throw") throw std::runtime_error("handler broke");
    });
    TcpConfig config;
    // MyTcpPlugin is added ahead of the probe, and the plug-in failure test relies on that order:
    // it expects the payload line before the probe's event.
    config.UsePlugins().SetLogger(RecordingLogger(events_)).AddPlugin<MyTcpPlugin>();
    if (probe) config.AddPlugin<ProbePlugin>(events_, probeFails);
    config.SetRemoteEndpoint(endpoint)
        .SetFramingFactory(FixedHeaderFramingFactory())
        .SetSendTimeout(sendTimeout);
    client->Setup(std::move(config));
    return client;
  }

  // A connected client and the server's side of its connection.
  std::unique_ptr<TcpClient> Connected(bool probe = false, bool probeFails = false) {
    auto client = MakeClient(server_.Endpoint(), probe, probeFails);
    client->Connect(5000);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns the client.
    EXPECT_TRUE(server_.Accept());
    return client;
  }

  // The connection lines carry the server's endpoint, so the expected text is built from the
  // running server instead of a fixed port.
  std::string Line(const std::string& what) const { return LineOf(server_, what); }
  static std::string LineOf(const TestServer& server, const std::string& what) {
    return "Information: 客户端：" + server.Endpoint() + what;
  }

  // A server that accepts and never reads, with a small receive buffer (the accepted socket takes
  // it from the listener), so that a few hundred KiB fill the way to it.
  static void StopReading(TestServer& server) {
    // Tests call this before they connect, since the accepted socket inherits the size and the
    // receive window is settled as the connection is made.
    const int size = 65536;
    ::setsockopt(server.Listener(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Turns the outcome of a send into a text that can be compared. An exception other than TcpError
  // is not caught here and fails the test that called.
  static std::string SendFailure(TcpClient& client, const Bytes& payload) {
    try {
      client.Send(payload);
    } catch (const TcpError& e) {
      return e.what();
    }
    // Stands for success. The time-limit test also uses it as its loop condition, so it must
    // differ from the failure texts.
    return "(sent)";
  }

  TestServer server_;
  EventLog events_;
  std::vector<std::size_t> sizes_;  // written on the receiving thread, read after waiting
};

TEST_F(TcpClientTest, ConnectLogsThePluginLineBeforeTheConnectedHandler) {
  auto client = Connected();
  EXPECT_TRUE(client->IsConnected());
  // The list is read without waiting, so both events must have been recorded by the time Connect
  // returns.
  EXPECT_THAT(events_.Events(), ElementsAre(Line("已连接"), "handler: connected"));
  EXPECT_EQ(client->RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(client->RemotePort(), server_.Port());
  client->Connect(5000);  // already connected: returns at once, no second event
  EXPECT_EQ(events_.Count("handler: connected"), 1U);
}

TEST_F(TcpClientTest, SocketSettingsAreTheLinksOwn) {
  auto client = Connected();
  const SocketSettings s = client->ReadSocketSettings();
  // The system may report a doubled size for its own bookkeeping.
  EXPECT_TRUE(s.sendBufferSize == 65536 || s.sendBufferSize == 131072) << s.sendBufferSize;
  EXPECT_TRUE(s.receiveBufferSize == 65536 || s.receiveBufferSize == 131072) << s.receiveBufferSize;
  // With noDelay off, Nagle's algorithm stays active, so the system may hold back small segments
  // while earlier data is unacknowledged.
  EXPECT_FALSE(s.noDelay);
  EXPECT_FALSE(s.keepAlive);
}

// A refusal carries the same text and kind as a real time-out, so only the elapsed time tells the
// two apart: under 2.5 s against a limit of 5 s.
TEST_F(TcpClientTest, RefusedConnectFailsAtOnceWithTheTimeoutText) {
  auto client = MakeClient("127.0.0.1:" + std::to_string(ClosedPort()));
  const auto start = std::chrono::steady_clock::now();
  try {
    client->Connect(5000);
    // Without this line the test would pass if Connect returned normally, since the checks on the
    // error sit in the catch block.
    ADD_FAILURE() << "connected";
  } catch (const TcpError& e) {
    EXPECT_STREQ(e.what(), "The operation has timed out.");
    EXPECT_EQ(e.Kind(), TcpErrorKind::TimedOut);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(client->GetState(), TcpClient::State::Closed);
  // The text differs from that of a send before any attempt: once an attempt has been made, even a
  // failed one, the complaint is the missing connection and not the missing framing layer.
  EXPECT_EQ(SendFailure(*client, ToBytes("x")), "客户端没有连接。");
  // A closed client does not connect again, and nothing was logged by the attempt itself.
  EXPECT_THROW(client->Connect(100), TcpError);
  EXPECT_THAT(events_.Events(), ::testing::IsEmpty());
}

TEST_F(TcpClientTest, UnansweredConnectRunsIntoItsTimeLimit) {
  UnansweringListener silent;
  auto client = MakeClient(silent.Endpoint());
  const auto start = std::chrono::steady_clock::now();
  try {
    client->Connect(300);
    ADD_FAILURE() << "connected";
  } catch (const TcpError& e) {
    EXPECT_STREQ(e.what(), "The operation has timed out.");
    EXPECT_EQ(e.Kind(), TcpErrorKind::TimedOut);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // The lower bound is 10 ms under the limit, to leave room for timer granularity.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 3000ms);
  EXPECT_FALSE(client->IsConnected());
}

// Giving the configuration a framing factory is not enough: a client that was set up but never
// tried to connect fails just like one that was never set up.
TEST_F(TcpClientTest, SendBeforeAnyAttemptHasNoFramingLayer) {
  auto client = MakeClient(server_.Endpoint());
  EXPECT_EQ(SendFailure(*client, ToBytes("x")), "数据处理适配器为空，可能客户端已掉线。");
  TcpClient bare;
  EXPECT_EQ(SendFailure(bare, ToBytes("x")), "数据处理适配器为空，可能客户端已掉线。");
}

TEST_F(TcpClientTest, ASendTimeLimitMustBePositive) {
  TcpConfig config;
  EXPECT_EQ(config.SendTimeout(), 5000ms);
  EXPECT_THROW(config.SetSendTimeout(0ms), std::invalid_argument);
  EXPECT_THROW(config.SetSendTimeout(-1ms), std::invalid_argument);
  // The smallest positive value in milliseconds is accepted, so the boundary lies between 0 and 1.
  // The setter returns the configuration, which lets the getter be chained.
  EXPECT_EQ(config.SetSendTimeout(1ms).SendTimeout(), 1ms);
}

TEST_F(TcpClientTest, AnUnusableEndpointIsRefusedByTheConfiguration) {
  // The list covers a missing or empty port, ports outside 1 to 65535, an octet over 255, too few
  // octets, a host name, a leading zero, a leading space and trailing letters.
  for (const char* endpoint :
       {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "256.0.0.1:7790",
        "1.2.3:7790", "localhost:7790", "127.0.0.01:7790", " 127.0.0.1:7790", "127.0.0.1:77a"}) {
    TcpConfig config;
    EXPECT_THROW(config.SetRemoteEndpoint(endpoint), TcpError) << endpoint;
  }
  TcpConfig config;
  // An octet of 255 is still in range, the counterpart of the refused 256.
  EXPECT_NO_THROW(config.SetRemoteEndpoint("10.0.0.255:7790"));
}

TEST_F(TcpClientTest, AHostNameOrAddressIsTakenOnlyInTheHostForm) {
  for (const char* endpoint :
       {"localhost:7790", "fish.example.org:1", "a-1.b:65535", "127.0.0.1:7790"}) {
    TcpConfig config;
    EXPECT_NO_THROW(config.SetRemoteHost(endpoint)) << endpoint;
  }
  for (const char* endpoint : {"", "localhost", "localhost:0", "localhost:65536", "fish..org:7790",
                               "-fish:7790", "fish-:7790", "1.2.3:7790", "256.0.0.1:7790",
                               "fish example:7790", "[::1]:7790", "鱼.org:7790"}) {
    TcpConfig config;
    EXPECT_THROW(config.SetRemoteHost(endpoint), TcpError) << endpoint;
  }
  TcpConfig config;
  EXPECT_THROW(config.SetRemoteHost(std::string(64, 'a') + ".org:1"), TcpError);
}

// The name is looked up when connecting; the addresses are tried in order, a refusal moving on at
// once; the plug-in's lines name the address connected to.
TEST_F(TcpClientTest, AHostNameConnectsToTheFirstOfItsAddressesThatAnswers) {
  auto client = std::make_unique<TcpClient>();
  std::vector<std::string> asked;
  TcpConfig config;
  config.UsePlugins()
      .SetLogger(RecordingLogger(events_))
      .AddPlugin<MyTcpPlugin>()
      .SetRemoteHost("fish.test:" + std::to_string(server_.Port()),
                     [&](const std::string& host, std::chrono::steady_clock::time_point) {
                       asked.push_back(host);
                       return std::vector<std::string>{"127.0.0.3", "127.0.0.1"};
                     })
      .SetFramingFactory(FixedHeaderFramingFactory());
  client->Setup(std::move(config));
  EXPECT_EQ(client->RemoteAddress(), "fish.test");
  const auto start = std::chrono::steady_clock::now();
  client->Connect(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  ASSERT_TRUE(server_.Accept());
  EXPECT_EQ(asked, std::vector<std::string>{"fish.test"});
  EXPECT_EQ(client->RemoteAddress(), "127.0.0.1");
  EXPECT_THAT(events_.Events(), ElementsAre(Line("已连接")));
}

TEST_F(TcpClientTest, AHostNameWithoutAnAnsweringAddressFailsWithinTheLimit) {
  struct Case {
    const char* what;
    Resolver resolver;
    const char* failure;
  };
  const Case cases[] = {
      {"no address",
       [](const std::string&, std::chrono::steady_clock::time_point) -> std::vector<std::string> {
         throw TcpError(TcpErrorKind::NameNotFound, "no such name", "test");
       },
       "no such name"},
      {"a look-up that runs out of time",
       [](const std::string&,
          std::chrono::steady_clock::time_point deadline) -> std::vector<std::string> {
         std::this_thread::sleep_until(deadline);
         throw TcpError(TcpErrorKind::TimedOut, texts::kTimedOut, "test");
       },
       "The operation has timed out."},
      {"only refusing addresses",
       [](const std::string&, std::chrono::steady_clock::time_point) {
         return std::vector<std::string>{"127.0.0.2", "127.0.0.3"};
       },
       "The operation has timed out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TcpConfig config;
    config.SetRemoteHost("fish.test:" + std::to_string(ClosedPort()), c.resolver)
        .SetFramingFactory(FixedHeaderFramingFactory());
    TcpClient client;
    client.Setup(std::move(config));
    const auto start = std::chrono::steady_clock::now();
    try {
      client.Connect(300);
      ADD_FAILURE() << "connected";
    } catch (const TcpError& e) {
      EXPECT_STREQ(e.what(), c.failure);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    EXPECT_EQ(client.GetState(), TcpClient::State::Closed);
  }
}

// An address that never answers does not hold up the next one: it gets a moment to itself, then
// the next is tried beside it, and the first to connect is taken.
TEST_F(TcpClientTest, ASilentFirstAddressDoesNotUseUpTheLimit) {
  UnansweringListener silent;  // 127.0.0.1 at its port: the handshake gets no answer
  const std::uint16_t port = static_cast<std::uint16_t>(
      std::stoi(silent.Endpoint().substr(silent.Endpoint().rfind(':') + 1)));
  Fd other(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr = Loopback(port);
  addr.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2, the same port
  ASSERT_EQ(::bind(other.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(other.Get(), 4), 0);

  TcpConfig config;
  config.UsePlugins()
      .SetLogger(RecordingLogger(events_))
      .AddPlugin<MyTcpPlugin>()
      .SetRemoteHost("fish.test:" + std::to_string(port),
                     [](const std::string&, std::chrono::steady_clock::time_point) {
                       return std::vector<std::string>{"127.0.0.1", "127.0.0.2"};
                     })
      .SetFramingFactory(FixedHeaderFramingFactory());
  TcpClient client;
  client.Setup(std::move(config));
  const auto start = std::chrono::steady_clock::now();
  client.Connect(5000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(client.RemoteAddress(), "127.0.0.2");
  EXPECT_THAT(events_.Events(),
              ElementsAre("Information: 客户端：127.0.0.2:" + std::to_string(port) + "已连接"));
  client.Dispose();
}

TEST_F(TcpClientTest, TheSystemResolverFindsLocalhost) {
  const Resolver resolve = SystemResolver();
  const std::vector<std::string> found =
      resolve("localhost", std::chrono::steady_clock::now() + 3000ms);
  EXPECT_THAT(found, ::testing::Contains("127.0.0.1"));
  EXPECT_EQ(resolve("10.1.2.3", std::chrono::steady_clock::now()),
            std::vector<std::string>{"10.1.2.3"})
      << "an address needs no look-up";
}

// The disconnected handlers run once per connection, after the plug-in's line.
TEST_F(TcpClientTest, DisconnectedHandlersRunOnceAfterThePluginLine) {
  auto client = MakeClient(server_.Endpoint());
  client->AddDisconnectedHandler([this](TcpClient& c) {
    events_.Add(std::string("handler: disconnected, connected=") +
                (c.IsConnected() ? "yes" : "no"));
  });
  client->Connect(5000);
  ASSERT_TRUE(server_.Accept());
  server_.CloseConnection();
  ASSERT_TRUE(events_.WaitFor("handler: disconnected, connected=no"));
  client->Dispose();
  EXPECT_THAT(events_.Events(),
              ElementsAre(Line("已连接"), "handler: connected", Line("已断开连接"),
                          "handler: disconnected, connected=no"));
}

TEST_F(TcpClientTest, FeedbackFramesGoOutExactlyAndInOneWriteEach) {
  auto client = Connected();
  const std::uint64_t before = client->WriteCallCount();
  client->Send(EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("abc"))));
  client->Send(EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(""))));
  // Two sends must cost two writes: header and payload leave together. Writing them separately
  // would make it four.
  EXPECT_EQ(client->WriteCallCount() - before, 2U);

  const Bytes abc = server_.Read(39);
  ASSERT_EQ(abc.size(), 39U);
  // The message takes 32 bytes plus its text, so "abc" gives 35, which is 0x23 in a little-endian
  // header of four bytes. With that header the frame is 39 bytes long.
  EXPECT_EQ(Bytes(abc.begin(), abc.begin() + 4), (Bytes{0x23, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(abc.begin() + 4, abc.end()),
            EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text("abc"))));
  const Bytes empty = server_.Read(36);
  ASSERT_EQ(empty.size(), 36U);
  // An empty text leaves the 32 bytes alone: 0x20 in the header and 36 bytes on the wire.
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 4), (Bytes{0x20, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(empty.end() - 7, empty.end()), (Bytes{0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x0B}));
}

TEST_F(TcpClientTest, OversizeSendWritesNothingAndTheLinkStaysUsable) {
  auto client = Connected();
  // The payload is one byte over the limit of 10,485,760.
  EXPECT_EQ(SendFailure(*client, Bytes(10'485'761, 7)),
            "发送数据大于设定值，相同解析器可能无法收到有效数据，已终止发送");
  client->Send(ToBytes("ok"));
  // Had any byte of the refused frame gone out, it would stand in front of these six: four of
  // header and two of text.
  EXPECT_EQ(server_.Read(6), FrameOf("ok"));
}

TEST_F(TcpClientTest, TheLargestFrameGoesOutWhole) {
  auto client = Connected();
  Bytes got;
  // The server must read while the client sends. The frame is far larger than the socket buffers,
  // so without a reader Send would wait for room until its time limit ran out.
  std::thread reader([&] { got = server_.Read(10'485'764, 10s); });
  // Exactly the limit, which is inclusive: one byte more is refused.
  client->Send(Bytes(10'485'760, 0x33));
  reader.join();
  ASSERT_EQ(got.size(), 10'485'764U);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), Header(10'485'760));
}

TEST_F(TcpClientTest, TwoFramesInOneWriteGiveTwoLinesAndTwoHandlerCalls) {
  auto client = Connected();
  server_.Write(Concat({FrameOf("一"), FrameOf("two")}));
  ASSERT_TRUE(events_.WaitFor("handler: two"));
  // The log line and the handler call of the first frame both come before anything of the second,
  // although the two frames arrived in one write.
  EXPECT_THAT(events_.Events(), ElementsAre(Line("已连接"), "handler: connected", "Information: 一",
                                            "handler: 一", "Information: two", "handler: two"));
}

TEST_F(TcpClientTest, PayloadLineRepairsIllFormedUtf8) {
  auto client = Connected();
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the "b" would become part of the escape.
  server_.Write(
      FrameOf("a\xFF"
              "b"));
  EXPECT_TRUE(
      events_.WaitFor("Information: a\xEF\xBF\xBD"
                      "b"));
}

// The line of a received frame shows at most 1,000 characters, however long the payload; the cut
// never splits a character and comes after the repair of ill-formed bytes.
TEST_F(TcpClientTest, PayloadLineIsCutToOneThousandCharacters) {
  // The count is in units and not bytes: 1,000 clefs are 1,000 characters but 4,000 bytes.
  const auto repeat = [](std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  const std::string a1000 = repeat("a", 1000);
  const std::string clef1000 = repeat("\U0001D11E", 1000);  // four bytes each
  struct Case {
    std::string payload;
    std::string line;
  };
  // Exactly 1,000 characters stay whole, and one more brings the ellipsis. With 999 letters, one
  // bad byte and "bcd", the repair gives 1,003 characters, so the cut falls right after the
  // replacement character. With 999 letters and a broken-off sequence of two bytes, the repair
  // gives a single replacement character, 1,000 in total, so nothing is cut.
  const std::vector<Case> cases = {
      {"short", "short"},
      {a1000, a1000},
      {a1000 + "b", a1000 + "…"},
      {repeat("鱼", 3000), repeat("鱼", 1000) + "…"},
      {clef1000, clef1000},
      {clef1000 + "x", clef1000 + "…"},
      {repeat("a", 999) + "\xFF" + "bcd", repeat("a", 999) + "\xEF\xBF\xBD" + "…"},
      {repeat("a", 999) + "\xF0\x9F", repeat("a", 999) + "\xEF\xBF\xBD"},
      {repeat("x", 5'000'000), repeat("x", 1000) + "…"},
  };
  auto client = Connected();
  Bytes stream;
  for (const Case& c : cases) {
    const Bytes frame = FrameOf(c.payload);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  // Frames are handled in order, so once the handler has seen this last one, the lines of the
  // earlier frames are in the list.
  stream = Concat({stream, FrameOf("end")});
  std::thread writer([&] { server_.Write(stream); });
  // The result is kept and asserted after the join: a fatal assertion here would leave the
  // function with the thread still joinable, and its destructor would end the process.
  const bool ended = events_.WaitFor("handler: end", 1, 10s);
  writer.join();
  ASSERT_TRUE(ended);
  std::vector<std::string> lines;
  for (const std::string& e : events_.Events()) {
    // The connect line has the same level and must be left out. The prefix "Information: " is 13
    // characters long, hence the substr.
    if (e.rfind("Information: ", 0) == 0 && e != Line("已连接")) lines.push_back(e.substr(13));
  }
  // Fatal, because the loop below indexes lines by case. The extra one is the "end" frame's.
  ASSERT_EQ(lines.size(), cases.size() + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].line) << i;
}

TEST_F(TcpClientTest, FrameSplitWithinOneSecondIsDeliveredOnce) {
  auto client = Connected();
  const Bytes frame = FrameOf("split frame");
  // The first cut falls inside the four-byte header and the second three bytes into the payload,
  // so both parts have to be resumed. The two pauses together stay well under a second.
  server_.Write(Bytes(frame.begin(), frame.begin() + 2));
  std::this_thread::sleep_for(100ms);
  server_.Write(Bytes(frame.begin() + 2, frame.begin() + 7));
  std::this_thread::sleep_for(100ms);
  server_.Write(Bytes(frame.begin() + 7, frame.end()));
  ASSERT_TRUE(events_.WaitFor("handler: split frame"));
  EXPECT_EQ(events_.Count("handler: split frame"), 1U);
}

TEST_F(TcpClientTest, FrameSplitBeyondOneSecondIsDroppedAndTheLateBytesParsedAfresh) {
  auto client = Connected();
  // The header promises five bytes and two arrive. If this remainder were kept, the first three
  // bytes of the next frame's header would complete it.
  server_.Write(Concat({Header(5), ToBytes("he")}));
  std::this_thread::sleep_for(1200ms);
  server_.Write(FrameOf("late"));
  ASSERT_TRUE(events_.WaitFor("handler: late"));
  EXPECT_FALSE(events_.Contains("handler: hello"));
  // One delivery in total: no frame was pieced together from "he" and the bytes that came late.
  EXPECT_EQ(sizes_.size(), 1U);
}

TEST_F(TcpClientTest, TheLargestIncomingFrameIsAccepted) {
  auto client = Connected();
  server_.Write(Concat({Header(10'485'760), Bytes(10'485'760, 0x41)}));
  ASSERT_TRUE(events_.WaitFor("handler: <large>", 1, 10s));
  EXPECT_EQ(sizes_.at(0), 10'485'760U);
  // No wait is needed, since the plug-in's line is logged before the handler runs.
  EXPECT_TRUE(events_.Contains("Information: " + std::string(1000, 'A') + "…"));
}

TEST_F(TcpClientTest, RefusedIncomingLengthsAreLoggedAndTheConnectionStaysOpen) {
  auto client = Connected();
  // A bare header with no payload: the length alone is refused, one byte over the limit. Waiting
  // for the error before the next write keeps the two headers in separate reads.
  server_.Write(Header(10'485'761));
  ASSERT_TRUE(events_.WaitFor("Error: 接收数据长度大于设定值，已放弃接收"));
  // The length has to be read as signed. Taken as unsigned, the same four bytes would be a huge
  // number and give the text for an oversize frame instead.
  server_.Write(Header(-1));
  ASSERT_TRUE(events_.WaitFor("Error: 接收数据长度错误，已放弃接收"));
  EXPECT_TRUE(client->IsConnected());
  server_.Write(FrameOf("still here"));
  EXPECT_TRUE(events_.WaitFor("handler: still here"));
  client->Send(ToBytes("and back"));
  EXPECT_EQ(server_.Read(12), FrameOf("and back"));
}

TEST_F(TcpClientTest, PluginFailureIsLoggedAndTheHandlersStillRun) {
  auto client = Connected(/*probe=*/true, /*probeFails=*/true);
  server_.Write(FrameOf("x"));
  ASSERT_TRUE(events_.WaitFor("handler: x"));
  EXPECT_THAT(events_.Events(), ElementsAre(Line("已连接"), "handler: connected", "Information: x",
                                            "probe: x", "Error: probe broke", "handler: x"));
}

TEST_F(TcpClientTest, HandlerFailureDropsTheRestOfThatReadOnly) {
  auto client = Connected();
  // Both frames go out in one write so that they reach the client in the same read, which is the
  // unit a failing handler gives up.
  server_.Write(Concat({FrameOf("throw"), FrameOf("lost")}));
  ASSERT_TRUE(events_.WaitFor("Error: handler broke"));
  server_.Write(FrameOf("next"));
  ASSERT_TRUE(events_.WaitFor("handler: next"));
  // The absence means something only now: "next" came later on the same stream and has been
  // handled, so "lost" would have shown up before it.
  EXPECT_FALSE(events_.Contains("handler: lost"));
  EXPECT_TRUE(client->IsConnected());
}

TEST_F(TcpClientTest, ServerCloseLogsOneDisconnectAndNeverReconnects) {
  auto client = Connected();
  server_.CloseConnection();
  ASSERT_TRUE(events_.WaitFor(Line("已断开连接")));
  // The state is waited for separately, because the disconnect line may be logged before the
  // client reports itself closed.
  ASSERT_TRUE(WaitUntil([&] { return !client->IsConnected(); }));
  EXPECT_FALSE(server_.Accept(300ms)) << "the client connected again";
  EXPECT_EQ(SendFailure(*client, ToBytes("x")), "客户端没有连接。");
  EXPECT_EQ(SendFailure(*client, ToBytes("y")), "客户端没有连接。");
  // Disposing and then destroying a client that the server already closed must add no second
  // disconnect line, so the count is taken after both.
  client->Dispose();
  client.reset();
  EXPECT_EQ(events_.Count(Line("已断开连接")), 1U);
}

TEST_F(TcpClientTest, DisposeClosesTheConnectionAndLogsTheDisconnectOnce) {
  auto client = Connected();
  client->Dispose();
  // Counted without waiting: the disconnect must be in the log by the time Dispose returns.
  EXPECT_EQ(events_.Count(Line("已断开连接")), 1U);
  EXPECT_TRUE(server_.PeerClosed());
  EXPECT_EQ(SendFailure(*client, ToBytes("x")), "客户端没有连接。");
  client->Dispose();
  client.reset();
  EXPECT_EQ(events_.Count(Line("已断开连接")), 1U);
}

TEST_F(TcpClientTest, SendsOfSeveralThreadsNeverInterleave) {
  auto client = Connected();
  constexpr int kThreads = 4;
  constexpr int kFrames = 100;
  Bytes got;
  std::size_t total = 0;
  for (int t = 0; t < kThreads; ++t)
    total += kFrames * (4 + 1000 + 997 * static_cast<std::size_t>(t));
  std::thread reader([&] { got = server_.Read(total, 10s); });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes it while the threads run.
    writers.emplace_back([&, t] {
      const Bytes payload(1000 + 997 * static_cast<std::size_t>(t),
                          static_cast<std::uint8_t>('A' + t));
      for (int i = 0; i < kFrames; ++i) client->Send(payload);
    });
  }
  for (auto& w : writers) w.join();
  reader.join();
  ASSERT_EQ(got.size(), total);
  int frames[kThreads] = {};
  for (std::size_t off = 0; off < got.size();) {
    const std::uint32_t n = got[off] | got[off + 1] << 8 | got[off + 2] << 16 | got[off + 3] << 24;
    // Checked before the payload is touched: a header damaged by interleaving could give a length
    // that runs past the buffer.
    ASSERT_LE(off + 4 + n, got.size());
    const std::uint8_t fill = got[off + 4];
    const int t = fill - 'A';
    ASSERT_TRUE(t >= 0 && t < kThreads);
    // The fill byte names the sender and the header must agree with it, so a header of one thread
    // followed by the bytes of another is caught here.
    ASSERT_EQ(n, 1000 + 997 * static_cast<std::uint32_t>(t));
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(got[off + 4 + i], fill) << "interleaved";
    ++frames[t];
    off += 4 + n;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(frames[t], kFrames);
}

// A peer that stops reading: Send waits for room no longer than its limit, then closes the link
// (the frame may be half out) and fails with the time-out text.
TEST_F(TcpClientTest, SendsToAPeerThatStopsReadingEndInTheirTimeLimit) {
  struct Case {
    std::size_t payload;
    int sends;  // at most this many before one runs out of time
  };
  constexpr auto kLimit = 300ms;
  // One send of 1 MiB is more than the way to the peer can hold, so it gets stuck at once. With
  // 128 KiB the first sends may still fit in the buffers, and the limit must then strike by the
  // third, at 384 KiB.
  for (const Case c : {Case{1 << 20, 1}, Case{128 << 10, 3}}) {
    SCOPED_TRACE(c.payload);
    TestServer stalled;
    StopReading(stalled);
    auto client = MakeClient(stalled.Endpoint(), false, false, kLimit);
    client->Connect(5000);
    ASSERT_TRUE(stalled.Accept());
    ASSERT_EQ(client->SendTimeout(), kLimit);
    std::string failure = "(sent)";
    auto took = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < c.sends && failure == "(sent)"; ++i) {
      const auto start = std::chrono::steady_clock::now();
      failure = SendFailure(*client, Bytes(c.payload, 0x42));
      // Overwritten on each round, so the value checked below is that of the send that failed.
      took = std::chrono::steady_clock::now() - start;
    }
    EXPECT_EQ(failure, "The operation has timed out.");
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLimit + 3s);
    // Closed at once; the disconnect is logged once, from the receiving thread.
    EXPECT_EQ(client->GetState(), TcpClient::State::Closed);
    EXPECT_TRUE(events_.WaitFor(LineOf(stalled, "已断开连接")));
    EXPECT_EQ(SendFailure(*client, ToBytes("x")), "客户端没有连接。");
    client->Dispose();
    EXPECT_EQ(events_.Count(LineOf(stalled, "已断开连接")), 1U);
  }
}

TEST_F(TcpClientTest, TheDefaultSendTimeLimitIsFiveSeconds) {
  // Must come before Connected, which makes the connection. That helper passes no time limit, so
  // the default applies.
  StopReading(server_);
  auto client = Connected();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendFailure(*client, Bytes(1 << 20, 0x42)), "The operation has timed out.");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 5000ms);
  EXPECT_LT(took, 10s);
  EXPECT_FALSE(client->IsConnected());
  EXPECT_TRUE(events_.WaitFor(Line("已断开连接")));
}

// Senders queued behind a stuck one wait no longer than their own limit, and the link closes once.
TEST_F(TcpClientTest, SendsOfSeveralThreadsToAStalledPeerAllEndInTime) {
  StopReading(server_);
  constexpr auto kLimit = 400ms;
  auto client = MakeClient(server_.Endpoint(), false, false, kLimit);
  client->Connect(5000);
  ASSERT_TRUE(server_.Accept());
  constexpr int kThreads = 4;
  // Sized beforehand, so that the threads write to separate elements and need no lock. The results
  // are read after the joins.
  std::vector<std::string> failures(kThreads);
  std::vector<std::chrono::steady_clock::duration> took(kThreads);
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      const auto start = std::chrono::steady_clock::now();
      failures[t] = SendFailure(*client, Bytes(1 << 20, static_cast<std::uint8_t>(t)));
      took[t] = std::chrono::steady_clock::now() - start;
    });
  }
  for (auto& s : senders) s.join();
  int timedOut = 0;
  for (int t = 0; t < kThreads; ++t) {
    // A sender either runs out of time itself or finds the link already closed by another that
    // did.
    EXPECT_THAT(failures[t], ::testing::AnyOf("The operation has timed out.", "客户端没有连接。"));
    timedOut += failures[t] == "The operation has timed out." ? 1 : 0;
    EXPECT_LT(took[t], kLimit + 3s);
  }
  // At least one must report the time-out, because it is a send running out of time that closes
  // the link here.
  EXPECT_GE(timedOut, 1);
  EXPECT_TRUE(events_.WaitFor(Line("已断开连接")));
  client->Dispose();
  EXPECT_EQ(events_.Count(Line("已断开连接")), 1U);
}

// A connected handler's send that runs out of time ends the connection before Connect returns:
// no receiving thread starts, and the disconnect is still logged once.
TEST_F(TcpClientTest, ASendOfAConnectedHandlerThatRunsOutOfTimeEndsTheConnection) {
  StopReading(server_);
  auto client = std::make_unique<TcpClient>();
  std::string failure;
  // Built by hand and not through MakeClient, since the handler itself has to send. It catches the
  // failure, so Connect returns normally and the state can be checked afterwards.
  client->AddConnectedHandler([&](TcpClient& c) {
    try {
      c.Send(Bytes(1 << 20, 0x42));
    } catch (const TcpError& e) {
      failure = e.what();
    }
  });
  TcpConfig config;
  config.UsePlugins().SetLogger(RecordingLogger(events_)).AddPlugin<MyTcpPlugin>();
  config.SetRemoteEndpoint(server_.Endpoint())
      .SetFramingFactory(FixedHeaderFramingFactory())
      .SetSendTimeout(300ms);
  client->Setup(std::move(config));
  client->Connect(5000);
  EXPECT_EQ(failure, "The operation has timed out.");
  EXPECT_EQ(client->GetState(), TcpClient::State::Closed);
  // Read without waiting: with no receiving thread to log it later, the disconnect line must be
  // there when Connect returns.
  EXPECT_THAT(events_.Events(), ElementsAre(Line("已连接"), Line("已断开连接")));
  client.reset();
  EXPECT_EQ(events_.Count(Line("已断开连接")), 1U);
}

}  // namespace
}  // namespace creel::tcp
