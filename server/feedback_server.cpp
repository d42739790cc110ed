#include "server/feedback_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "messaging/little_endian.h"
#include "server/byte_budget.h"
#include "server/connection.h"
#include "server/rate_limited_log.h"

namespace creel::server {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::string EndpointText(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  // Appended piece by piece: GCC 12 sees a false overlap (-Wrestrict) in "[" + a moved string.
  std::string text;
  if (address.is_v6()) text += '[';
  text += address.to_string();
  if (address.is_v6()) text += ']';
  text += ':';
  text += std::to_string(endpoint.port());
  return text;
}

// The frame is a four-byte little-endian length followed by the text. The length counts the text
// alone: 5 bytes of text give the header 05 00 00 00 and a frame of 9 bytes.
std::string MakeAnswerFrame() {
  const std::string_view text(kFeedbackAnswer);
  std::array<std::uint8_t, 4> header{};
  StoreLe32(header.data(), static_cast<std::uint32_t>(text.size()));
  std::string frame(header.begin(), header.end());
  frame.append(text);
  return frame;
}

// The connection limit the descriptor limit leaves room for.
std::size_t ConnectionsTheDescriptorsAllow() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  // An unlimited or huge descriptor limit counts as 1,048,576, so the result stays a usable
  // number.
  const rlim_t cap = rlim_t{1} << 20;
  const rlim_t current = limit.rlim_cur == RLIM_INFINITY ? cap : std::min(limit.rlim_cur, cap);
  // The test keeps the unsigned subtraction from wrapping when the limit lies below the reserve. A
  // limit of the reserve plus 5 allows 5 connections; the reserve plus 1 or less still allows 1.
  return current > kDescriptorReserve + 1 ? static_cast<std::size_t>(current) - kDescriptorReserve
                                          : 1;
}

// Lets the kernel find a peer that vanished without closing, which matters because an idle
// connection has no time limit of its own. With an idle time of 60 seconds, an interval of 10 and
// 3 probes, a silent peer is given up after about 60 + 3 * 10 = 90 seconds.
void EnableKeepAlive(tcp::socket& socket, const ServerOptions& options) {
  const int fd = socket.native_handle();
  const int on = 1;
  const auto idle = static_cast<int>(options.keepAliveIdle.count());
  const auto interval = static_cast<int>(options.keepAliveInterval.count());
  const int probes = options.keepAliveProbes;
  // Failures leave the connection without probes; nothing else depends on them.
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

std::string Millis(std::chrono::milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

// Evictions asked for whose connections have not closed yet (or declined) at most; while this
// many are on their way, a new connection at the limit is refused. Far below kDescriptorReserve,
// which the connections over the limit meanwhile take their descriptors from.
constexpr std::size_t kMaxEvictionsInFlight = 16;

// One io_context per network thread, each run by that thread alone.
std::vector<std::unique_ptr<asio::io_context>> MakeContexts(unsigned threads) {
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (unsigned i = 0; i < std::max(1U, threads); ++i)
    contexts.push_back(std::make_unique<asio::io_context>(1));
  return contexts;
}

}  // namespace

// The listening side and the list of connections. Everything but the constructor and the
// ConnectionOwner calls runs on `strand` (the handlers assert it in debug builds), on the first
// network thread; each connection runs on the network thread it was given at its accept.
struct FeedbackServer::Impl final : ConnectionOwner {
  Impl(ServerOptions opts, LogSink sink);

  void StartAccept();
  void OnAccept(const std::error_code& ec, tcp::socket socket);
  void BeginStop(const std::string& why);
  // Once stopping and every connection is gone: lets each network thread return when idle.
  void ReleaseThreadsWhenDone();
  void ArmSummary();
  void ReportSuppressed();

  // ConnectionOwner.
  const ServerOptions& Options() const noexcept override { return options; }
  ByteBudget& ServerBudget() noexcept override { return *budget; }
  CommitQueue& Commits() noexcept override { return *commits; }
  const std::string& AnswerFrame() const noexcept override { return answerFrame; }
  bool TakeConnectionLineToken() override { return events->TakeToken(); }
  // Any thread.
  void Log(LogLevel level, const std::string& line) const override {
    if (log) log(level, line);
  }
  // Any thread: counts the connection as closed and takes it off the lists (on the strand).
  std::size_t Forget(Connection& connection, std::string peerAddress) override;
  // Any thread: the eviction of `connection` was declined; it may be chosen again.
  void EvictionDeclined(Connection& connection) override;
  // At the limit: the open connection quiet the longest among `candidates` (all connections
  // when null) that is not being evicted already; null when none is quiet.
  Connection* QuietestOf(const std::vector<Connection*>* candidates) const;
  // Asks `victim` to close to make room; `why` says which limit.
  void Evict(Connection* victim, const std::string& why);
  void EndEvictionSpell();
  // Any thread: a line about one connection, subject to the rate limit.
  template <typename MakeLine>
  void ConnectionEvent(LogLevel level, MakeLine&& make) {
    if (events->TakeToken()) Log(level, make());
  }

  ServerOptions options;
  LogSink log;
  const std::string answerFrame = MakeAnswerFrame();
  std::string listenText;
  std::uint16_t port = 0;
  std::atomic<std::size_t> openCount{0};
  std::atomic<std::uint64_t> acceptedCount{0};
  std::atomic<std::uint64_t> refusedCount{0};
  std::atomic<std::uint64_t> refusedPerPeerCount{0};
  std::atomic<std::uint64_t> evictedCount{0};
  std::atomic<std::uint64_t> nextConnectionId{1};
  bool stopping = false;                      // on strand
  bool acceptFailing = false;                 // on strand
  std::optional<RateLimitedLog> events;       // lines about single connections
  std::optional<RateLimitedLog> storeEvents;  // lines about failed commits
  std::optional<ByteBudget> budget;           // the whole server's bytes

  // Declared before what uses them, so that they are destroyed after: sockets, timers and posted
  // handlers refer to them. Connections are shared out in turn; a connection's id modulo their
  // number is its thread's index (the commit queue hands each thread its share of a batch).
  std::vector<std::unique_ptr<asio::io_context>> contexts = MakeContexts(options.ioThreads);
  // Keep every thread serving until the server has stopped and its connections are gone.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepServing;
  asio::strand<asio::io_context::executor_type> strand{asio::make_strand(*contexts.front())};
  tcp::acceptor acceptor{strand};
  asio::steady_timer acceptRetry{strand};
  asio::steady_timer summary{strand};
  asio::signal_set signals{strand};
  struct OpenEntry {
    std::shared_ptr<Connection> connection;
    bool evicting = false;  // asked to close by Evict, and neither closed nor declined yet
  };
  std::unordered_map<Connection*, OpenEntry> connections;  // on strand
  struct PeerEntry {
    std::size_t open = 0;
    std::size_t evicting = 0;            // of `open`, asked to close by Evict
    std::vector<Connection*> members;    // the open ones
    std::shared_ptr<ByteBudget> budget;  // the address's bytes, shared by its connections
  };
  std::unordered_map<std::string, PeerEntry> perPeer;  // per address; on strand
  // On strand: evictions asked for and not yet closed or declined; this spell's evictions (a
  // spell ends with a summary interval without any), and how many of them at an address's limit.
  std::size_t evictionsInFlight = 0;
  std::uint64_t spellEvictions = 0;
  std::uint64_t spellPerPeerEvictions = 0;
  std::uint64_t evictionsAtLastSummary = 0;
  std::size_t acceptingOn = 0;    // on strand: the thread the pending accept's socket gets
  std::uint64_t acceptTurns = 0;  // on strand
  Clock::time_point spellStart{};
  Clock::time_point spellLast{};
  std::optional<CommitQueue> commits;
};

FeedbackServer::Impl::Impl(ServerOptions opts, LogSink sink)
    : options(std::move(opts)), log(std::move(sink)) {
  if (options.databasePath.empty()) throw std::runtime_error("no feedback database path given");
  if (options.maxConnections == 0) options.maxConnections = ConnectionsTheDescriptorsAllow();
  if (options.maxConnectionsPerPeer == 0) options.maxConnectionsPerPeer = 1;
  if (options.ioThreads == 0) options.ioThreads = 1;
  options.maxConnectionBytes = std::max(options.maxConnectionBytes, kMaxFrameCharge);
  options.maxTotalBytes = std::max(options.maxTotalBytes, kMaxFrameCharge);
  options.maxPeerBytes = std::max(options.maxPeerBytes, kMaxFrameCharge);
  if (options.logSummaryInterval <= std::chrono::milliseconds::zero())
    options.logSummaryInterval = std::chrono::seconds(10);
  // Both limiters count what they hold back; the lines themselves go out with their level.
  events.emplace(nullptr, options.connectionLogPerSecond, options.connectionLogBurst);
  storeEvents.emplace(nullptr, 1.0, 10);
  budget.emplace(options.maxTotalBytes);
  commits.emplace(
      OpenFeedbackStore(options.databasePath), options.commitMode,
      [this](std::size_t piece, std::function<void()> work) {
        asio::post(*contexts[piece % contexts.size()], std::move(work));
      },
      [this](LogLevel level, const std::string& line) {
        if (storeEvents->TakeToken()) Log(level, line);
      },
      4096, std::size_t{16} << 20, /*commitInPlace=*/true, options.longestCommitInPlace,
      /*posts=*/contexts.size());
  for (auto& context : contexts) keepServing.push_back(asio::make_work_guard(*context));

  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(options.address, ec);
  if (ec) throw std::runtime_error("cannot listen on " + options.address + ": not an IP address");
  const tcp::endpoint endpoint(address, options.port);
  listenText = EndpointText(endpoint);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec && options.reusePort) {
    // Set before bind: every server that binds the port so shares it.
    const int on = 1;
    if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0)
      ec.assign(errno, std::generic_category());
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) throw std::runtime_error("cannot listen on " + listenText + ": " + ec.message());
  port = acceptor.local_endpoint().port();
  listenText = EndpointText(acceptor.local_endpoint());

  if (options.stopOnSignals) {
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([this](const std::error_code& error, int signal) {
      if (!error) BeginStop(signal == SIGINT ? "SIGINT" : "SIGTERM");
    });
  }
  StartAccept();
  ArmSummary();
}

void FeedbackServer::Impl::ArmSummary() {
  if (stopping) return;
  summary.expires_after(options.logSummaryInterval);
  summary.async_wait([this](const std::error_code& error) {
    if (error) return;
    ReportSuppressed();
    if (spellEvictions > 0 && spellEvictions == evictionsAtLastSummary) EndEvictionSpell();
    evictionsAtLastSummary = spellEvictions;
    ArmSummary();
  });
}

void FeedbackServer::Impl::ReportSuppressed() {
  const std::uint64_t suppressed = events->TakeSuppressed();
  if (suppressed > 0) {
    Log(LogLevel::Info, std::to_string(suppressed) + " connection events suppressed in the last " +
                            Millis(options.logSummaryInterval));
  }
}

// One line per spell of evictions, when it ends (or the server stops).
void FeedbackServer::Impl::EndEvictionSpell() {
  if (spellEvictions == 0) return;
  const auto lasted = std::chrono::duration_cast<std::chrono::milliseconds>(spellLast - spellStart);
  Log(LogLevel::Warning, "at the connection limit: closed " + std::to_string(spellEvictions) +
                             " connection(s) that had been quiet the longest to admit new ones (" +
                             std::to_string(spellPerPeerEvictions) +
                             " at the limit of one address) in " + Millis(lasted));
  spellEvictions = 0;
  spellPerPeerEvictions = 0;
  evictionsAtLastSummary = 0;
}

Connection* FeedbackServer::Impl::QuietestOf(const std::vector<Connection*>* candidates) const {
  Connection* quietest = nullptr;
  std::int64_t oldest = 0;
  const auto consider = [&](Connection* connection, const OpenEntry& entry) {
    if (entry.evicting) return;
    const std::int64_t since = connection->QuietSince();
    if (since != 0 && (quietest == nullptr || since < oldest)) {
      quietest = connection;
      oldest = since;
    }
  };
  if (candidates == nullptr) {
    for (const auto& [connection, entry] : connections) consider(connection, entry);
  } else {
    for (Connection* connection : *candidates) {
      const auto it = connections.find(connection);
      if (it != connections.end()) consider(connection, it->second);
    }
  }
  return quietest;
}

void FeedbackServer::Impl::Evict(Connection* victim, const std::string& why) {
  OpenEntry& entry = connections.at(victim);
  entry.evicting = true;
  ++evictionsInFlight;
  if (const auto peer = perPeer.find(victim->PeerAddress()); peer != perPeer.end())
    ++peer->second.evicting;
  spellLast = Clock::now();
  if (spellEvictions == 0) spellStart = spellLast;
  ++spellEvictions;
  ++evictedCount;
  std::shared_ptr<Connection> connection = entry.connection;
  connection->Post([connection, why] { connection->Evict(why); });
}

void FeedbackServer::Impl::EvictionDeclined(Connection& connection) {
  asio::post(strand, [this, gone = &connection] {
    assert(strand.running_in_this_thread());
    const auto it = connections.find(gone);
    if (it == connections.end() || !it->second.evicting) return;
    it->second.evicting = false;
    --evictionsInFlight;
    if (const auto peer = perPeer.find(gone->PeerAddress()); peer != perPeer.end())
      --peer->second.evicting;
    if (spellEvictions > 0) --spellEvictions;
    --evictedCount;
  });
}

void FeedbackServer::Impl::StartAccept() {
  if (stopping) return;
  // The network threads take the accepted sockets in turn; this handler runs on the server's
  // strand.
  acceptingOn = static_cast<std::size_t>(acceptTurns++ % contexts.size());
  acceptor.async_accept(
      contexts[acceptingOn]->get_executor(),
      asio::bind_executor(strand, [this](const std::error_code& ec, tcp::socket socket) {
        OnAccept(ec, std::move(socket));
      }));
}

void FeedbackServer::Impl::OnAccept(const std::error_code& ec, tcp::socket socket) {
  assert(strand.running_in_this_thread());
  if (stopping) return;
  if (ec) {
    if (ec == asio::error::operation_aborted) return;
    // Out of descriptors and the like: say so once and try again shortly instead of spinning.
    if (!acceptFailing)
      Log(LogLevel::Warning, "accepting a connection failed: " + ec.message() + " (retrying)");
    acceptFailing = true;
    acceptRetry.expires_after(std::chrono::milliseconds(100));
    acceptRetry.async_wait([this](const std::error_code& error) {
      if (!error) StartAccept();
    });
    return;
  }
  if (acceptFailing) Log(LogLevel::Info, "accepting connections works again");
  acceptFailing = false;
  std::error_code peerError;
  const tcp::endpoint remote = socket.remote_endpoint(peerError);
  const std::string peer = peerError ? std::string("an unknown address") : EndpointText(remote);
  const std::string peerAddress = peerError ? std::string() : remote.address().to_string();
  std::error_code ignored;
  // At a limit, the connection quiet the longest (of the address, when the address is at its
  // limit; else of all) makes room for the new one. Connections asked to close are not counted
  // as open; while many of them are still on their way, the new one is refused.
  PeerEntry* fromPeer = peerError ? nullptr : &perPeer[peerAddress];
  const bool serverFull = connections.size() - evictionsInFlight >= options.maxConnections;
  const bool peerFull =
      fromPeer != nullptr && fromPeer->open - fromPeer->evicting >= options.maxConnectionsPerPeer;
  Connection* victim = nullptr;
  if ((serverFull || peerFull) && evictionsInFlight < kMaxEvictionsInFlight &&
      connections.size() < options.maxConnections + kMaxEvictionsInFlight) {
    victim = QuietestOf(peerFull ? &fromPeer->members : nullptr);
  }
  if (victim != nullptr) {
    const std::int64_t quietFor = Clock::now().time_since_epoch().count() - victim->QuietSince();
    const std::string quiet =
        Millis(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(quietFor)));
    if (peerFull) ++spellPerPeerEvictions;
    Evict(victim,
          peerFull
              ? "quiet for " + quiet + ", the longest of the " + std::to_string(fromPeer->open) +
                    " from this address, closed to admit a new one"
              : "quiet for " + quiet + ", the longest of the " +
                    std::to_string(connections.size()) + " open, closed to admit a new one");
  }
  if (serverFull && victim == nullptr) {
    ++refusedCount;
    ConnectionEvent(LogLevel::Warning, [&] {
      return "connection from " + peer + " refused: " + std::to_string(options.maxConnections) +
             " connections are already open";
    });
    socket.close(ignored);
  } else if (peerError) {
    ConnectionEvent(LogLevel::Warning,
                    [&] { return "connection from " + peer + " dropped: " + peerError.message(); });
  } else if (peerFull && victim == nullptr) {
    ++refusedPerPeerCount;
    ConnectionEvent(LogLevel::Warning, [&] {
      return "connection from " + peer + " refused: " + std::to_string(fromPeer->open) +
             " connections from this address are already open";
    });
    socket.close(ignored);
  } else {
    ++fromPeer->open;
    if (!fromPeer->budget) fromPeer->budget = std::make_shared<ByteBudget>(options.maxPeerBytes);
    socket.set_option(tcp::no_delay(true), ignored);  // answers leave at once
    socket.non_blocking(true, ignored);               // reads take what is there, then wait
    EnableKeepAlive(socket, options);
    const std::uint64_t id = nextConnectionId++ * contexts.size() + acceptingOn;
    auto connection = std::make_shared<Connection>(*this, std::move(socket), peer, peerAddress,
                                                   fromPeer->budget, id);
    fromPeer->members.push_back(connection.get());
    connections.emplace(connection.get(), OpenEntry{connection});
    const std::size_t open = ++openCount;
    ++acceptedCount;
    ConnectionEvent(LogLevel::Info, [&] {
      return "connection from " + peer + " opened (" + std::to_string(open) + " open)";
    });
    connection->Post([connection] { connection->Start(); });
  }
  StartAccept();
}

void FeedbackServer::Impl::BeginStop(const std::string& why) {
  assert(strand.running_in_this_thread());
  if (stopping) return;
  stopping = true;
  Log(LogLevel::Info,
      "stopping (" + why + "): no new connections, finishing the commits in flight");
  std::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  summary.cancel();
  signals.cancel(ignored);
  EndEvictionSpell();
  std::vector<std::shared_ptr<Connection>> open;
  open.reserve(connections.size());
  for (auto& entry : connections) open.push_back(entry.second.connection);
  for (auto& connection : open) {
    connection->Post([connection] { connection->BeginClose("the server is stopping"); });
  }
  ReleaseThreadsWhenDone();
}

void FeedbackServer::Impl::ReleaseThreadsWhenDone() {
  assert(strand.running_in_this_thread());
  if (!stopping || !connections.empty()) return;
  for (auto& guard : keepServing) guard.reset();
}

std::size_t FeedbackServer::Impl::Forget(Connection& connection, std::string peerAddress) {
  const std::size_t open = --openCount;
  asio::post(strand, [this, gone = &connection, peerAddress = std::move(peerAddress)] {
    assert(strand.running_in_this_thread());
    const auto open = connections.find(gone);
    const bool wasEvicting = open != connections.end() && open->second.evicting;
    if (open != connections.end()) connections.erase(open);
    if (wasEvicting) --evictionsInFlight;
    ReleaseThreadsWhenDone();
    const auto it = perPeer.find(peerAddress);
    if (it == perPeer.end()) return;
    PeerEntry& entry = it->second;
    if (wasEvicting) --entry.evicting;
    std::erase(entry.members, gone);
    if (--entry.open == 0) perPeer.erase(it);
  });
  return open;
}

FeedbackServer::FeedbackServer(ServerOptions options, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(log))) {
  impl_->Log(LogLevel::Info,
             "listening on " + impl_->listenText +
                 (impl_->options.reusePort ? " (shared port)" : "") + ", storing feedback in " +
                 impl_->commits->StoreDescription() + " (" +
                 std::to_string(impl_->options.maxConnections) + " connections at most, " +
                 std::to_string(impl_->options.maxConnectionsPerPeer) + " per address)");
}

FeedbackServer::~FeedbackServer() {
  // Covers a server that was never run; after Run this is a second call. It comes before the
  // members are destroyed because the queue's callbacks use them.
  if (impl_->commits) impl_->commits->Finish();
}

void FeedbackServer::Run() {
  Impl& impl = *impl_;
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < impl.contexts.size(); ++i)
    helpers.emplace_back([&context = *impl.contexts[i]] { context.run(); });
  impl.contexts.front()->run();
  for (auto& helper : helpers) helper.join();
  // Every connection is closed. Whatever is still queued is committed before returning.
  impl.commits->Finish();
  for (auto& context : impl.contexts) {
    context->restart();
    context->poll();
  }
  impl.ReportSuppressed();
  impl.Log(LogLevel::Info, "stopped");
}

// Returns at once; the stop happens when a thread inside Run reaches the handler. If it is called
// before Run, it takes effect once Run starts.
void FeedbackServer::Stop() {
  asio::post(impl_->strand, [impl = impl_.get()] { impl->BeginStop("asked to stop"); });
}

std::uint16_t FeedbackServer::Port() const noexcept { return impl_->port; }

CommitQueue::Stats FeedbackServer::CommitStats() const { return impl_->commits->GetStats(); }

FeedbackServer::Stats FeedbackServer::GetStats() const {
  const Impl& impl = *impl_;
  Stats stats;
  stats.heldBytes = impl.budget->Held();
  stats.peakHeldBytes = impl.budget->Peak();
  stats.totalBudget = impl.options.maxTotalBytes;
  stats.connectionBudget = impl.options.maxConnectionBytes;
  stats.peerBudget = impl.options.maxPeerBytes;
  stats.maxConnections = impl.options.maxConnections;
  stats.openConnections = impl.openCount.load();
  stats.accepted = impl.acceptedCount.load();
  stats.refused = impl.refusedCount.load();
  stats.refusedPerPeer = impl.refusedPerPeerCount.load();
  stats.evicted = impl.evictedCount.load();
  return stats;
}

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  // The trailing %c catches leftovers: "8:1234" converts 2 values and passes, "8:1234x" converts 3
  // and "8" only 1, and both are rejected.
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return false;
  // Inherited by a process whose standard error goes elsewhere, it does not apply.
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

// For the journal, the priority prefix replaces the timestamp: a warning "a", line break, "b"
// becomes "<4>a b" and a newline. Otherwise line breaks inside the text are kept.
std::string FormatLogLine(LogLevel level, const std::string& line, bool journal) {
  if (!journal) return UtcTimestamp() + " " + line + "\n";
  const char* priority = level == LogLevel::Error     ? "<3>"
                         : level == LogLevel::Warning ? "<4>"
                                                      : "<6>";
  // One journal entry per line: a line break inside would start an entry without a priority.
  std::string text = priority;
  for (const char c : line) text += c == '\n' ? ' ' : c;
  return text + "\n";
}

FeedbackServer::LogSink StderrLogSink() {
  // The destination is examined once, when the sink is made, and the answer is kept for all its
  // lines.
  return [journal = StderrIsJournal()](LogLevel level, const std::string& line) {
    const std::string text = FormatLogLine(level, line, journal);
    // The line goes out in one call, and stdio locks the stream for each call, so lines from
    // different threads do not mix.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
}

}  // namespace creel::server
