// Load generator for creel-feedbackd's engine: N clients on loopback each send M feedback
// messages one after another, waiting for each answer, against the real server in-process with
// a real database file. Measured twice in one run: with group commit, and with one transaction
// and disk sync per message. Reports stored-and-acknowledged messages per second and the 99th
// percentile round trip, and checks afterwards that every acknowledged message is in the database.
//
//   server_bench [--benchmark_filter=...]   (CREEL_BENCH_CLIENTS / CREEL_BENCH_MESSAGES scale it)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "messaging/encode_tool.h"
#include "server/feedback_server.h"
#include "server/feedback_store.h"

namespace {

using namespace creel;
using namespace creel::server;
using Clock = std::chrono::steady_clock;

int EnvOr(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// One blocking loopback client: send a frame, read the answer frame.
class Client {
 public:
  explicit Client(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool RoundTrip(const std::vector<std::uint8_t>& frame) {
    if (!ok_) return false;
    std::size_t sent = 0;
    while (sent < frame.size()) {
      const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return ok_ = false;
      sent += static_cast<std::size_t>(n);
    }
    // The answer: a 4-byte length and "反馈已收到".
    std::uint8_t header[4];
    if (!ReadExactly(header, 4)) return false;
    const std::uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
    if (n > 1024) return ok_ = false;
    std::uint8_t payload[1024];
    return ReadExactly(payload, n) && std::string(reinterpret_cast<char*>(payload), n) == kFeedbackAnswer;
  }

 private:
  bool ReadExactly(std::uint8_t* data, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::recv(fd_, data + got, size - got, 0);
      if (n <= 0) return ok_ = false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
  bool ok_ = false;
};

struct LoadResult {
  double seconds = 0;
  std::size_t acknowledged = 0;
  std::size_t missing = 0;  // acknowledged but not in the database
  double p50Ms = 0;
  double p99Ms = 0;
};

LoadResult RunLoad(CommitMode mode, int clients, int messages) {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path dir = fs::temp_directory_path() / ("creel-server-bench-" + std::to_string(random()));
  fs::create_directories(dir);
  const std::string db = (dir / "feedback.db").string();

  ServerOptions options;
  options.port = 0;
  options.databasePath = db;
  options.commitMode = mode;
  LoadResult result;
  std::vector<std::vector<std::string>> acked(static_cast<std::size_t>(clients));
  std::vector<std::vector<double>> rtts(static_cast<std::size_t>(clients));
  {
    FeedbackServer server(options, [](const std::string&) {});
    std::thread serving([&] { server.Run(); });
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        Client client(server.Port());
        auto& mine = acked[static_cast<std::size_t>(c)];
        auto& times = rtts[static_cast<std::size_t>(c)];
        mine.reserve(static_cast<std::size_t>(messages));
        times.reserve(static_cast<std::size_t>(messages));
        ++ready;
        while (!go.load()) std::this_thread::yield();
        for (int m = 0; m < messages; ++m) {
          std::string text = "client " + std::to_string(c) + " message " + std::to_string(m) + ": 鲫鱼 1.2 kg";
          const auto frame = [&] {
            const auto payload = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(text)));
            const auto n = static_cast<std::uint32_t>(payload.size());
            std::vector<std::uint8_t> f{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                        static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            f.insert(f.end(), payload.begin(), payload.end());
            return f;
          }();
          const auto start = Clock::now();
          if (!client.RoundTrip(frame)) break;
          times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
          mine.push_back(std::move(text));
        }
      });
    }
    while (ready.load() < clients) std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    server.Stop();
    serving.join();
  }
  // Every acknowledged message must be in the database.
  std::unordered_set<std::string> stored;
  for (auto& record : FeedbackStore(db, FeedbackStore::OpenMode::MustExist).List()) stored.insert(std::move(record.text));
  std::vector<double> all;
  for (std::size_t c = 0; c < acked.size(); ++c) {
    for (const auto& text : acked[c]) result.missing += stored.count(text) == 0 ? 1 : 0;
    result.acknowledged += acked[c].size();
    all.insert(all.end(), rtts[c].begin(), rtts[c].end());
  }
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    result.p50Ms = all[all.size() / 2];
    result.p99Ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return result;
}

std::map<std::string, double> g_rate;

void Report(benchmark::State& state, const std::string& name, const LoadResult& r, int expected) {
  const double rate = r.seconds > 0 ? static_cast<double>(r.acknowledged) / r.seconds : 0;
  g_rate[name] = rate;
  state.SetIterationTime(r.seconds);
  state.counters["acked_msgs_per_s"] = rate;
  state.counters["p50_ms"] = r.p50Ms;
  state.counters["p99_ms"] = r.p99Ms;
  state.counters["acknowledged"] = static_cast<double>(r.acknowledged);
  state.counters["missing_in_db"] = static_cast<double>(r.missing);
  if (r.missing != 0) state.SkipWithError("acknowledged messages are missing from the database");
  if (r.acknowledged != static_cast<std::size_t>(expected)) state.SkipWithError("not every message was acknowledged");
}

void BM_LoadGroupCommit(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  for (auto _ : state) Report(state, "group", RunLoad(CommitMode::Group, clients, messages), clients * messages);
}

void BM_LoadSyncPerMessage(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  for (auto _ : state) Report(state, "per_message", RunLoad(CommitMode::PerMessage, clients, messages), clients * messages);
}

const int kClients = EnvOr("CREEL_BENCH_CLIENTS", 100);
const int kMessages = EnvOr("CREEL_BENCH_MESSAGES", 1000);

BENCHMARK(BM_LoadGroupCommit)->Args({kClients, kMessages})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSyncPerMessage)->Args({kClients, kMessages})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_rate.count("group") != 0 && g_rate.count("per_message") != 0 && g_rate["per_message"] > 0) {
    std::printf("group commit: %.0f msgs/s, one sync per message: %.0f msgs/s, speed-up %.1fx\n", g_rate["group"],
                g_rate["per_message"], g_rate["group"] / g_rate["per_message"]);
  }
  return 0;
}
