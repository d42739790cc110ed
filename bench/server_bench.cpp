// Load generator for creel-feedbackd's engine: N clients on loopback each send M feedback
// messages one after another, waiting for each answer, against the real server in-process with
// a real database, and checks afterwards that every acknowledged message is in the database
// exactly once. Every case runs its sides interleaved in rounds (bench/rounds.h: each side goes
// first, second and third equally often), so that drift in the machine's load and in the disk's
// sync rate falls on all sides alike, and reports each figure as the median over the rounds with
// the lowest and highest round beside it. Each server figure stands beside its floor measured in
// the same rounds: what the database itself does for the same rows without any server, taken
// behind one loopback round trip per commit (an echo peer that answers each frame at once, over
// the same client code), which a server that cost nothing would still pay:
//   - SQLite, 1 client: SQLite's own one-row commit (the store's schema, WAL, synchronous=FULL),
//     beside the disk's own fdatasync rate;
//   - SQLite, 100 clients: SQLite's own commit of 100 rows in one transaction; the same load with
//     one commit per message as a third side;
//   - PostgreSQL, 1, 10 and 100 clients: a plain libpq loop of one INSERT statement of 1, 10 or
//     100 rows (its own implicit transaction: one round trip, synchronous_commit on);
//   - two servers sharing one port (SO_REUSEPORT) and one PostgreSQL database against one
//     server, at 1,000 clients;
//   - 20 polite clients beside hostile clients that pipeline feedback frames of the largest size
//     without reading their answers (each from an address of its own), against the same 20 alone.
// PostgreSQL cases run against a throw-away PostgreSQL server the benchmark starts itself (initdb
// and pg_ctl on a Unix socket, fsync and synchronous_commit on); skipped without its binaries.
//
//   server_bench [--benchmark_filter=...]
// CREEL_BENCH_ROUNDS sets the rounds (default 5), CREEL_BENCH_MESSAGES the messages of each
// client at 1 to 100 clients (default 1,000; 2,000 at one client), CREEL_BENCH_THOUSAND_MESSAGES
// those at 1,000 clients (default 100), CREEL_BENCH_GENERATOR_THREADS and CREEL_BENCH_IO_THREADS
// the load generator's and the server's network threads, CREEL_BENCH_HOSTILE the hostile clients
// (default 4) and CREEL_BENCH_HOSTILE_MESSAGES the messages of each polite client beside them
// (default 200).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/rounds.h"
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
      result.commits.inPlace += other->CommitStats().inPlace;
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

// The process's peak resident memory so far (VmHWM), in MiB.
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

const int kRounds = EnvOr("CREEL_BENCH_ROUNDS", 5);
const int kMessages = EnvOr("CREEL_BENCH_MESSAGES", 1000);

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string FeedbackText(int i) {
  return "client 0 message " + std::to_string(i) + ": 鲫鱼 1.2 kg";
}

// A peer that answers every frame at once with the server's answer: the loopback round trip that
// any server pays per message, measured with the same client code. Serves one connection.
class EchoPeer {
 public:
  EchoPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
        ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("echo peer cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~EchoPeer() {
    ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  EchoPeer(const EchoPeer&) = delete;
  EchoPeer& operator=(const EchoPeer&) = delete;
  [[nodiscard]] std::uint16_t Port() const { return port_; }

 private:
  void Serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string_view text(kFeedbackAnswer);
    std::string answer(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) answer[i] = static_cast<char>(text.size() >> (8 * i));
    answer.append(text);
    std::vector<char> payload;
    for (;;) {
      std::uint8_t header[4];
      if (::recv(fd, header, 4, MSG_WAITALL) != 4) break;
      const std::uint32_t n = header[0] | (header[1] << 8) | (header[2] << 16) |
                              (static_cast<std::uint32_t>(header[3]) << 24);
      payload.resize(n);
      if (n > 0 && ::recv(fd, payload.data(), n, MSG_WAITALL) != static_cast<ssize_t>(n)) break;
      if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(answer.size()))
        break;
    }
    ::close(fd);
  }
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// Seconds per loopback round trip with the echo peer, one client sending `messages` frames.
double EchoTripSeconds(int messages) {
  EchoPeer peer;
  asio::io_context io(1);
  Client client(io, peer.Port(), 0, messages);
  const auto start = Clock::now();
  client.Start();
  io.run();
  const double seconds = Seconds(start);
  if (client.failed || static_cast<int>(client.acked.size()) != messages)
    throw std::runtime_error("the echo peer did not answer every frame");
  return seconds / messages;
}

// The disk's own rate of small write + fdatasync pairs in `dir`, per second.
double FsyncRate(const std::filesystem::path& dir, int syncs) {
  const std::string path = (dir / "fsync-probe").string();
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the fsync probe");
  const char bytes[64] = {};
  const auto start = Clock::now();
  for (int i = 0; i < syncs; ++i) {
    if (::write(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes) ||
        ::fdatasync(fd) != 0) {
      ::close(fd);
      throw std::runtime_error("the fsync probe failed");
    }
  }
  const double seconds = Seconds(start);
  ::close(fd);
  std::filesystem::remove(path);
  return syncs / seconds;
}

// SQLite on its own: seconds per commit of `rows` rows in one transaction, as the store does it
// (its schema, WAL, synchronous=FULL, one prepared insert), `commits` times, in a fresh file.
double SqliteCommitSeconds(const std::filesystem::path& dir, int rows, int commits) {
  const std::string path = (dir / ("floor-" + std::to_string(rows) + ".db")).string();
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open failed");
  const auto exec = [db](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sql) + ": " + sqlite3_errmsg(db));
  };
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec(
      "CREATE TABLE feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, received_at TEXT NOT NULL,"
      " sender TEXT NOT NULL, text TEXT NOT NULL)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO feedback (received_at, sender, text) VALUES (?1, ?2, ?3)", -1,
                     &insert, nullptr);
  const std::string at = UtcTimestamp();
  const std::string sender = "127.0.0.1:50000";
  std::vector<std::string> texts;
  for (int i = 0; i < rows; ++i) texts.push_back(FeedbackText(i));
  const auto start = Clock::now();
  for (int c = 0; c < commits; ++c) {
    exec("BEGIN IMMEDIATE");
    for (const std::string& text : texts) {
      sqlite3_bind_text(insert, 1, at.data(), static_cast<int>(at.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, sender.data(), static_cast<int>(sender.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert failed");
      sqlite3_reset(insert);
    }
    exec("COMMIT");
  }
  const double seconds = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix, ignored);
  return seconds / commits;
}

// PostgreSQL through plain libpq: seconds per INSERT statement of `rows` rows with bound
// parameters, in its own implicit transaction (one round trip each), `statements` times, in a
// fresh database.
double PostgresStatementSeconds(int rows, int statements) {
  const std::string uri = Postgres()->Uri(Postgres()->CreateDatabase());
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(uri.c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw std::runtime_error("libpq connect failed");
  const auto exec = [&](const char* sql) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
      throw std::runtime_error(std::string(sql) + ": " + PQerrorMessage(conn.get()));
  };
  exec("SET synchronous_commit = on");
  exec(
      "CREATE TABLE feedback (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
      " received_at TEXT NOT NULL, sender TEXT NOT NULL, text TEXT NOT NULL)");
  std::string sql = "INSERT INTO feedback (received_at, sender, text) VALUES ";
  for (int i = 0; i < rows; ++i) {
    sql += (i == 0 ? "($" : ", ($") + std::to_string(3 * i + 1) + ", $" +
           std::to_string(3 * i + 2) + ", $" + std::to_string(3 * i + 3) + ")";
  }
  const std::string at = UtcTimestamp();
  const std::string sender = "127.0.0.1:50000";
  std::vector<std::string> texts;
  std::vector<const char*> values;
  for (int i = 0; i < rows; ++i) texts.push_back(FeedbackText(i));
  for (const std::string& text : texts) {
    values.push_back(at.c_str());
    values.push_back(sender.c_str());
    values.push_back(text.c_str());
  }
  const auto start = Clock::now();
  for (int s = 0; s < statements; ++s) {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(conn.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                     values.data(), nullptr, nullptr, 0),
        &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
      throw std::runtime_error(std::string("libpq insert failed: ") + PQerrorMessage(conn.get()));
  }
  return Seconds(start) / statements;
}

// Rates of the server's load (messages per second), its p99 and the checks of one run.
double Rate(const LoadResult& r) { return r.seconds > 0 ? r.acknowledged / r.seconds : 0; }

// Fails the case unless every message was acknowledged and stored exactly once.
bool Check(benchmark::State& state, const LoadResult& r, int expected) {
  if (r.duplicates != 0) state.SkipWithError("messages are stored more than once");
  if (r.missing != 0) state.SkipWithError("acknowledged messages are missing from the database");
  if (r.acknowledged != static_cast<std::size_t>(expected))
    state.SkipWithError("not every message was acknowledged");
  return r.duplicates == 0 && r.missing == 0 &&
         r.acknowledged == static_cast<std::size_t>(expected);
}

// The figures of several rounds of one side.
struct Series {
  std::vector<double> values;
  void Add(double value) { values.push_back(value); }
  [[nodiscard]] double Median() const { return values.empty() ? 0 : creel::bench::Median(values); }
  [[nodiscard]] double Min() const {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
  }
  [[nodiscard]] double Max() const {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
  }
};

void Counters(benchmark::State& state, const std::string& name, const Series& series) {
  state.counters[name] = series.Median();
  state.counters[name + "_min"] = series.Min();
  state.counters[name + "_max"] = series.Max();
}

// The share of the run's time the store spent committing (100: the disk never waited for the
// network side).
double CommitBusyPercent(const LoadResult& r) {
  return r.seconds > 0
             ? 100 * std::chrono::duration<double>(r.commits.commitTime).count() / r.seconds
             : 0;
}

double MessagesPerCommit(const LoadResult& r) {
  return r.commits.transactions > 0
             ? static_cast<double>(r.commits.messages) / static_cast<double>(r.commits.transactions)
             : 0;
}

std::vector<std::string> g_summary;

void Summary(const std::string& line) {
  std::printf("%s\n", line.c_str());
  g_summary.push_back(line);
}

std::string Range(const Series& s, const char* format) {
  char text[128];
  std::snprintf(text, sizeof text, format, s.Median());
  std::string out = text;
  char low[64];
  char high[64];
  std::snprintf(low, sizeof low, format, s.Min());
  std::snprintf(high, sizeof high, format, s.Max());
  return out + " [" + low + "–" + high + "]";
}

std::filesystem::path BenchDir() {
  std::random_device random;
  const auto dir =
      std::filesystem::temp_directory_path() / ("creel-server-bench-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir;
}

// SQLite at one client: the server against SQLite's own one-row commit behind the trip.
void BM_SqliteOneClient(benchmark::State& state) {
  const int messages = EnvOr("CREEL_BENCH_MESSAGES", 2000);
  const auto dir = BenchDir();
  Series server, floor, ratio, trip, fsyncs, p99, bare, inPlace;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      LoadResult load;
      double commit = 0;
      double echo = 0;
      double syncs = 0;
      (void)creel::bench::InRotation(
          round,
          [&] {
            load = RunLoad(CommitMode::Group, 1, messages);
            return load.seconds;
          },
          [&] { return commit = SqliteCommitSeconds(dir, 1, messages); },
          [&] {
            echo = EchoTripSeconds(messages);
            syncs = FsyncRate(dir, messages);
            return echo;
          });
      if (!Check(state, load, messages)) return;
      server.Add(Rate(load));
      floor.Add(1 / (commit + echo));
      bare.Add(1 / commit);
      ratio.Add(Rate(load) * (commit + echo));
      trip.Add(echo * 1e3);
      fsyncs.Add(syncs);
      p99.Add(load.p99Ms);
      inPlace.Add(static_cast<double>(load.commits.inPlace) /
                  static_cast<double>(std::max<std::uint64_t>(1, load.commits.transactions)));
    }
    state.SetIterationTime(1);
  }
  Counters(state, "server_msgs_per_s", server);
  Counters(state, "floor_msgs_per_s", floor);
  Counters(state, "ratio", ratio);
  Counters(state, "trip_ms", trip);
  Counters(state, "fsync_per_s", fsyncs);
  Counters(state, "bare_floor_msgs_per_s", bare);
  Counters(state, "p99_ms", p99);
  Counters(state, "commits_in_place", inPlace);
  Summary("SQLite, 1 client: " + Range(server, "%.0f") + " msgs/s; SQLite's one-row commit " +
          Range(bare, "%.0f") + "/s, behind the trip (" + Range(trip, "%.3f") + " ms) " +
          Range(floor, "%.0f") + "/s; ratio " + Range(ratio, "%.2f") + "x; disk fdatasync " +
          Range(fsyncs, "%.0f") + "/s");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// SQLite at 100 clients: group commit, one commit per message, and SQLite's own commit of 100
// rows behind the trip.
void BM_SqliteHundredClients(benchmark::State& state) {
  const int clients = 100;
  const int messages = kMessages;
  const int perMessageMessages = std::max(1, messages / 20);
  const auto dir = BenchDir();
  Series group, perMessage, floor, ratio, speedUp, p99, batch, trip, busy;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      LoadResult grouped;
      LoadResult single;
      double commit = 0;
      double echo = 0;
      (void)creel::bench::InRotation(
          round,
          [&] {
            grouped = RunLoad(CommitMode::Group, clients, messages);
            return grouped.seconds;
          },
          [&] {
            single = RunLoad(CommitMode::PerMessage, clients, perMessageMessages);
            return single.seconds;
          },
          [&] {
            commit = SqliteCommitSeconds(dir, clients, std::max(1, messages / 2));
            echo = EchoTripSeconds(1000);
            return commit;
          });
      if (!Check(state, grouped, clients * messages) ||
          !Check(state, single, clients * perMessageMessages))
        return;
      group.Add(Rate(grouped));
      perMessage.Add(Rate(single));
      floor.Add(clients / (commit + echo));
      ratio.Add(Rate(grouped) * (commit + echo) / clients);
      speedUp.Add(Rate(grouped) / Rate(single));
      p99.Add(grouped.p99Ms);
      batch.Add(MessagesPerCommit(grouped));
      busy.Add(CommitBusyPercent(grouped));
      trip.Add(echo * 1e3);
    }
    state.SetIterationTime(1);
  }
  Counters(state, "server_msgs_per_s", group);
  Counters(state, "per_message_msgs_per_s", perMessage);
  Counters(state, "floor_msgs_per_s", floor);
  Counters(state, "ratio", ratio);
  Counters(state, "group_over_per_message", speedUp);
  Counters(state, "p99_ms", p99);
  Counters(state, "msgs_per_commit", batch);
  Counters(state, "commit_busy_percent", busy);
  Counters(state, "trip_ms", trip);
  Summary("SQLite, 100 clients: " + Range(group, "%.0f") + " msgs/s, p99 " + Range(p99, "%.2f") +
          " ms, " + Range(batch, "%.0f") + " msgs/commit, committing " + Range(busy, "%.0f") +
          "% of the time; SQLite's 100-row commit behind the trip " + Range(floor, "%.0f") +
          "/s; ratio " + Range(ratio, "%.2f") + "x; one commit per message " +
          Range(perMessage, "%.0f") + " msgs/s (" + Range(speedUp, "%.1f") + "x)");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// 20 polite clients beside hostile pipelining clients, and alone, in turn.
void BM_LoadBesideHostilePipeliners(benchmark::State& state) {
  const int clients = 20;
  const int messages = EnvOr("CREEL_BENCH_HOSTILE_MESSAGES", 200);
  const int hostile = EnvOr("CREEL_BENCH_HOSTILE", 4);
  const int rounds = EnvOr("CREEL_BENCH_HOSTILE_ROUNDS", 2);
  Series alone, beside, aloneP99, besideP99, held, rss;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      LoadResult a;
      LoadResult b;
      (void)creel::bench::InTurn(
          round,
          [&] {
            a = RunLoad(CommitMode::Group, clients, messages);
            return a.seconds;
          },
          [&] {
            b = RunLoad(CommitMode::Group, clients, messages, hostile);
            return b.seconds;
          });
      if (!Check(state, a, clients * messages) || !Check(state, b, clients * messages)) return;
      alone.Add(a.seconds);
      beside.Add(b.seconds);
      aloneP99.Add(a.p99Ms);
      besideP99.Add(b.p99Ms);
      held.Add(static_cast<double>(b.peakHeldBytes) / (1 << 20));
    }
    state.SetIterationTime(1);
  }
  rss.Add(PeakRssMiB());
  Counters(state, "alone_s", alone);
  Counters(state, "beside_hostile_s", beside);
  Counters(state, "alone_p99_ms", aloneP99);
  Counters(state, "beside_hostile_p99_ms", besideP99);
  Counters(state, "peak_held_MiB", held);
  state.counters["peak_rss_MiB"] = rss.Median();
  Summary("20 polite clients x " + std::to_string(messages) + " beside " + std::to_string(hostile) +
          " hostile pipeliners of 10 MiB frames: all answered in " + Range(beside, "%.2f") +
          " s, p99 " + Range(besideP99, "%.0f") + " ms, peak held " + Range(held, "%.0f") +
          " MiB, process peak " + Range(rss, "%.0f") + " MiB; alone " + Range(alone, "%.2f") +
          " s, p99 " + Range(aloneP99, "%.2f") + " ms");
}

// PostgreSQL at range(0) clients: the server against a libpq loop of one INSERT of that many
// rows (one round trip) behind the trip.
void BM_PostgresClients(benchmark::State& state) {
  if (Postgres() == nullptr) {
    state.SkipWithError("no PostgreSQL server binaries in /usr/lib/postgresql/*/bin");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  const int messages = clients == 1 ? EnvOr("CREEL_BENCH_MESSAGES", 2000) : kMessages;
  const int statements = std::max(200, clients * messages / std::max(1, clients) / 2);
  Series server, floor, bare, ratio, p99, batch, trip, busy;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      LoadResult load;
      double statement = 0;
      double echo = 0;
      (void)creel::bench::InRotation(
          round,
          [&] {
            load = RunLoad(CommitMode::Group, clients, messages, 0, Backend::Postgres);
            return load.seconds;
          },
          [&] { return statement = PostgresStatementSeconds(clients, statements); },
          [&] { return echo = EchoTripSeconds(1000); });
      if (!Check(state, load, clients * messages)) return;
      server.Add(Rate(load));
      floor.Add(clients / (statement + echo));
      bare.Add(clients / statement);
      ratio.Add(Rate(load) * (statement + echo) / clients);
      p99.Add(load.p99Ms);
      batch.Add(MessagesPerCommit(load));
      busy.Add(CommitBusyPercent(load));
      trip.Add(echo * 1e3);
    }
    state.SetIterationTime(1);
  }
  Counters(state, "server_msgs_per_s", server);
  Counters(state, "floor_msgs_per_s", floor);
  Counters(state, "bare_floor_msgs_per_s", bare);
  Counters(state, "ratio", ratio);
  Counters(state, "p99_ms", p99);
  Counters(state, "msgs_per_commit", batch);
  Counters(state, "commit_busy_percent", busy);
  Counters(state, "trip_ms", trip);
  Summary("PostgreSQL, " + std::to_string(clients) + " client(s): " + Range(server, "%.0f") +
          " msgs/s, p99 " + Range(p99, "%.2f") + " ms, " + Range(batch, "%.1f") +
          " msgs/commit, committing " + Range(busy, "%.0f") + "% of the time; libpq loop of one " +
          std::to_string(clients) + "-row INSERT " + Range(bare, "%.0f") +
          " rows/s, behind the trip " + Range(floor, "%.0f") + "/s; ratio " + Range(ratio, "%.2f") +
          "x");
}

// Two servers sharing one port and one PostgreSQL database against one server, at 1,000 clients.
void BM_PostgresTwoServers(benchmark::State& state) {
  if (Postgres() == nullptr) {
    state.SkipWithError("no PostgreSQL server binaries in /usr/lib/postgresql/*/bin");
    return;
  }
  const int clients = static_cast<int>(state.range(0));
  const int messages = EnvOr("CREEL_BENCH_THOUSAND_MESSAGES", 100);
  Series one, two, ratio, oneP99, twoP99;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      LoadResult a;
      LoadResult b;
      (void)creel::bench::InTurn(
          round,
          [&] {
            a = RunLoad(CommitMode::Group, clients, messages, 0, Backend::Postgres, 1);
            return a.seconds;
          },
          [&] {
            b = RunLoad(CommitMode::Group, clients, messages, 0, Backend::Postgres, 2);
            return b.seconds;
          });
      if (!Check(state, a, clients * messages) || !Check(state, b, clients * messages)) return;
      one.Add(Rate(a));
      two.Add(Rate(b));
      ratio.Add(Rate(b) / Rate(a));
      oneP99.Add(a.p99Ms);
      twoP99.Add(b.p99Ms);
    }
    state.SetIterationTime(1);
  }
  Counters(state, "one_server_msgs_per_s", one);
  Counters(state, "two_servers_msgs_per_s", two);
  Counters(state, "ratio", ratio);
  Counters(state, "one_server_p99_ms", oneP99);
  Counters(state, "two_servers_p99_ms", twoP99);
  Summary("PostgreSQL, " + std::to_string(clients) + " clients: two servers " + Range(two, "%.0f") +
          " msgs/s (p99 " + Range(twoP99, "%.1f") + " ms), one server " + Range(one, "%.0f") +
          " msgs/s (p99 " + Range(oneP99, "%.1f") + " ms); ratio " + Range(ratio, "%.2f") + "x");
}

BENCHMARK(BM_SqliteOneClient)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SqliteHundredClients)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadBesideHostilePipeliners)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PostgresClients)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PostgresTwoServers)
    ->ArgName("clients")
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nmedian [lowest–highest round] over %d interleaved rounds:\n", kRounds);
  for (const std::string& line : g_summary) std::printf("%s\n", line.c_str());
  return 0;
}
