// Benchmarks of the link's framing layer and TCP client:
//  - Parser: back-to-back frames of the 35-byte feedback payload, fed in reads of 64 KiB
//  (frames/s);
//  - Receive64KiB: 64 KiB frames over loopback into the TcpClient (framing layer, receiving
//    thread, handler) against a bare read loop with the same socket settings, in the same run;
//  - SendSmallFrames: write calls per frame of TcpClient::Send.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "messaging/encode_tool.h"
#include "messaging/tcp/fixed_header_framing.h"
#include "messaging/tcp/tcp_client.h"

namespace {

using creel::tcp::FixedHeaderFraming;
using creel::tcp::kReadSize;

// Builds one contiguous buffer of identical frames, each a 4-byte length, low byte first, followed
// by payloadSize copies of fill. The length counts the payload only: 65,536 is written as 00 00 01
// 00, and the whole frame takes 65,540 bytes.
std::vector<std::uint8_t> Frames(std::size_t payloadSize, std::size_t count, std::uint8_t fill) {
  std::vector<std::uint8_t> out;
  out.reserve(count * (payloadSize + 4));
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(payloadSize);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.insert(out.end(), payloadSize, fill);
  }
  return out;
}

// ---- the parser alone ----

void BM_ParserFeedbackFrames(benchmark::State& state) {
  const std::vector<std::uint8_t> payload =
      creel::EncodeTool::EncodeMsg(creel::SocketMsg(1, 1, creel::Value::Text("abc")));
  std::vector<std::uint8_t> stream;
  // Only whole frames go in, so the division rounds down: with a 35-byte payload, 4,194,304 / 39
  // gives 107,546 frames, or 4,194,294 bytes. The stream ends on a frame boundary, so the next
  // pass can start again at offset 0 with the same framing object.
  const std::size_t frames = (4 << 20) / (payload.size() + 4);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    // Just the low byte of the length is filled in, which holds only while the payload stays under
    // 256 bytes. A longer one needs all four bytes, as in Frames.
    stream.insert(stream.end(), {static_cast<std::uint8_t>(n), 0, 0, 0});
    stream.insert(stream.end(), payload.begin(), payload.end());
  }
  FixedHeaderFraming framing;
  std::size_t delivered = 0;
  framing.SetSink([&](std::span<const std::uint8_t> p) { delivered += p.size(); });
  // One timestamp serves every Feed, which keeps clock reads out of the timed loop.
  const auto now = FixedHeaderFraming::Clock::now();
  for (auto _ : state) {
    // Reads deliberately ignore frame boundaries: 65,536 is 1,680 frames of 39 bytes plus 16, so
    // the first read stops 16 bytes into a frame and the parser has to carry that part over to the
    // next Feed.
    for (std::size_t off = 0; off < stream.size(); off += kReadSize) {
      const std::size_t n = std::min(kReadSize, stream.size() - off);
      framing.Feed(std::span(stream.data() + off, n), now);
    }
    benchmark::DoNotOptimize(delivered);
  }
  // The sink sees payloads without headers, so the expected total leaves out the 4 bytes per
  // frame. Lost and surplus bytes both fail the comparison.
  if (delivered != frames * payload.size() * state.iterations()) {
    state.SkipWithError("frames were lost");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(frames) * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(stream.size()) * state.iterations());
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParserFeedbackFrames);

// ---- loopback receiving ----

struct Fd {
  // -1 means no descriptor is held, and the destructor then closes nothing.
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would make two owners close the same descriptor number, which might by then belong to
  // another socket.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A listener on 127.0.0.1 at a free port.
struct Listener {
  // As a member it is already constructed when the constructor body throws, so the descriptor is
  // still closed. A failed socket call needs no check of its own, because bind rejects -1.
  Fd fd{::socket(AF_INET, SOCK_STREAM, 0)};
  std::uint16_t port = 0;
  Listener() {
    // Port 0 lets the kernel pick a free port; getsockname then reads back which one it chose.
    sockaddr_in a = Loopback(0);
    if (::bind(fd.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.fd, 4) != 0) {
      throw std::runtime_error("listen failed");
    }
    socklen_t len = sizeof a;
    ::getsockname(fd.fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The caller owns the returned descriptor. Connecting first and accepting afterwards on one
  // thread works because the kernel completes the handshake into the listen backlog.
  int Accept() const { return ::accept(fd.fd, nullptr, nullptr); }
};

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error return, and so an exception, instead of a SIGPIPE that would end the process.
void SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
}

// Spins until the receiving thread's count reaches target; the acquire load pairs with the release
// in its fetch_add. There is no time limit, so target must not exceed what has been sent.
void WaitFor(const std::atomic<std::uint64_t>& counter, std::uint64_t target) {
  while (counter.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

// With its header such a frame is 4 bytes longer than a 64 KiB read, so it always spans at least
// two reads.
constexpr std::size_t kBigPayload = 64 * 1024;
constexpr std::size_t kFramesPerIteration = 256;  // 16 MiB a round

void BM_Receive64KiB_FramingLayer(benchmark::State& state) {
  Listener listener;
  // Declared before the client so that it outlives it, since the handler holds a reference to it.
  std::atomic<std::uint64_t> received{0};
  creel::tcp::TcpClient client;
  client.AddReceivedHandler([&](creel::tcp::TcpClient&, std::span<const std::uint8_t> payload) {
    // Adds the header back, so the count is in stream bytes and can be compared with block.size().
    received.fetch_add(payload.size() + 4, std::memory_order_release);
  });
  creel::tcp::TcpConfig config;
  config.SetRemoteEndpoint("127.0.0.1:" + std::to_string(listener.port))
      .SetFramingFactory(creel::tcp::FixedHeaderFramingFactory());
  client.Setup(std::move(config));
  client.Connect(5000);
  Fd server(listener.Accept());
  const std::vector<std::uint8_t> block = Frames(kBigPayload, kFramesPerIteration, 0x5A);
  std::uint64_t target = 0;
  for (auto _ : state) {
    SendAll(server.fd, block);
    // The counter is never reset between rounds, so the target accumulates as well.
    target += block.size();
    WaitFor(received, target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(block.size()) * state.iterations());
  client.Dispose();
}
// Wall time is used because much of the work happens on the receiving thread, which the benchmark
// thread's CPU time would not include.
BENCHMARK(BM_Receive64KiB_FramingLayer)->UseRealTime()->MinTime(2.0);

// The baseline receiver: a plain socket with the client's settings (64 KiB buffers, no-delay off)
// and a thread that reads it in 64 KiB reads and counts the bytes. Stops reading when destroyed.
struct BareReceiver {
  Fd socket{::socket(AF_INET, SOCK_STREAM, 0)};
  std::atomic<std::uint64_t> received{0};
  std::thread reader;

  bool Connect(std::uint16_t port) {
    // Set before connecting, because TCP agrees its window scale during the handshake from the
    // buffer size.
    const int size = 65536;
    const int off = 0;
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(socket.fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &off, sizeof off);
    sockaddr_in a = Loopback(port);
    if (::connect(socket.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    reader = std::thread([this] {
      std::vector<std::uint8_t> buf(kReadSize);
      for (;;) {
        const ssize_t n = ::recv(socket.fd, buf.data(), buf.size(), 0);
        // 0 means the stream was shut down and a negative value means an error; either one ends
        // the thread.
        if (n <= 0) break;
        received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_release);
      }
    });
    return true;
  }
  // Shutdown wakes a reader blocked in recv, and the join must come before the socket member
  // closes the descriptor the reader uses. If Connect failed, no thread was started and the join
  // is skipped.
  ~BareReceiver() {
    ::shutdown(socket.fd, SHUT_RDWR);
    if (reader.joinable()) reader.join();
  }
};

void BM_Receive64KiB_BareReadLoop(benchmark::State& state) {
  Listener listener;
  BareReceiver client;
  if (!client.Connect(listener.port)) {
    state.SkipWithError("connect failed");
    return;
  }
  Fd server(listener.Accept());
  const std::vector<std::uint8_t> block = Frames(kBigPayload, kFramesPerIteration, 0x5A);
  std::uint64_t target = 0;
  for (auto _ : state) {
    SendAll(server.fd, block);
    target += block.size();
    // The bare loop counts raw bytes, headers included, so its target needs no correction.
    WaitFor(client.received, target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(block.size()) * state.iterations());
}
BENCHMARK(BM_Receive64KiB_BareReadLoop)->UseRealTime()->MinTime(2.0);

// Both receivers in one benchmark, alternating round by round, so that a change of load on the
// machine hits both alike; reports each one's rate and framing / bare.
void BM_Receive64KiB_Paired(benchmark::State& state) {
  const std::vector<std::uint8_t> block = Frames(kBigPayload, kFramesPerIteration, 0x5A);

  Listener framingListener;
  std::atomic<std::uint64_t> framingReceived{0};
  creel::tcp::TcpClient client;
  client.AddReceivedHandler([&](creel::tcp::TcpClient&, std::span<const std::uint8_t> payload) {
    framingReceived.fetch_add(payload.size() + 4, std::memory_order_release);
  });
  creel::tcp::TcpConfig config;
  config.SetRemoteEndpoint("127.0.0.1:" + std::to_string(framingListener.port))
      .SetFramingFactory(creel::tcp::FixedHeaderFramingFactory());
  client.Setup(std::move(config));
  client.Connect(5000);
  Fd framingServer(framingListener.Accept());

  Listener bareListener;
  BareReceiver bare;
  if (!bare.Connect(bareListener.port)) {
    state.SkipWithError("connect failed");
    return;
  }
  Fd bareServer(bareListener.Accept());

  using Clock = std::chrono::steady_clock;
  // Each side's time is summed separately, since the framework's own time for an iteration covers
  // both.
  Clock::duration framingTime{};
  Clock::duration bareTime{};
  std::uint64_t framingTarget = 0;
  std::uint64_t bareTarget = 0;
  for (auto _ : state) {
    auto t = Clock::now();
    SendAll(framingServer.fd, block);
    framingTarget += block.size();
    WaitFor(framingReceived, framingTarget);
    framingTime += Clock::now() - t;
    t = Clock::now();
    SendAll(bareServer.fd, block);
    bareTarget += block.size();
    WaitFor(bare.received, bareTarget);
    bareTime += Clock::now() - t;
  }
  const double bytes = static_cast<double>(block.size()) * static_cast<double>(state.iterations());
  const double framingRate = bytes / std::chrono::duration<double>(framingTime).count();
  const double bareRate = bytes / std::chrono::duration<double>(bareTime).count();
  state.counters["framing_GBps"] = framingRate / 1e9;
  state.counters["bare_GBps"] = bareRate / 1e9;
  // Both sides move the same bytes, so this equals bareTime / framingTime: 2.0 s framed against
  // 1.8 s bare gives 0.9.
  state.counters["ratio"] = framingRate / bareRate;
  client.Dispose();
}
BENCHMARK(BM_Receive64KiB_Paired)->UseRealTime()->MinTime(4.0);

// ---- sending ----

void BM_SendSmallFrames(benchmark::State& state) {
  Listener listener;
  creel::tcp::TcpClient client;
  creel::tcp::TcpConfig config;
  config.SetRemoteEndpoint("127.0.0.1:" + std::to_string(listener.port))
      .SetFramingFactory(creel::tcp::FixedHeaderFramingFactory());
  client.Setup(std::move(config));
  client.Connect(5000);
  Fd server(listener.Accept());
  // Keeps the server's receive buffer from filling up, which would hold back the client's writes.
  std::thread drain([&] {
    std::vector<std::uint8_t> buf(kReadSize);
    while (::recv(server.fd, buf.data(), buf.size(), 0) > 0) {
    }
  });
  const std::vector<std::uint8_t> payload =
      creel::EncodeTool::EncodeMsg(creel::SocketMsg(1, 1, creel::Value::Text("abc")));
  // Taken after connecting, so that only calls made from here on count; 1.0 in the result means
  // one write call per frame.
  const std::uint64_t before = client.WriteCallCount();
  for (auto _ : state) client.Send(payload);
  state.counters["writes_per_frame"] = static_cast<double>(client.WriteCallCount() - before) /
                                       static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
  // The client stops first, then the shutdown makes the drain thread's recv return so that the
  // join can finish. The thread refers to server, so it must be joined before server goes out of
  // scope.
  client.Dispose();
  ::shutdown(server.fd, SHUT_RDWR);
  drain.join();
}
BENCHMARK(BM_SendSmallFrames);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
