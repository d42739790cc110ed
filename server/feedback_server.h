// FeedbackServer: the feedback server, creel-feedbackd's engine. It listens on one TCP address,
// reads frames (a 4-byte little-endian length and a payload of at most 10,485,760 bytes) from
// every connection, stores the text of every feedback message (OpCode 1, SubCode 1, a text
// value) through a CommitQueue and, once the message is on disk, answers it with one frame whose
// payload is kFeedbackAnswer. Bad input closes only the offending connection (a bad length, a
// partial frame that stops growing, answers the peer does not read) or is skipped (an
// undecodable payload, an unknown code pair); the server goes on. A connection that holds
// nothing is kept however long it is quiet (the app connects once and stays connected); TCP
// keepalive finds peers that are gone. Each connection is a Connection (server/connection.h),
// which states its states, its back-pressure, its time limits and its close after the answers.
//
// Memory: every frame is charged to three byte budgets, the connection's, its peer address's and
// the whole server's, from its complete header until it is stored (or skipped): its length plus
// kFrameOverhead. A connection whose next frame does not fit stops reading, holding only that
// header, and goes on when commits give bytes back; nobody is closed for it. Reads never take a
// byte beyond the next header, so nothing unaccounted waits in a buffer (reads go through one
// buffer per network thread; a quiet connection holds only the 16 bytes its waiting read may
// take). Frames that do not fit
// the server's budget wait in arrival order, so a frame of the largest size is never starved.
// Every budget is raised, if need be, to hold one frame of the largest size, and a connection
// holding nothing may always take one frame from its own budget: every frame gets through.
// Connections are limited in all and per peer address. At a limit, the connection that has been
// quiet the longest (one that holds no partial frame and owes nothing; of that address, at the
// address's limit) is closed to admit the new one, so that quiet connections cannot lock new
// clients out; one line per spell of such closes counts them. Only when none is quiet is the
// new connection refused. Events about single connections are logged at a bounded rate, the
// rest counted and reported once per interval.
// Network work runs on a small fixed pool of threads (the one that calls Run and ioThreads - 1
// more), each serving an asio io_context of its own; each connection is given one of them in turn
// at its accept and all of its work runs there, and the commit thread hands each network thread
// its connections' share of a finished batch in one piece; there is no thread per connection.
// Ownership: the server owns its io_context, its sockets, its threads, its commit thread and its
// store.
// Threads: each operation says below which thread may call it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/commit_queue.h"
#include "server/log_level.h"

namespace creel::server {

// The payload of every answer.
inline constexpr const char* kFeedbackAnswer = "反馈已收到";

// What one frame costs its budgets beyond its payload (the record, its completion, the answer).
inline constexpr std::size_t kFrameOverhead = 512;
// The charge of a frame of the largest allowed size; no budget is smaller.
inline constexpr std::size_t kMaxFrameCharge = 10'485'760 + kFrameOverhead;
// Descriptors kept back from the connection limit for the database, the listener and the like.
inline constexpr std::size_t kDescriptorReserve = 64;

struct ServerOptions {
  std::string address = "127.0.0.1";  // an IPv4 or IPv6 address
  std::uint16_t port = 7790;          // 0 picks a free port (tests)
  // Required: an SQLite file path, or a PostgreSQL connection URI (postgresql://...), see
  // OpenFeedbackStore. Several servers may share one PostgreSQL database.
  std::string databasePath;
  // SO_REUSEPORT on the listener, so that several servers can listen on one port; the kernel
  // shares the incoming connections out between them.
  bool reusePort = false;
  // Open connections in all; 0: the descriptor limit (RLIMIT_NOFILE) less kDescriptorReserve. At
  // the limit, a new connection replaces the one quiet the longest, or is refused when none is.
  std::size_t maxConnections = 0;
  // Open connections from one peer address; at the limit, a new one from the address replaces
  // its connection quiet the longest, or is closed at once when none is quiet.
  std::size_t maxConnectionsPerPeer = 32;
  // Bytes one connection may hold in frames being read and messages waiting for the disk.
  std::size_t maxConnectionBytes = 2 * kMaxFrameCharge;
  // The same for all connections from one peer address together, so that one host cannot take
  // the whole server's budget with frames it sends slowly.
  std::size_t maxPeerBytes = std::size_t{64} << 20;
  // The same for the whole server.
  std::size_t maxTotalBytes = std::size_t{256} << 20;
  // A partial frame that gets no new byte for this long closes its connection (a connection
  // paused by the server itself is not counted as stalled); so does a peer that takes none of
  // its answers for this long.
  std::chrono::milliseconds stallTimeout{std::chrono::seconds(30)};
  // TCP keepalive on every accepted connection: probes after this much silence, this often,
  // this many times before the connection counts as dead.
  std::chrono::seconds keepAliveIdle{60};
  std::chrono::seconds keepAliveInterval{10};
  int keepAliveProbes = 6;
  // Lines about single connections (opened, closed, refused, skipped frames): at most this many
  // per second after a burst of connectionLogBurst; the rest are counted and reported in one
  // line per logSummaryInterval.
  double connectionLogPerSecond = 5;
  std::size_t connectionLogBurst = 10;
  std::chrono::milliseconds logSummaryInterval{std::chrono::seconds(10)};
  // How long a closing connection may take to deliver the answers it still owes.
  std::chrono::milliseconds closeFlushTimeout{std::chrono::seconds(5)};
  CommitMode commitMode = CommitMode::Group;
  // A lone client's next message is committed by the network thread that read it while the last
  // commit took at most this long (tests that must take that path whatever the disk raise it).
  std::chrono::milliseconds longestCommitInPlace = CommitQueue::kLongestCommitInPlace;
  // Threads that serve the io_context (network work only; the disk has its own thread).
  unsigned ioThreads = 4;
  // Stop on SIGINT and SIGTERM (the program sets this; in-process tests leave it off).
  bool stopOnSignals = false;
};

class FeedbackServer {
 public:
  // One log line, without a trailing newline. Called on the network threads, and on the commit
  // thread for a failed commit; must be safe to call from several threads at once.
  using LogSink = std::function<void(LogLevel level, const std::string& line)>;

  // Opens (or creates) the database and binds the listening socket, and logs the "listening on"
  // line. Throws std::runtime_error (StoreError for the database) with a clear message when
  // either fails. The thread that will call Run.
  FeedbackServer(ServerOptions options, LogSink log);
  // Finishes the commits still queued. The thread that constructed the server, after Run has
  // returned (or when Run was never called).
  ~FeedbackServer();
  FeedbackServer(const FeedbackServer&) = delete;
  FeedbackServer& operator=(const FeedbackServer&) = delete;

  // Serves until Stop (or a signal, when enabled); then finishes the commits in flight, delivers
  // what answers it can, closes every connection and returns. Call once, on the thread that
  // constructed the server; that thread becomes one of the ioThreads.
  void Run();
  // Stops accepting and reading, lets the commits in flight finish, closes every connection.
  // Any thread, also before Run and more than once; returns at once (Run returns when done).
  void Stop();

  // The port listened on (the one picked when options.port was 0). Any thread.
  [[nodiscard]] std::uint16_t Port() const noexcept;
  // How the commit thread has batched so far (any thread).
  [[nodiscard]] CommitQueue::Stats CommitStats() const;

  struct Stats {
    std::size_t heldBytes = 0;         // charged to the server's budget now
    std::size_t peakHeldBytes = 0;     // the most charged at any one time
    std::size_t totalBudget = 0;       // the server's budget in effect
    std::size_t connectionBudget = 0;  // each connection's budget in effect
    std::size_t peerBudget = 0;        // each peer address's budget in effect
    std::size_t maxConnections = 0;    // the connection limit in effect
    std::size_t openConnections = 0;
    std::uint64_t accepted = 0;        // connections served so far
    std::uint64_t refused = 0;         // closed at once: the server was full
    std::uint64_t refusedPerPeer = 0;  // closed at once: their address had too many
    std::uint64_t evicted = 0;         // quiet ones closed to admit new connections at a limit
  };
  // The server's own accounting (any thread).
  [[nodiscard]] Stats GetStats() const;

  struct Impl;  // the server's state, opaque outside feedback_server.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

// A log sink for standard error (safe on several threads at once). When standard error is the
// journal (systemd sets JOURNAL_STREAM to its device and inode), each line goes without a time and
// with a syslog priority in front ("<3>", "<4>", "<6>"), as the journal reads it; otherwise with a
// UTC time.
[[nodiscard]] FeedbackServer::LogSink StderrLogSink();
// Whether standard error is the journal's stream, by JOURNAL_STREAM ("<device>:<inode>").
[[nodiscard]] bool StderrIsJournal();
// One line as the sink writes it, with its newline.
[[nodiscard]] std::string FormatLogLine(LogLevel level, const std::string& line, bool journal);

}  // namespace creel::server
