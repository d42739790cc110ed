#include "server/feedback_server.h"

#include <asio.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/feedback_message.h"
#include "server/frame_decoder.h"

namespace creel::server {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 65'536;
// A connection stops reading while this many of its messages wait for the disk, or while this
// many answer bytes wait for the peer to read them: memory stays bounded per connection.
constexpr std::size_t kMaxPendingStores = 256;
constexpr std::size_t kMaxQueuedAnswerBytes = 64 * 1024;
// Skipped frames logged one by one per connection; beyond that they are counted.
constexpr std::uint64_t kSkipLinesPerConnection = 20;

std::string EndpointText(const tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

std::string AnswerFrame() {
  const std::string_view text(kFeedbackAnswer);
  const auto n = static_cast<std::uint32_t>(text.size());
  std::string frame;
  frame.push_back(static_cast<char>(n & 0xFF));
  frame.push_back(static_cast<char>((n >> 8) & 0xFF));
  frame.push_back(static_cast<char>((n >> 16) & 0xFF));
  frame.push_back(static_cast<char>((n >> 24) & 0xFF));
  frame.append(text);
  return frame;
}

class Session;

}  // namespace

// The listening side and the list of connections. Everything but the constructor and
// Remove/Log runs on `strand`; each connection runs on a strand of its own.
struct FeedbackServer::Impl {
  Impl(ServerOptions opts, LogSink sink);

  void StartAccept();
  void OnAccept(const std::error_code& ec, tcp::socket socket);
  void BeginStop(const std::string& why);
  // Any thread: forgets a closed connection.
  void Remove(Session* session);
  // Any thread.
  void Log(const std::string& line) const {
    if (log) log(line);
  }

  ServerOptions options;
  LogSink log;
  std::string answerFrame = AnswerFrame();
  std::string listenText;
  std::uint16_t port = 0;
  std::atomic<std::size_t> openCount{0};
  bool stopping = false;       // on strand
  bool acceptFailing = false;  // on strand

  // Declared before what uses it, so that it is destroyed after: sockets, timers and posted
  // handlers refer to it.
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> strand{asio::make_strand(io)};
  tcp::acceptor acceptor{strand};
  asio::steady_timer acceptRetry{strand};
  asio::signal_set signals{strand};
  std::unordered_map<Session*, std::shared_ptr<Session>> sessions;  // on strand
  std::optional<CommitQueue> commits;
};

namespace {

// One client connection. Lives while the server lists it or a handler holds it; everything it
// does runs on its socket's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(FeedbackServer::Impl& server, tcp::socket socket, std::string peer)
      : server_(server), socket_(std::move(socket)), executor_(socket_.get_executor()), peer_(std::move(peer)),
        timer_(executor_), readBuffer_(kReadSize) {}

  const std::string& Peer() const { return peer_; }
  // Any thread: runs `work` on this connection's strand.
  template <typename Work>
  void Post(Work work) {
    asio::post(executor_, std::move(work));
  }

  // On the strand, as everything below.
  void Start() {
    lastActivity_ = Clock::now();
    ArmTimer();
    StartRead();
  }

  // Stops reading; closes once the answers still owed are delivered (or the flush time is up).
  void BeginClose(const std::string& reason) {
    if (closing_ || closed_) return;
    closing_ = true;
    closeReason_ = reason;
    closingSince_ = Clock::now();
    MaybeFinishClose();
    if (!closed_) ArmTimer();
  }

 private:
  void StartRead() {
    if (reading_ || closing_ || closed_) return;
    if (pendingStores_ >= kMaxPendingStores || queuedAnswerBytes() >= kMaxQueuedAnswerBytes) {
      paused_ = true;
      return;
    }
    if (paused_ && decoder_.HasPartial()) partialSince_ = Clock::now();  // the wait was ours, not the peer's
    paused_ = false;
    reading_ = true;
    socket_.async_read_some(asio::buffer(readBuffer_),
                            [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                              self->OnRead(ec, n);
                            });
  }

  void OnRead(const std::error_code& ec, std::size_t n) {
    reading_ = false;
    if (closed_) return;
    if (ec) {
      if (ec == asio::error::eof) {
        BeginClose("closed by the peer");
      } else if (ec != asio::error::operation_aborted) {
        CloseNow("read failed: " + ec.message());
      }
      return;
    }
    if (closing_) return;  // nothing read after the decision to close is taken on
    const Clock::time_point now = Clock::now();
    lastActivity_ = now;
    const bool hadPartial = decoder_.HasPartial();
    const std::uint64_t before = decoder_.FramesCompleted();
    const std::optional<std::string> bad =
        decoder_.Feed(std::span<const std::uint8_t>(readBuffer_.data(), n),
                      [this](std::span<const std::uint8_t> payload) { OnFrame(payload); });
    if (bad) {
      BeginClose(*bad);
      return;
    }
    if (decoder_.HasPartial() && (!hadPartial || decoder_.FramesCompleted() != before)) partialSince_ = now;
    ArmTimer();
    StartRead();
  }

  void OnFrame(std::span<const std::uint8_t> payload) {
    FeedbackMessage message = ReadFeedbackMessage(payload);
    if (message.kind != FeedbackMessage::Kind::Feedback) {
      // Logged one by one up to a point, so that one peer cannot flood the log; the close line
      // gives the total.
      ++skipped_;
      if (skipped_ <= kSkipLinesPerConnection) {
        server_.Log("connection from " + peer_ +
                    (message.kind == FeedbackMessage::Kind::Undecodable
                         ? ": undecodable payload of " + std::to_string(payload.size()) + " bytes skipped: "
                         : std::string(": message skipped: ")) +
                    message.problem +
                    (skipped_ == kSkipLinesPerConnection ? " (further skipped frames are only counted)" : ""));
      }
      return;
    }
    FeedbackRecord record;
    record.receivedAt = UtcTimestamp();
    record.sender = peer_;
    record.text = std::move(message.text);
    ++pendingStores_;
    server_.commits->Push(std::move(record), [self = shared_from_this()](bool stored) {
      self->Post([self, stored] { self->OnStored(stored); });
    });
  }

  void OnStored(bool stored) {
    --pendingStores_;
    if (closed_) return;
    if (!stored) {
      // Not on disk, so not answered: the peer learns of it by the close.
      BeginClose("feedback could not be stored");
    } else {
      outgoing_.append(server_.answerFrame);
      StartWrite();
    }
    if (paused_) StartRead();
    MaybeFinishClose();
  }

  void StartWrite() {
    if (writing_ || outgoing_.empty() || closed_) return;
    writing_ = true;
    inFlight_.swap(outgoing_);
    asio::async_write(socket_, asio::buffer(inFlight_),
                      [self = shared_from_this()](const std::error_code& ec, std::size_t) { self->OnWritten(ec); });
  }

  void OnWritten(const std::error_code& ec) {
    writing_ = false;
    inFlight_.clear();
    if (closed_) return;
    if (ec) {
      CloseNow("write failed: " + ec.message());
      return;
    }
    StartWrite();
    if (paused_) StartRead();
    MaybeFinishClose();
  }

  void MaybeFinishClose() {
    if (closing_ && !closed_ && pendingStores_ == 0 && !writing_ && outgoing_.empty()) CloseNow(closeReason_);
  }

  void CloseNow(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    const auto self = shared_from_this();  // Remove may drop the last other reference
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    const std::size_t open = --server_.openCount;
    server_.Remove(this);
    const std::string skipped = skipped_ > 0 ? ", " + std::to_string(skipped_) + " frame(s) skipped" : "";
    server_.Log("connection from " + peer_ + " closed: " + reason + " (" + std::to_string(open) + " open" + skipped +
                ")");
  }

  [[nodiscard]] std::size_t queuedAnswerBytes() const { return outgoing_.size() + inFlight_.size(); }

  [[nodiscard]] Clock::time_point Deadline() const {
    if (closing_) return closingSince_ + server_.options.closeFlushTimeout;
    Clock::time_point deadline = lastActivity_ + server_.options.idleTimeout;
    if (decoder_.HasPartial() && !paused_)
      deadline = std::min(deadline, partialSince_ + server_.options.partialFrameTimeout);
    return deadline;
  }

  // Keeps one wait pending on the timer, due no later than the current deadline. A deadline that
  // moves later is picked up when the earlier wait fires.
  void ArmTimer() {
    if (closed_) return;
    const Clock::time_point deadline = Deadline();
    if (timerArmed_ && armedFor_ <= deadline) return;
    timerArmed_ = true;
    armedFor_ = deadline;
    timer_.expires_at(deadline);  // cancels an earlier wait, whose handler then sees it was superseded
    timer_.async_wait([self = shared_from_this(), deadline](const std::error_code&) { self->OnTimer(deadline); });
  }

  void OnTimer(Clock::time_point firedFor) {
    if (closed_ || !timerArmed_ || firedFor != armedFor_) return;  // superseded or finished
    timerArmed_ = false;
    const Clock::time_point now = Clock::now();
    if (now < Deadline()) {
      ArmTimer();
      return;
    }
    if (closing_) {
      CloseNow(closeReason_ + "; answers still owed were not delivered in time");
    } else if (decoder_.HasPartial() && !paused_ && now >= partialSince_ + server_.options.partialFrameTimeout) {
      BeginClose("a partial frame waited more than " +
                 std::to_string(server_.options.partialFrameTimeout.count()) + " ms");
    } else {
      BeginClose("idle for " + std::to_string(server_.options.idleTimeout.count()) + " ms");
    }
  }

  FeedbackServer::Impl& server_;
  tcp::socket socket_;
  const asio::any_io_executor executor_;  // the connection's strand
  std::string peer_;
  asio::steady_timer timer_;
  std::vector<std::uint8_t> readBuffer_;
  FrameDecoder decoder_;
  std::string outgoing_;  // answers not yet handed to the socket
  std::string inFlight_;  // answers being written
  std::string closeReason_;
  Clock::time_point lastActivity_{};
  Clock::time_point partialSince_{};
  Clock::time_point closingSince_{};
  Clock::time_point armedFor_{};
  std::size_t pendingStores_ = 0;
  std::uint64_t skipped_ = 0;  // frames that were not feedback
  bool timerArmed_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool paused_ = false;
  bool closing_ = false;
  bool closed_ = false;
};

}  // namespace

FeedbackServer::Impl::Impl(ServerOptions opts, LogSink sink) : options(std::move(opts)), log(std::move(sink)) {
  if (options.databasePath.empty()) throw std::runtime_error("no feedback database path given");
  if (options.maxConnections == 0) options.maxConnections = 1;
  if (options.ioThreads == 0) options.ioThreads = 1;
  commits.emplace(
      FeedbackStore(options.databasePath), options.commitMode,
      [this](std::function<void()> work) { asio::post(io, std::move(work)); },
      [this](const std::string& line) { Log(line); });

  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(options.address, ec);
  if (ec) throw std::runtime_error("cannot listen on " + options.address + ": not an IP address");
  const tcp::endpoint endpoint(address, options.port);
  listenText = EndpointText(endpoint);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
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
}

void FeedbackServer::Impl::StartAccept() {
  if (stopping) return;
  // Each accepted socket gets a strand of its own; this handler runs on the server's strand.
  acceptor.async_accept(asio::make_strand(io), asio::bind_executor(strand, [this](const std::error_code& ec,
                                                                                   tcp::socket socket) {
                          OnAccept(ec, std::move(socket));
                        }));
}

void FeedbackServer::Impl::OnAccept(const std::error_code& ec, tcp::socket socket) {
  if (stopping) return;
  if (ec) {
    if (ec == asio::error::operation_aborted) return;
    // Out of descriptors and the like: say so once and try again shortly instead of spinning.
    if (!acceptFailing) Log("accepting a connection failed: " + ec.message() + " (retrying)");
    acceptFailing = true;
    acceptRetry.expires_after(std::chrono::milliseconds(100));
    acceptRetry.async_wait([this](const std::error_code& error) {
      if (!error) StartAccept();
    });
    return;
  }
  if (acceptFailing) Log("accepting connections works again");
  acceptFailing = false;
  std::error_code peerError;
  const tcp::endpoint remote = socket.remote_endpoint(peerError);
  const std::string peer = peerError ? std::string("an unknown address") : EndpointText(remote);
  if (sessions.size() >= options.maxConnections) {
    Log("connection from " + peer + " refused: " + std::to_string(options.maxConnections) +
        " connections are already open");
    std::error_code ignored;
    socket.close(ignored);
  } else if (peerError) {
    Log("connection from " + peer + " dropped: " + peerError.message());
  } else {
    std::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // answers leave at once
    auto session = std::make_shared<Session>(*this, std::move(socket), peer);
    sessions.emplace(session.get(), session);
    const std::size_t open = ++openCount;
    Log("connection from " + peer + " opened (" + std::to_string(open) + " open)");
    session->Post([session] { session->Start(); });
  }
  StartAccept();
}

void FeedbackServer::Impl::BeginStop(const std::string& why) {
  if (stopping) return;
  stopping = true;
  Log("stopping (" + why + "): no new connections, finishing the commits in flight");
  std::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  signals.cancel(ignored);
  std::vector<std::shared_ptr<Session>> open;
  open.reserve(sessions.size());
  for (auto& entry : sessions) open.push_back(entry.second);
  for (auto& session : open) session->Post([session] { session->BeginClose("the server is stopping"); });
}

void FeedbackServer::Impl::Remove(Session* session) {
  asio::post(strand, [this, session] { sessions.erase(session); });
}

FeedbackServer::FeedbackServer(ServerOptions options, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(log))) {
  impl_->Log("listening on " + impl_->listenText + ", storing feedback in " + impl_->options.databasePath);
}

FeedbackServer::~FeedbackServer() {
  if (impl_->commits) impl_->commits->Finish();
}

void FeedbackServer::Run() {
  Impl& impl = *impl_;
  std::vector<std::thread> helpers;
  for (unsigned i = 1; i < impl.options.ioThreads; ++i) helpers.emplace_back([&impl] { impl.io.run(); });
  impl.io.run();
  for (auto& helper : helpers) helper.join();
  // Every connection is closed. Whatever is still queued is committed before returning.
  impl.commits->Finish();
  impl.io.restart();
  impl.io.poll();
  impl.Log("stopped");
}

void FeedbackServer::Stop() {
  asio::post(impl_->strand, [impl = impl_.get()] { impl->BeginStop("asked to stop"); });
}

std::uint16_t FeedbackServer::Port() const noexcept { return impl_->port; }

CommitQueue::Stats FeedbackServer::CommitStats() const { return impl_->commits->GetStats(); }

FeedbackServer::LogSink StderrLogSink() {
  return [](const std::string& line) {
    const std::string text = UtcTimestamp() + " " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
}

}  // namespace creel::server
