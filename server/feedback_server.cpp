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
#include "server/feedback_message.h"
#include "server/frame_decoder.h"
#include "server/rate_limited_log.h"

namespace creel::server {

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 65'536;
// Reads one connection makes in a row before the others on its thread get their turn.
constexpr int kReadsPerTurn = 16;
// A connection also stops reading while this many of its messages wait for the disk, or while
// this many answer bytes wait for the peer to read them.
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
  const rlim_t cap = rlim_t{1} << 20;
  const rlim_t current = limit.rlim_cur == RLIM_INFINITY ? cap : std::min(limit.rlim_cur, cap);
  return current > kDescriptorReserve + 1 ? static_cast<std::size_t>(current) - kDescriptorReserve
                                          : 1;
}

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

class Session;

}  // namespace

// The listening side and the list of connections. Everything but the constructor and
// Remove/Log/ConnectionEvent runs on `strand`; each connection runs on a strand of its own.
struct FeedbackServer::Impl {
  Impl(ServerOptions opts, LogSink sink);

  void StartAccept();
  void OnAccept(const std::error_code& ec, tcp::socket socket);
  void BeginStop(const std::string& why);
  void ArmSummary();
  void ReportSuppressed();
  // Any thread: forgets a closed connection.
  void Remove(Session* session, std::string peerAddress);
  // Any thread.
  void Log(LogLevel level, const std::string& line) const {
    if (log) log(level, line);
  }
  // Any thread: a line about one connection, subject to the rate limit.
  template <typename MakeLine>
  void ConnectionEvent(LogLevel level, MakeLine&& make) {
    if (events->TakeToken()) Log(level, make());
  }

  ServerOptions options;
  LogSink log;
  std::string answerFrame = AnswerFrame();
  std::string listenText;
  std::uint16_t port = 0;
  std::atomic<std::size_t> openCount{0};
  std::atomic<std::uint64_t> acceptedCount{0};
  std::atomic<std::uint64_t> refusedCount{0};
  std::atomic<std::uint64_t> refusedPerPeerCount{0};
  std::atomic<std::uint64_t> nextSessionId{1};
  bool stopping = false;       // on strand
  bool acceptFailing = false;  // on strand
  std::optional<RateLimitedLog> events;       // lines about single connections
  std::optional<RateLimitedLog> storeEvents;  // lines about failed commits
  std::optional<ByteBudget> budget;  // the whole server's bytes

  // Declared before what uses it, so that it is destroyed after: sockets, timers and posted
  // handlers refer to it.
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> strand{asio::make_strand(io)};
  tcp::acceptor acceptor{strand};
  asio::steady_timer acceptRetry{strand};
  asio::steady_timer summary{strand};
  asio::signal_set signals{strand};
  std::unordered_map<Session*, std::shared_ptr<Session>> sessions;  // on strand
  struct PeerEntry {
    std::size_t open = 0;
    std::shared_ptr<ByteBudget> budget;  // the address's bytes, shared by its connections
  };
  std::unordered_map<std::string, PeerEntry> perPeer;  // per address; on strand
  std::optional<CommitQueue> commits;
};

namespace {

// One client connection. Lives while the server lists it or a handler holds it; everything it
// does runs on its socket's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(FeedbackServer::Impl& server, tcp::socket socket, std::string peer,
          std::string peerAddress, std::shared_ptr<ByteBudget> peerBudget)
      : server_(server),
        socket_(std::move(socket)),
        executor_(socket_.get_executor()),
        peer_(std::move(peer)),
        peerAddress_(std::move(peerAddress)),
        peerBudget_(std::move(peerBudget)),
        id_(server.nextSessionId++),
        timer_(executor_) {}

  const std::string& Peer() const { return peer_; }
  // Any thread: runs `work` on this connection's strand.
  template <typename Work>
  void Post(Work work) {
    asio::post(executor_, std::move(work));
  }

  // On the strand, as everything below.
  void Start() { StartRead(); }

  // Stops reading; closes once the answers still owed are delivered (or the flush time is up).
  void BeginClose(const std::string& reason) {
    if (closing_ || closed_) return;
    closing_ = true;
    closeReason_ = reason;
    closingSince_ = Clock::now();
    AbandonWaiting();  // nothing more is read
    MaybeFinishClose();
    if (!closed_) ArmTimer();
  }

 private:
  enum class Waiting { Nothing, OwnBudget, PeerBudget, ServerBudget };

  [[nodiscard]] bool MayRead() const {
    return waiting_ == Waiting::Nothing && pendingStores_ < kMaxPendingStores &&
           queuedAnswerBytes() < kMaxQueuedAnswerBytes && decoder_.UsefulReadSize() > 0;
  }

  void StartRead() {
    if (reading_ || closing_ || closed_) return;
    if (!MayRead()) {
      paused_ = true;
      return;
    }
    if (paused_) lastReadProgress_ = Clock::now();  // the wait was ours, not the peer's
    paused_ = false;
    // Bytes may be waiting already (they came while the connection was paused, or before it
    // started), and readiness is only signalled when more arrive: read first, wait after.
    ReadSome();
  }

  // Only once a read has found the socket empty.
  void WaitReadable() {
    reading_ = true;
    socket_.async_wait(
        tcp::socket::wait_read,
        [self = shared_from_this()](const std::error_code& ec) { self->OnReadable(ec); });
    ArmTimer();
  }

  void OnReadable(const std::error_code& ec) {
    reading_ = false;
    if (closed_) return;
    if (ec) {
      if (ec != asio::error::operation_aborted) CloseNow("read failed: " + ec.message());
      return;
    }
    if (closing_) return;  // nothing read after the decision to close is taken on
    ReadSome();
  }

  // Reads what the socket has, never more than the current frame and the next header, so that
  // every byte taken is charged to a budget.
  void ReadSome() {
    thread_local std::vector<std::uint8_t> buffer(kReadSize);
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
      if (!MayRead()) {
        paused_ = true;
        ArmTimer();
        return;
      }
      const std::size_t want = std::min(kReadSize, decoder_.UsefulReadSize());
      std::error_code ec;
      const std::size_t n = socket_.read_some(asio::buffer(buffer.data(), want), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        WaitReadable();
        return;
      }
      if (ec == asio::error::eof) {
        BeginClose("closed by the peer");
        return;
      }
      if (ec) {
        CloseNow("read failed: " + ec.message());
        return;
      }
      OnBytes(std::span<const std::uint8_t>(buffer.data(), n));
      if (closing_ || closed_) return;
      if (n < want && MayRead()) {
        // The socket had less than asked for, so it is most likely empty: wait rather than
        // read again. (A wait re-arms readiness, so bytes that came meanwhile wake it at once.)
        WaitReadable();
        return;
      }
    }
    // Other connections' turn; this one goes on right after them.
    reading_ = true;
    Post([self = shared_from_this()] {
      self->reading_ = false;
      if (!self->closing_ && !self->closed_) self->ReadSome();
    });
  }

  void OnBytes(std::span<const std::uint8_t> bytes) {
    lastReadProgress_ = Clock::now();
    const FrameDecoder::Progress progress = decoder_.FeedAdmitted(
        bytes, [this](std::size_t length) { return AdmitFrame(length); },
        [this](std::span<const std::uint8_t> payload) { OnFrame(payload); });
    if (progress.error) {
      BeginClose(*progress.error);
      return;
    }
    if (progress.consumed != bytes.size()) {
      // Reads stop at the next header, so a refused frame is always the last thing read.
      CloseNow("internal error: bytes read beyond a frame that has to wait");
    }
  }

  // Charges a frame whose header is complete to the connection's budget, its address's and the
  // server's, in that order; false when it has to wait for one of them.
  bool AdmitFrame(std::size_t length) {
    const std::size_t charge = length + kFrameOverhead;
    waitingCharge_ = charge;
    if (held_ > 0 && held_ + charge > server_.options.maxConnectionBytes) {
      waiting_ = Waiting::OwnBudget;  // goes on as this connection's stores are committed
      return false;
    }
    // The common case first, without building a grant.
    const bool granted =
        peerBudget_->TryAcquire(charge) ||
        peerBudget_->Acquire(id_, charge, [weak = weak_from_this(), charge, budget = peerBudget_] {
          if (const auto self = weak.lock()) {
            self->Post([self] { self->OnPeerGranted(); });
          } else {
            budget->Release(charge);
          }
        });
    if (!granted) {
      waiting_ = Waiting::PeerBudget;
      return false;
    }
    return AcquireServerBudget();
  }

  // The address's budget is charged already.
  bool AcquireServerBudget() {
    const std::size_t charge = waitingCharge_;
    const bool granted =
        server_.budget->TryAcquire(charge) ||
        server_.budget->Acquire(id_, charge, [weak = weak_from_this(), charge, &server = server_] {
          if (const auto self = weak.lock()) {
            self->Post([self] { self->OnServerGranted(); });
          } else {
            server.budget->Release(charge);
          }
        });
    if (!granted) {
      waiting_ = Waiting::ServerBudget;
      return false;
    }
    Take(charge);
    return true;
  }

  void Take(std::size_t charge) {
    held_ += charge;
    frameCharge_ = charge;
    waiting_ = Waiting::Nothing;
  }

  void Give(std::size_t charge) {
    held_ -= charge;
    peerBudget_->Release(charge);
    server_.budget->Release(charge);
  }

  // The address's budget has room for the frame that waited.
  void OnPeerGranted() {
    if (closed_ || waiting_ != Waiting::PeerBudget) {
      peerBudget_->Release(waitingCharge_);
      return;
    }
    if (AcquireServerBudget()) ResumeAdmitted();
  }

  // The server's budget has room for the frame that waited.
  void OnServerGranted() {
    if (closed_ || waiting_ != Waiting::ServerBudget) {
      server_.budget->Release(waitingCharge_);
      return;
    }
    Take(waitingCharge_);
    ResumeAdmitted();
  }

  // Gives up a wait for a budget; a grant already on its way gives its bytes back on arrival.
  void AbandonWaiting() {
    if (waiting_ == Waiting::PeerBudget) {
      (void)peerBudget_->Cancel(id_);
    } else if (waiting_ == Waiting::ServerBudget) {
      peerBudget_->Release(waitingCharge_);
      (void)server_.budget->Cancel(id_);
    }
    waiting_ = Waiting::Nothing;
  }

  void RetryOwnBudget() {
    if (waiting_ != Waiting::OwnBudget || closed_) return;
    waiting_ = Waiting::Nothing;
    if (AdmitFrame(waitingCharge_ - kFrameOverhead)) ResumeAdmitted();
  }

  void ResumeAdmitted() {
    decoder_.Admit();
    // An empty piece completes a frame of length 0 at once.
    OnBytes({});
    if (closing_ || closed_) return;
    StartRead();
  }

  void OnFrame(std::span<const std::uint8_t> payload) {
    const std::size_t charge = std::exchange(frameCharge_, 0);
    FeedbackMessage message = ReadFeedbackMessage(payload);
    if (message.kind != FeedbackMessage::Kind::Feedback) {
      Give(charge);
      // Logged one by one up to a point, so that one peer cannot flood the log; the close line
      // gives the total.
      ++skipped_;
      if (skipped_ <= kSkipLinesPerConnection) {
        server_.ConnectionEvent(LogLevel::Warning, [&] {
          return "connection from " + peer_ +
                 (message.kind == FeedbackMessage::Kind::Undecodable
                      ? ": undecodable payload of " + std::to_string(payload.size()) +
                            " bytes skipped: "
                      : std::string(": message skipped: ")) +
                 message.problem +
                 (skipped_ == kSkipLinesPerConnection ? " (further skipped frames are only counted)"
                                                      : "");
        });
      }
      return;
    }
    if (!server_.commits->CanHold(message.text)) {
      // Skipped like an undecodable frame: in a batch it would fail everybody's commit.
      Give(charge);
      ++skipped_;
      if (skipped_ <= kSkipLinesPerConnection) {
        server_.ConnectionEvent(LogLevel::Warning, [&] {
          return "connection from " + peer_ + ": feedback of " +
                 std::to_string(message.text.size()) + " bytes skipped: " +
                 server_.commits->StoreDescription() + " cannot hold a NUL character";
        });
      }
      return;
    }
    FeedbackRecord record;
    record.receivedAt = UtcTimestamp();
    record.sender = peer_;
    record.text = std::move(message.text);
    ++pendingStores_;
    server_.commits->Push(
        std::move(record),
        [self = shared_from_this(), charge](bool stored) {
          self->Post([self, stored, charge] { self->OnStored(stored, charge); });
        },
        id_);
  }

  void OnStored(bool stored, std::size_t charge) {
    --pendingStores_;
    Give(charge);
    if (closed_) return;
    if (!stored) {
      // Not on disk, so not answered: the peer learns of it by the close.
      BeginClose("feedback could not be stored");
    } else {
      outgoing_.append(server_.answerFrame);
      StartWrite();
    }
    RetryOwnBudget();
    if (paused_) StartRead();
    MaybeFinishClose();
  }

  void StartWrite() {
    if (writing_ || closed_) return;
    if (inFlight_.empty()) {
      if (outgoing_.empty()) return;
      inFlight_.swap(outgoing_);
      inFlightSent_ = 0;
    }
    writing_ = true;
    lastWriteProgress_ = Clock::now();
    socket_.async_write_some(
        asio::buffer(inFlight_.data() + inFlightSent_, inFlight_.size() - inFlightSent_),
        [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
          self->OnWritten(ec, n);
        });
    ArmTimer();
  }

  void OnWritten(const std::error_code& ec, std::size_t n) {
    writing_ = false;
    if (closed_) return;
    if (ec) {
      CloseNow("write failed: " + ec.message());
      return;
    }
    inFlightSent_ += n;
    if (inFlightSent_ >= inFlight_.size()) {
      inFlight_.clear();
      inFlightSent_ = 0;
    }
    StartWrite();
    if (paused_) StartRead();
    MaybeFinishClose();
  }

  void MaybeFinishClose() {
    if (closing_ && !closed_ && pendingStores_ == 0 && !writing_ && inFlight_.empty() &&
        outgoing_.empty())
      CloseNow(closeReason_);
  }

  void CloseNow(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    const auto self = shared_from_this();  // Remove may drop the last other reference
    std::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    timer_.cancel();
    // The frame being read is dropped with its bytes; stores still in flight give theirs back
    // as they complete.
    if (frameCharge_ > 0) Give(std::exchange(frameCharge_, 0));
    AbandonWaiting();
    decoder_ = FrameDecoder{};
    const std::size_t open = --server_.openCount;
    server_.Remove(this, peerAddress_);
    server_.ConnectionEvent(LogLevel::Info, [&] {
      const std::string skipped =
          skipped_ > 0 ? ", " + std::to_string(skipped_) + " frame(s) skipped" : "";
      return "connection from " + peer_ + " closed: " + reason + " (" + std::to_string(open) +
             " open" + skipped + ")";
    });
  }

  [[nodiscard]] std::size_t queuedAnswerBytes() const {
    return outgoing_.size() + inFlight_.size() - inFlightSent_;
  }

  // The next moment something must be checked; max() when nothing can time out: a connection
  // that holds nothing, or waits only for the server, stays however long it is quiet.
  [[nodiscard]] Clock::time_point Deadline() const {
    if (closing_) return closingSince_ + server_.options.closeFlushTimeout;
    Clock::time_point deadline = Clock::time_point::max();
    if (decoder_.HasPartial() && reading_)
      deadline = lastReadProgress_ + server_.options.stallTimeout;
    if (writing_) deadline = std::min(deadline, lastWriteProgress_ + server_.options.stallTimeout);
    return deadline;
  }

  // Keeps one wait pending on the timer, due no later than the current deadline. A deadline that
  // moves later is picked up when the earlier wait fires.
  void ArmTimer() {
    if (closed_) return;
    const Clock::time_point deadline = Deadline();
    if (deadline == Clock::time_point::max()) return;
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
    const auto stall = server_.options.stallTimeout;
    if (closing_) {
      CloseNow(closeReason_ + "; answers still owed were not delivered in time");
    } else if (writing_ && now >= lastWriteProgress_ + stall) {
      CloseNow("the peer took none of its answers for " + Millis(stall));
    } else {
      BeginClose("a partial frame got no new byte for " + Millis(stall));
    }
  }

  FeedbackServer::Impl& server_;
  tcp::socket socket_;
  const asio::any_io_executor executor_;  // the connection's strand
  std::string peer_;
  std::string peerAddress_;  // the peer's address without the port: the per-peer count's key
  const std::shared_ptr<ByteBudget> peerBudget_;
  const std::uint64_t id_;   // this connection's requests to the server's budget
  asio::steady_timer timer_;
  FrameDecoder decoder_;
  std::string outgoing_;  // answers not yet handed to the socket
  std::string inFlight_;  // answers being written
  std::size_t inFlightSent_ = 0;
  std::string closeReason_;
  Clock::time_point lastReadProgress_{};
  Clock::time_point lastWriteProgress_{};
  Clock::time_point closingSince_{};
  Clock::time_point armedFor_{};
  std::size_t pendingStores_ = 0;
  std::size_t held_ = 0;           // charged to this connection: the frame being read and stores
  std::size_t frameCharge_ = 0;    // the part of held_ for the frame being read
  std::size_t waitingCharge_ = 0;  // the charge of the frame waiting for a budget
  Waiting waiting_ = Waiting::Nothing;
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
      [this](std::function<void()> work) { asio::post(io, std::move(work)); },
      [this](LogLevel level, const std::string& line) {
        if (storeEvents->TakeToken()) Log(level, line);
      });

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
    if (!acceptFailing) Log(LogLevel::Warning, "accepting a connection failed: " + ec.message() + " (retrying)");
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
  if (sessions.size() >= options.maxConnections) {
    ++refusedCount;
    ConnectionEvent(LogLevel::Warning, [&] {
      return "connection from " + peer + " refused: " + std::to_string(options.maxConnections) +
             " connections are already open";
    });
    socket.close(ignored);
  } else if (peerError) {
    ConnectionEvent(LogLevel::Warning,
                    [&] { return "connection from " + peer + " dropped: " + peerError.message(); });
  } else if (PeerEntry& fromPeer = perPeer[peerAddress];
             fromPeer.open >= options.maxConnectionsPerPeer) {
    ++refusedPerPeerCount;
    ConnectionEvent(LogLevel::Warning, [&] {
      return "connection from " + peer + " refused: " + std::to_string(fromPeer.open) +
             " connections from this address are already open";
    });
    socket.close(ignored);
  } else {
    ++fromPeer.open;
    if (!fromPeer.budget) fromPeer.budget = std::make_shared<ByteBudget>(options.maxPeerBytes);
    socket.set_option(tcp::no_delay(true), ignored);  // answers leave at once
    socket.non_blocking(true, ignored);               // reads take what is there, then wait
    EnableKeepAlive(socket, options);
    auto session =
        std::make_shared<Session>(*this, std::move(socket), peer, peerAddress, fromPeer.budget);
    sessions.emplace(session.get(), session);
    const std::size_t open = ++openCount;
    ++acceptedCount;
    ConnectionEvent(
        LogLevel::Info, [&] { return "connection from " + peer + " opened (" + std::to_string(open) + " open)"; });
    session->Post([session] { session->Start(); });
  }
  StartAccept();
}

void FeedbackServer::Impl::BeginStop(const std::string& why) {
  if (stopping) return;
  stopping = true;
  Log(LogLevel::Info, "stopping (" + why + "): no new connections, finishing the commits in flight");
  std::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  summary.cancel();
  signals.cancel(ignored);
  std::vector<std::shared_ptr<Session>> open;
  open.reserve(sessions.size());
  for (auto& entry : sessions) open.push_back(entry.second);
  for (auto& session : open) session->Post([session] { session->BeginClose("the server is stopping"); });
}

void FeedbackServer::Impl::Remove(Session* session, std::string peerAddress) {
  asio::post(strand, [this, session, peerAddress = std::move(peerAddress)] {
    sessions.erase(session);
    const auto it = perPeer.find(peerAddress);
    if (it != perPeer.end() && --it->second.open == 0) perPeer.erase(it);
  });
}

FeedbackServer::FeedbackServer(ServerOptions options, LogSink log)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(log))) {
  impl_->Log(LogLevel::Info, "listening on " + impl_->listenText +
                                 (impl_->options.reusePort ? " (shared port)" : "") +
                                 ", storing feedback in " + impl_->commits->StoreDescription() + " (" + std::to_string(impl_->options.maxConnections) +
             " connections at most, " + std::to_string(impl_->options.maxConnectionsPerPeer) +
             " per address)");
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
  impl.ReportSuppressed();
  impl.Log(LogLevel::Info, "stopped");
}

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
  return stats;
}

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat status {};
  if (::fstat(STDERR_FILENO, &status) != 0) return false;
  // Inherited by a process whose standard error goes elsewhere, it does not apply.
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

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
  return [journal = StderrIsJournal()](LogLevel level, const std::string& line) {
    const std::string text = FormatLogLine(level, line, journal);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
}

}  // namespace creel::server
