// A server that floods the link: 100,000 small frames and one of 10 MiB, each one a line of the
// on-screen log (through the link's plug-in and the process-wide logger). The frames of the main
// thread must stay bounded however much arrives: each moves at most the log's 200 lines, the lines
// waiting between frames are at most 200 of bounded length, and the log itself keeps 200 lines of
// at most 1,000 characters. Real sockets on 127.0.0.1, a real headless scene.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "diagnostics/screen_log.h"
#include "host/engine.h"
#include "host/scene_object.h"
#include "host/widgets.h"
#include "messaging/my_tcp_plugin.h"
#include "messaging/tcp/tcp_client.h"
#include "test_support.h"

namespace creel::tcp {
namespace {

using namespace creel::testing;

TEST(TcpFloodToScreenLog, FramesOfTheMainThreadStayBoundedWhateverTheServerSends) {
  constexpr int kSmallFrames = 100'000;
  constexpr std::size_t kLargeFrame = 10'485'760;

  host::Engine engine;
  host::SceneObject& screen = engine.CreateObject("Screen");
  host::LineLog& log = screen.CreateChild("Log").SetWidget<host::LineLog>();
  ScreenLog& screenLog = screen.AddComponent<ScreenLog>();
  screenLog.text_Log = &log;
  engine.Start();
  float clock = 0.0F;
  engine.Frame(clock);

  // Every line that reaches the log is either shown or counted in a note.
  std::uint64_t shown = 0;
  std::uint64_t noted = 0;
  std::uint64_t notes = 0;
  const auto frame = [&] {
    const std::uint64_t before = log.Added();
    engine.Frame(clock += 0.016F);
    const std::uint64_t n = log.Added() - before;
    EXPECT_LE(n, host::LineLog::kMaxLines);
    if (n == 0) return;
    const std::string& oldest = log.Lines().at(n - 1);
    const std::string note = " | Warning | （另有 ";
    const std::size_t at = oldest.find(note);
    if (at != std::string::npos) {
      noted += std::stoull(oldest.substr(at + note.size()));
      ++notes;
      --shown;
    }
    shown += n;
  };

  TestServer server;
  std::atomic<int> received{0};
  TcpClient client;
  client.AddReceivedHandler([&](TcpClient&, std::span<const std::uint8_t>) { ++received; });
  TcpConfig config;
  config.UsePlugins().SetLogger(ScreenLog::Logger()).AddPlugin<MyTcpPlugin>();
  config.SetRemoteEndpoint(server.Endpoint()).SetFramingFactory(FixedHeaderFramingFactory());
  client.Setup(std::move(config));
  client.Connect(5000);
  ASSERT_TRUE(server.Accept());

  std::thread flood([&] {
    Bytes stream;
    stream.reserve(kSmallFrames * 23);
    char payload[32];
    for (int i = 0; i < kSmallFrames; ++i) {
      std::snprintf(payload, sizeof payload, "flood frame %07d", i);  // 19 bytes
      const Bytes f = FrameOf(payload);
      stream.insert(stream.end(), f.begin(), f.end());
    }
    server.Write(stream);
    server.Write(Concat({Header(static_cast<std::int32_t>(kLargeFrame)), Bytes(kLargeFrame, 'Z')}));
  });

  // A pending line is at most 1,001 characters of at most four bytes, and the buffer holds 200.
  const std::size_t pendingBound = host::LineLog::kMaxLines * (4 * 1001 + 3);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (received.load() < kSmallFrames + 1 && std::chrono::steady_clock::now() < deadline) {
    const ScreenLog::Pending pending = screenLog.PendingLines();
    EXPECT_LE(pending.lines, host::LineLog::kMaxLines);
    EXPECT_LE(pending.bytes, pendingBound);
    frame();
    std::this_thread::sleep_for(1ms);
  }
  flood.join();
  ASSERT_EQ(received.load(), kSmallFrames + 1);
  EXPECT_LE(screenLog.PendingLines().bytes, pendingBound);
  frame();
  frame();

  // The connect line and one line per frame, each shown or counted.
  EXPECT_EQ(shown + noted, 1U + kSmallFrames + 1);
  EXPECT_GE(notes, 1U);
  ASSERT_EQ(log.Lines().size(), host::LineLog::kMaxLines);
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(host::CutText(line, host::LineLog::kMaxLineCharacters), line);
  }
  // The newest line is the large frame's, cut.
  const std::string& top = log.Lines().front();
  EXPECT_NE(top.find(" | Information | ZZZZ"), std::string::npos);
  EXPECT_TRUE(top.ends_with("…"));

  client.Dispose();
}

}  // namespace
}  // namespace creel::tcp
