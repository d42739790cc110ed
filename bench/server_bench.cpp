// Load generator for creel-feedbackd's engine: N clients on loopback each send M feedback
// messages one after another, waiting for each answer, against the real server in-process with
// a real database file. Measured twice in one run: with group commit, and with one transaction
// and disk sync per message. Reports stored-and-acknowledged messages per second and the 99th
// percentile round trip, and checks afterwards that every acknowledged message is in the database.
// A third case runs the group-commit load beside hostile clients that pipeline feedback frames of
// the largest size without reading their answers, and reports the well-behaved clients' p99 and
// the server's peak of held bytes (its own accounting) next to the same load run alone.
//
//   server_bench [--benchmark_filter=...]
// The PostgreSQL rows run the same load against a throw-away PostgreSQL server the benchmark
// starts itself (initdb and pg_ctl on a Unix socket, fsync and synchronous_commit on): group
// commit against one commit per message, and two servers sharing one port (SO_REUSEPORT) and
// one database against one server. They are skipped when the PostgreSQL binaries are absent.
//
// CREEL_BENCH_CLIENTS, CREEL_BENCH_MESSAGES and CREEL_BENCH_GENERATOR_THREADS change the load,
// CREEL_BENCH_IO_THREADS the server's network threads (default: the server's default),
// CREEL_BENCH_HOSTILE the number of hostile clients (default 4) and CREEL_BENCH_HOSTILE_MESSAGES
// the messages of each of the 20 well-behaved clients beside them (default 200).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "messaging/encode_tool.h"
#include "server/feedback_server.h"
#include "server/feedback_store.h"
#include "server/postgres_feedback_store.h"
#include "tests/server/postgres_cluster.h"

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
    text_ = "client " + std::to_string(id_) + " message " + std::to_string(acked.size()) +
            ": 鲫鱼 1.2 kg";
    const auto payload = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(text_)));
    const auto n = static_cast<std::uint32_t>(payload.size());
    frame_.clear();
    for (int shift = 0; shift < 32; shift += 8)
      frame_.push_back(static_cast<std::uint8_t>(n >> shift));
    frame_.insert(frame_.end(), payload.begin(), payload.end());
    start_ = Clock::now();
    asio::async_write(socket_, asio::buffer(frame_),
                      [this](const std::error_code& ec, std::size_t) {
                        if (ec) {
                          failed = true;
                          return;
                        }
                        ReadAnswer();
                      });
  }
  void ReadAnswer() {
    asio::async_read(
        socket_, asio::buffer(answer_, kAnswerSize),
        [this](const std::error_code& ec, std::size_t) {
          const std::string_view payload(reinterpret_cast<const char*>(answer_) + 4,
                                         kAnswerSize - 4);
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
  std::size_t missing = 0;     // acknowledged but not in the database
  std::size_t duplicates = 0;  // stored more than once
  double p50Ms = 0;
  double p99Ms = 0;
  CommitQueue::Stats commits;
  std::size_t peakHeldBytes = 0;
  std::size_t totalBudget = 0;
  std::uint64_t hostileFramesSent = 0;
};

// A client that sends feedback frames of the largest size back to back and never reads: the
// server must pause it by its budgets. Stopped by shutting its socket down. Each comes from an
// address of its own, as hostile hosts would (one address shares one budget).
class Hostile {
 public:
  // Connects from 127.0.0.`host`, an address of its own (Linux routes all of 127/8 to itself).
  Hostile(std::uint16_t port, const std::vector<std::uint8_t>& frame, int host) : frame_(frame) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<std::uint32_t>(host));
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      throw std::runtime_error("hostile client cannot bind its address");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("hostile client cannot connect");
    }
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        std::size_t sent = 0;
        while (sent < frame_.size()) {
          const ssize_t n = ::send(fd_, frame_.data() + sent, frame_.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) return;
          sent += static_cast<std::size_t>(n);
        }
        ++frames;
      }
    });
  }
  ~Hostile() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  Hostile(const Hostile&) = delete;
  Hostile& operator=(const Hostile&) = delete;

  std::atomic<std::uint64_t> frames{0};

 private:
  const std::vector<std::uint8_t>& frame_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::vector<std::uint8_t> LargestFeedbackFrame() {
  const std::string text(10'485'760 - 35, 'h');  // a payload of exactly 10,485,760 bytes
  const auto payload = EncodeTool::EncodeMsg(SocketMsg(1, 1, Value::Text(text)));
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> frame(4 + payload.size());
  for (std::size_t i = 0; i < 4; ++i) frame[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  return frame;
}

// The short texts in the database (the well-behaved clients'; the hostile ones are not loaded).
std::unordered_set<std::string> StoredShortTexts(const std::string& db) {
  std::unordered_set<std::string> texts;
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT text FROM feedback WHERE length(text) < 1000", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        texts.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                      static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(handle);
  return texts;
}

// The benchmark's PostgreSQL server, started on first use; null when it cannot be.
creel::server::testing::PostgresCluster* Postgres() {
  static std::unique_ptr<creel::server::testing::PostgresCluster> cluster = [] {
    std::unique_ptr<creel::server::testing::PostgresCluster> made;
    if (!creel::server::testing::PostgresCluster::FindBinaries()) return made;
    made = std::make_unique<creel::server::testing::PostgresCluster>(
        std::vector<std::string>{"fsync=on", "synchronous_commit=on", "max_connections=50"});
    return made;
  }();
  return cluster.get();
}

enum class Backend { Sqlite, Postgres };

LoadResult RunLoad(CommitMode mode, int clients, int messages, int hostile = 0,
                   Backend backend = Backend::Sqlite, int servers = 1) {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path dir =
      fs::temp_directory_path() / ("creel-server-bench-" + std::to_string(random()));
  fs::create_directories(dir);
  std::string db = (dir / "feedback.db").string();
  if (backend == Backend::Postgres) db = Postgres()->Uri(Postgres()->CreateDatabase());

  ServerOptions options;
  options.port = 0;
  options.databasePath = db;
  options.commitMode = mode;
  options.reusePort = servers > 1;
  // Every generated client comes from 127.0.0.1.
  options.maxConnectionsPerPeer = static_cast<std::size_t>(clients + hostile) + 8;
  if (const int io = EnvOr("CREEL_BENCH_IO_THREADS", 0); io > 0)
    options.ioThreads = static_cast<unsigned>(io);
  LoadResult result;
  std::vector<std::unique_ptr<asio::io_context>> ios;  // outlives the clients' sockets
  std::vector<std::unique_ptr<Client>> all;
  {
    FeedbackServer server(options, [](LogLevel, const std::string&) {});
    std::thread serving([&] { server.Run(); });
    // Further servers on the same port and database; the kernel shares the clients out.
    std::vector<std::unique_ptr<FeedbackServer>> others;
    std::vector<std::thread> othersServing;
    ServerOptions same = options;
    same.port = server.Port();
    for (int i = 1; i < servers; ++i) {
      others.push_back(std::make_unique<FeedbackServer>(same, [](LogLevel, const std::string&) {}));
      othersServing.emplace_back([&server = *others.back()] { server.Run(); });
    }
    // A few generator threads, each with its own io_context, share the clients between them.
    const int threads = std::max(1, std::min(clients, kGeneratorThreads));
    for (int t = 0; t < threads; ++t) ios.push_back(std::make_unique<asio::io_context>(1));
    for (int c = 0; c < clients; ++c) {
      all.push_back(std::make_unique<Client>(*ios[static_cast<std::size_t>(c % threads)],
                                             server.Port(), c, messages));
    }
    static const std::vector<std::uint8_t> largest = LargestFeedbackFrame();
    std::vector<std::unique_ptr<Hostile>> hostiles;
    for (int h = 0; h < hostile; ++h)
      hostiles.push_back(std::make_unique<Hostile>(server.Port(), largest, 1 + h));
    if (hostile > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let them fill the budget
    const auto start = Clock::now();
    for (auto& client : all) client->Start();
    std::vector<std::thread> generators;
    for (auto& io : ios) generators.emplace_back([&io] { io->run(); });
    for (auto& t : generators) t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& h : hostiles) result.hostileFramesSent += h->frames.load();
    hostiles.clear();
    server.Stop();
    serving.join();
    for (auto& other : others) other->Stop();
    for (auto& thread : othersServing) thread.join();
    result.commits = server.CommitStats();
    for (const auto& other : others) {
      result.commits.transactions += other->CommitStats().transactions;
      result.commits.messages += other->CommitStats().messages;
      result.commits.commitTime += other->CommitStats().commitTime;
    }
    result.peakHeldBytes = server.GetStats().peakHeldBytes;
    result.totalBudget = server.GetStats().totalBudget;
  }
  // Every acknowledged message must be in the database.
  std::unordered_set<std::string> stored;
  if (backend == Backend::Postgres) {
    for (auto& row : PostgresFeedbackStore(db, FeedbackStore::OpenMode::MustExist).List())
      if (!stored.insert(std::move(row.text)).second) ++result.duplicates;
  } else {
    stored = StoredShortTexts(db);
  }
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

// The process's peak resident memory so far (VmHWM), in MiB; run one case per process to read
// it per case.
double PeakRssMiB() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib / 1024;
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
      r.commits.transactions > 0
          ? static_cast<double>(r.commits.messages) / static_cast<double>(r.commits.transactions)
          : 0;
  state.counters["ms_per_commit"] =
      r.commits.transactions > 0
          ? std::chrono::duration<double, std::milli>(r.commits.commitTime).count() /
                static_cast<double>(r.commits.transactions)
          : 0;
  state.counters["peak_held_MiB"] = static_cast<double>(r.peakHeldBytes) / (1 << 20);
  state.counters["budget_MiB"] = static_cast<double>(r.totalBudget) / (1 << 20);
  state.counters["hostile_frames"] = static_cast<double>(r.hostileFramesSent);
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  state.counters["duplicates_in_db"] = static_cast<double>(r.duplicates);
  if (r.duplicates != 0) state.SkipWithError("messages are stored more than once");
  if (r.missing != 0) state.SkipWithError("acknowledged messages are missing from the database");
  if (r.acknowledged != static_cast<std::size_t>(expected))
    state.SkipWithError("not every message was acknowledged");
}

void BM_LoadGroupCommit(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  for (auto _ : state)
    Report(state, "group", RunLoad(CommitMode::Group, clients, messages), clients * messages);
}

void BM_LoadSyncPerMessage(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  for (auto _ : state)
    Report(state, "per_message", RunLoad(CommitMode::PerMessage, clients, messages),
           clients * messages);
}

// The group-commit load beside hostile pipelining clients (range 2), and alone (range 2 == 0) as
// the baseline of the same run.
void BM_LoadBesideHostilePipeliners(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  const int hostile = static_cast<int>(state.range(2));
  for (auto _ : state) {
    Report(state, "hostile_" + std::to_string(hostile),
           RunLoad(CommitMode::Group, clients, messages, hostile), clients * messages);
  }
}

// PostgreSQL: range 2 is the commit mode (0 group, 1 one per message), range 3 the servers.
void BM_PostgresLoad(benchmark::State& state) {
  if (Postgres() == nullptr) {
    state.SkipWithError("no PostgreSQL server binaries in /usr/lib/postgresql/*/bin");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  const int messages = static_cast<int>(state.range(1));
  const CommitMode mode = state.range(2) == 0 ? CommitMode::Group : CommitMode::PerMessage;
  const int servers = static_cast<int>(state.range(3));
  const std::string name = std::string("pg_") + (state.range(2) == 0 ? "group" : "per_message") +
                           "_" + std::to_string(servers);
  for (auto _ : state) {
    Report(state, name, RunLoad(mode, clients, messages, 0, Backend::Postgres, servers),
           clients * messages);
  }
}

const int kClients = EnvOr("CREEL_BENCH_CLIENTS", 100);
const int kMessages = EnvOr("CREEL_BENCH_MESSAGES", 1000);

BENCHMARK(BM_LoadGroupCommit)
    ->Args({kClients, kMessages})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSyncPerMessage)
    ->Args({kClients, kMessages})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBesideHostilePipeliners)
    ->Args({20, EnvOr("CREEL_BENCH_HOSTILE_MESSAGES", 200), 0})
    ->Args({20, EnvOr("CREEL_BENCH_HOSTILE_MESSAGES", 200), EnvOr("CREEL_BENCH_HOSTILE", 4)})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PostgresLoad)
    ->ArgNames({"clients", "messages", "per_message", "servers"})
    ->Args({kClients, kMessages, 0, 1})
    ->Args({kClients, EnvOr("CREEL_BENCH_PG_PER_MESSAGE_MESSAGES", kMessages), 1, 1})
    ->Args({kClients, kMessages, 0, 2})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_rate.count("group") != 0 && g_rate.count("per_message") != 0 && g_rate["per_message"] > 0) {
    std::printf("group commit: %.0f msgs/s, one sync per message: %.0f msgs/s, speed-up %.1fx\n",
                g_rate["group"], g_rate["per_message"], g_rate["group"] / g_rate["per_message"]);
  }
  const auto ratio = [](const char* a, const char* b) {
    return g_rate.count(a) != 0 && g_rate.count(b) != 0 && g_rate[b] > 0 ? g_rate[a] / g_rate[b]
                                                                         : 0;
  };
  if (ratio("pg_group_1", "pg_per_message_1") > 0) {
    std::printf(
        "PostgreSQL group commit: %.0f msgs/s, one commit per message: %.0f msgs/s, speed-up "
        "%.1fx\n",
        g_rate["pg_group_1"], g_rate["pg_per_message_1"], ratio("pg_group_1", "pg_per_message_1"));
  }
  if (ratio("pg_group_2", "pg_group_1") > 0) {
    std::printf("PostgreSQL two servers: %.0f msgs/s, one server: %.0f msgs/s, %.2fx\n",
                g_rate["pg_group_2"], g_rate["pg_group_1"], ratio("pg_group_2", "pg_group_1"));
  }
  return 0;
}
