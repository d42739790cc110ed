// Load generator for creel-feedbackd's engine: N clients on loopback each send M feedback
// messages one after another, waiting for each answer, against the real server in-process with
// a real database file. Measured twice in one run: with group commit, and with one transaction
// and disk sync per message. Reports stored-and-acknowledged messages per second and the 99th
// percentile round trip, and checks afterwards that every acknowledged message is in the database.
//
//   server_bench [--benchmark_filter=...]
// CREEL_BENCH_CLIENTS, CREEL_BENCH_MESSAGES and CREEL_BENCH_GENERATOR_THREADS change the load,
// CREEL_BENCH_IO_THREADS the server's network threads (default: the server's default).
#include <asio.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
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

const int kGeneratorThreads = EnvOr("CREEL_BENCH_GENERATOR_THREADS", 4);

// One loopback client on the load generator's io_context: send a frame, wait for the answer,
// record the round trip, send the next. Each generator thread drives many clients.
class Client {
 public:
  Client(asio::io_context& io, std::uint16_t port, int id, int messages)
      : socket_(io), id_(id), messages_(messages) {
    socket_.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port));
    acked.reserve(static_cast<std::size_t>(messages));
    rtts.reserve(static_cast<std::size_t>(messages));
  }
  void Start() { SendNext(); }

  std::vector<std::string> acked;
  std::vector<double> rtts;
  bool failed = false;

 private:
  void SendNext() {
    if (static_cast<int>(acked.size()) >= messages_) return;
    text_ = "client " + std::to_string(id_) + " message " + std::to_string(acked.size()) + ": 鲫鱼 1.2 kg";
    const auto payload = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(text_)));
    const auto n = static_cast<std::uint32_t>(payload.size());
    frame_.clear();
    for (int shift = 0; shift < 32; shift += 8) frame_.push_back(static_cast<std::uint8_t>(n >> shift));
    frame_.insert(frame_.end(), payload.begin(), payload.end());
    start_ = Clock::now();
    asio::async_write(socket_, asio::buffer(frame_), [this](const std::error_code& ec, std::size_t) {
      if (ec) {
        failed = true;
        return;
      }
      ReadAnswer();
    });
  }
  void ReadAnswer() {
    asio::async_read(socket_, asio::buffer(answer_, kAnswerSize), [this](const std::error_code& ec, std::size_t) {
      const std::string_view payload(reinterpret_cast<const char*>(answer_) + 4, kAnswerSize - 4);
      if (ec || payload != kFeedbackAnswer) {
        failed = true;
        return;
      }
      rtts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start_).count());
      acked.push_back(std::move(text_));
      SendNext();
    });
  }

  static constexpr std::size_t kAnswerSize = 4 + std::char_traits<char>::length(kFeedbackAnswer);
  asio::ip::tcp::socket socket_;
  const int id_;
  const int messages_;
  std::string text_;
  std::vector<std::uint8_t> frame_;
  std::uint8_t answer_[kAnswerSize] = {};
  Clock::time_point start_{};
};

struct LoadResult {
  double seconds = 0;
  std::size_t acknowledged = 0;
  std::size_t missing = 0;  // acknowledged but not in the database
  double p50Ms = 0;
  double p99Ms = 0;
  CommitQueue::Stats commits;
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
  if (const int io = EnvOr("CREEL_BENCH_IO_THREADS", 0); io > 0) options.ioThreads = static_cast<unsigned>(io);
  LoadResult result;
  std::vector<std::unique_ptr<asio::io_context>> ios;  // outlives the clients' sockets
  std::vector<std::unique_ptr<Client>> all;
  {
    FeedbackServer server(options, [](const std::string&) {});
    std::thread serving([&] { server.Run(); });
    // A few generator threads, each with its own io_context, share the clients between them.
    const int threads = std::max(1, std::min(clients, kGeneratorThreads));
    for (int t = 0; t < threads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
    for (int c = 0; c < clients; ++c) {
      all.push_back(std::make_unique<Client>(*ios[static_cast<std::size_t>(c % threads)], server.Port(), c, messages));
    }
    const auto start = Clock::now();
    for (auto& client : all) client->Start();
    std::vector<std::thread> generators;
    for (auto& io : ios) generators.emplace_back([&io] { io->run(); });
    for (auto& t : generators) t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    server.Stop();
    serving.join();
    result.commits = server.CommitStats();
  }
  // Every acknowledged message must be in the database.
  std::unordered_set<std::string> stored;
  for (auto& record : FeedbackStore(db, FeedbackStore::OpenMode::MustExist).List()) stored.insert(std::move(record.text));
  std::vector<double> rtts;
  for (const auto& client : all) {
    for (const auto& text : client->acked) result.missing += stored.count(text) == 0 ? 1 : 0;
    result.acknowledged += client->acked.size();
    rtts.insert(rtts.end(), client->rtts.begin(), client->rtts.end());
  }
  std::sort(rtts.begin(), rtts.end());
  if (!rtts.empty()) {
    result.p50Ms = rtts[rtts.size() / 2];
    result.p99Ms = rtts[std::min(rtts.size() - 1, rtts.size() * 99 / 100)];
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
  state.counters["commits"] = static_cast<double>(r.commits.transactions);
  state.counters["msgs_per_commit"] =
      r.commits.transactions > 0 ? static_cast<double>(r.commits.messages) / static_cast<double>(r.commits.transactions) : 0;
  state.counters["ms_per_commit"] =
      r.commits.transactions > 0
          ? std::chrono::duration<double, std::milli>(r.commits.commitTime).count() / static_cast<double>(r.commits.transactions)
          : 0;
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
