// FeedbackServer: the feedback server, creel-feedbackd's engine.
//
// It listens on one TCP address, reads frames (a 4-byte little-endian length and a payload of at
// most 10,485,760 bytes) from every connection, decodes each payload as a message, stores the
// text of every feedback message (codes 1 and 1) through a CommitQueue and, once the message is
// on disk, answers it with one frame whose payload is the UTF-8 text "反馈已收到".
// Bad input closes only the offending connection (a bad length, a stalled partial frame, an idle
// connection) or is skipped (an undecodable payload, an unknown code pair); the server goes on.
// All network work runs on one asio io_context, served by a small fixed pool of threads (the one
// that calls Run and ioThreads - 1 more); each connection's work is serialized on a strand of its
// own; there is no thread per connection. The server owns its io_context, its sockets, its
// threads, its commit thread and its store.
// Threads: construct, Run and destroy on one thread; Port and CommitStats may be read from any
// thread; Stop may be called from any thread (also before Run, and more than once).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/commit_queue.h"

namespace creel::server {

// The payload of every answer.
inline constexpr const char* kFeedbackAnswer = "反馈已收到";

struct ServerOptions {
  std::string address = "127.0.0.1";   // an IPv4 or IPv6 address
  std::uint16_t port = 7790;           // 0 picks a free port (tests)
  std::string databasePath;            // required
  std::size_t maxConnections = 1024;
  std::chrono::milliseconds partialFrameTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(5)};
  // How long a closing connection may take to deliver the answers it still owes.
  std::chrono::milliseconds closeFlushTimeout{std::chrono::seconds(5)};
  CommitMode commitMode = CommitMode::Group;
  // Threads that serve the io_context (network work only; the disk has its own thread).
  unsigned ioThreads = 2;
  // Stop on SIGINT and SIGTERM (the program sets this; in-process tests leave it off).
  bool stopOnSignals = false;
};

class FeedbackServer {
 public:
  // One log line, without a trailing newline. Called on the network threads, and on the commit
  // thread for a failed commit; must be safe to call from several threads at once.
  using LogSink = std::function<void(const std::string& line)>;

  // Opens (or creates) the database and binds the listening socket; throws std::runtime_error
  // with a clear message when either fails.
  FeedbackServer(ServerOptions options, LogSink log);
  ~FeedbackServer();
  FeedbackServer(const FeedbackServer&) = delete;
  FeedbackServer& operator=(const FeedbackServer&) = delete;

  // Serves until Stop (or a signal, when enabled); then finishes the commits in flight, delivers
  // what answers it can, closes every connection and returns. Call once.
  void Run();
  // Stops accepting and reading, lets the commits in flight finish, closes every connection.
  void Stop();

  [[nodiscard]] std::uint16_t Port() const noexcept;
  // How the commit thread has batched so far (any thread).
  [[nodiscard]] CommitQueue::Stats CommitStats() const;

  struct Impl;  // the server's state, opaque outside feedback_server.cpp

 private:
  std::unique_ptr<Impl> impl_;
};

// A log sink that writes each line to standard error with a UTC time in front.
[[nodiscard]] FeedbackServer::LogSink StderrLogSink();

}  // namespace creel::server
